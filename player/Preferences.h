#pragma once

#include <cstdint>

// The library's user settings, one process-wide variable per registry key, under the key's
// name and with its default. Loading and streaming read them directly or through the
// accessors below. Reading them from and writing them to the registry store comes later.

// Loading.
extern bool keepOldInstrumentSettings; // a reloaded slot keeps its output and mute mode (1)
extern bool useStdCCs;                 // loaded instruments get volume and pan on CC 7 and 10 (0)
extern bool skipBypassedModules;       // loading drops bypassed inserts and modulators (0)
extern bool autoMuteNewInstrument;     // (0)
extern bool inflateSamplesTo32Bit;     // loaded samples are converted to 32-bit float (0)

// Tempo and previews.
extern bool ignoreHostTempo; // the host's tempo is never taken (0)
extern int32_t previewVolume; // attenuation of sample previews in hundredths of a dB (0)

// MIDI input.
// What the sustain (64) and sostenuto (66) pedals do: 0 nothing, 1 the engine holds notes,
// 2 the raw value drives the modulation sources, 3 127/0 drives them, 4 both hold and 127/0 (4).
extern int32_t pedalMode;
extern int32_t numAutomatableParameters; // host parameters offered for automation (0)
extern uint8_t localOff; // the player's own MIDI goes only to the MIDI outputs (0)

// The output configuration: 8 stereo and 0 mono outputs, not read from the store.
extern int32_t numOutStereo;
extern int32_t numOutMono;

// The engine's processor-load throttle: one voice is shed while the smoothed load is above this
// percentage (100).
extern int32_t cpuThrottleThreshold;
// The master tuning factor 2^((masterTune - 2000) / 12000) of the stored tuning in tenths of a
// cent (2000: none); every voice's tuning is multiplied by it.
extern float masterTuningFactor;

// Disk streaming. enableQBS stays off until the streaming client exists.
extern int32_t numVoicesQBS;       // 32
extern int32_t bufferSizeQBS;      // bytes, 196608
extern int32_t bufferSizeVoiceQBS; // bytes, 0 until the first start sets it
extern bool enableQBS;
// 1 when the disk-streaming extension could not be reached at the engine's Init.
extern uint8_t qbsUnavailable;
extern bool activateQBSOnLoad_Plexon;  // format 0, on
extern bool activateQBSOnLoad_AKAI;    // format 1, off
extern bool activateQBSOnLoad_Giga;    // format 2, on
extern bool activateQBSOnLoad_SF2;     // format 3, off
extern bool activateQBSOnLoad_LM4;     // format 4, off
extern bool activateQBSOnLoad_EXS;     // format 5, off
extern bool activateQBSOnLoad_Halion;  // format 6, on
extern bool activateQBSOnLoad_Tambora; // format 7, off

// The accessors of the streaming settings.
#include "player/StreamingSettings.h"
