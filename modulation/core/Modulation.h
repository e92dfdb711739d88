#pragma once

// Modulators and modulation routing: the modulator base with its block machinery, the classes
// built so far and the size of a voice's modulator place.
#include "modulation/core/Modulator.h"
#include "modulation/core/ModulatableModulator.h"
#include "modulation/core/GlideModulator.h"
#include "modulation/core/ModulatorPlace.h"
