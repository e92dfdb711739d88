#pragma once

// The audio and MIDI library: the audio host the player drives and the engine calls back, the
// engine's plug-in base, the records passed between them, the device manager with its engine
// base and event ring, the sample converter and the library's start-up. The driver layer
// (DriverLayer.h, DriverManager.h, the drivers) is internal to the library.
#include "aio/TimeInfo.h"
#include "aio/MidiMessage.h"
#include "aio/AudioHost.h"
#include "aio/InstrumentPlugin.h"
#include "aio/AudioEvent.h"
#include "aio/EventRing.h"
#include "aio/StreamBlock.h"
#include "aio/DriverErrors.h"
#include "aio/AudioEngine.h"
#include "aio/AudioDeviceManager.h"
#include "aio/DeviceOwner.h"
#include "aio/MidiClockTracker.h"
#include "aio/SampleConverter.h"
#include "aio/AudioSetupDialog.h"
#include "aio/Init_AIO.h"
