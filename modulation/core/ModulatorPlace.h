#pragma once

#include <algorithm>
#include <cstddef>

#include "modulation/core/GlideModulator.h"
#include "modulation/core/Modulator.h"

// The size and alignment of one modulator place in a voice's area: every modulator class fits.
// Each class of the modulator kernels joins the lists when it is written.
inline constexpr std::size_t kModulatorPlaceSize = std::max({sizeof(Modulator), sizeof(GlideModulator)});
inline constexpr std::size_t kModulatorPlaceAlign = std::max({alignof(Modulator), alignof(GlideModulator)});
