#pragma once

// The audio and MIDI library: the audio host the player drives and the engine calls back, the
// engine's plug-in base and the records passed between them.
#include "aio/TimeInfo.h"
#include "aio/MidiMessage.h"
#include "aio/AudioHost.h"
#include "aio/InstrumentPlugin.h"
