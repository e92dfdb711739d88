#pragma once

// Modulators and modulation routing: the modulator base with its block machinery, the classes
// built so far and the size of a voice's modulator place.
#include "modulation/core/Modulator.h"
#include "modulation/core/ModulatableModulator.h"
#include "modulation/core/ModulatorRender.h"
#include "modulation/core/RateModulator.h"
#include "modulation/core/Lfo.h"
#include "modulation/core/SineLfo.h"
#include "modulation/core/SawtoothLfo.h"
#include "modulation/core/TriangleLfo.h"
#include "modulation/core/RectangleLfo.h"
#include "modulation/core/RandomLfo.h"
#include "modulation/core/MultiLfo.h"
#include "modulation/core/RateCurve.h"
#include "modulation/core/Envelope.h"
#include "modulation/core/AhdsrEnvelope.h"
#include "modulation/core/ModulatorFactory.h"
#include "modulation/core/ModTargetNames.h"
#include "modulation/core/ModulationScratch.h"
#include "modulation/core/GlideModulator.h"
#include "modulation/core/ModulatorPlace.h"
