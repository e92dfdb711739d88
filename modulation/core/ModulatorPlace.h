#pragma once

#include <algorithm>
#include <cstddef>

#include "modulation/core/AhdsrEnvelope.h"
#include "modulation/core/ArpeggModulator.h"
#include "modulation/core/DbdEnvelope.h"
#include "modulation/core/EnvFollowModulator.h"
#include "modulation/core/Ev8Envelope.h"
#include "modulation/core/GlideModulator.h"
#include "modulation/core/Modulator.h"
#include "modulation/core/MultiLfo.h"
#include "modulation/core/RandomLfo.h"
#include "modulation/core/RectangleLfo.h"
#include "modulation/core/RoutingSourceModulator.h"
#include "modulation/core/SawtoothLfo.h"
#include "modulation/core/SineLfo.h"
#include "modulation/core/TriangleLfo.h"

// The modulator classes whose objects a voice's modulator place must hold: the one list that
// each new modulator class joins when it is written.
template <class... Classes>
struct ModulatorClassList
{
    static constexpr std::size_t kMaxSize = std::max({sizeof(Classes)...});
    static constexpr std::size_t kMaxAlign = std::max({alignof(Classes)...});
};

using RegisteredModulators = ModulatorClassList<Modulator, AhdsrEnvelope, DbdEnvelope, Ev8Envelope, GlideModulator, SineLfo,
                                                SawtoothLfo, TriangleLfo, RectangleLfo, RandomLfo, MultiLfo,
                                                RoutingSourceModulator, ArpeggModulator, EnvFollowModulator>;

// The size and alignment of one modulator place in a voice's area: every modulator class fits.
inline constexpr std::size_t kModulatorPlaceSize = RegisteredModulators::kMaxSize;
inline constexpr std::size_t kModulatorPlaceAlign = RegisteredModulators::kMaxAlign;
