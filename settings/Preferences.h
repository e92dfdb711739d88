#pragma once

#include <atomic>
#include <cstdint>

// The library's user settings, one process-wide variable per registry key, under the key's
// name and with its default. Loading and streaming read them directly or through the
// accessors below. The ones the audio thread reads are atomics, loaded and stored relaxed: each
// is a value of its own, and nothing else is published through it.

// Loading.
extern bool keepOldInstrumentSettings; // a reloaded slot keeps its output and mute mode (1)
extern bool useStdCCs;                 // loaded instruments get volume and pan on CC 7 and 10 (0)
extern bool skipBypassedModules;       // loading drops bypassed inserts and modulators (0)
extern bool autoMuteNewInstrument;     // (0)
extern bool inflateSamplesTo32Bit;     // loaded samples are converted to 32-bit float (0)

// Tempo and previews.
extern std::atomic<bool> ignoreHostTempo; // the host's tempo is never taken (0)
extern int32_t previewVolume; // attenuation of sample previews in hundredths of a dB (0)

// MIDI input.
// What the sustain (64) and sostenuto (66) pedals do: 0 nothing, 1 the engine holds notes,
// 2 the raw value drives the modulation sources, 3 127/0 drives them, 4 both hold and 127/0 (4).
extern std::atomic<int32_t> pedalMode;
extern int32_t numAutomatableParameters; // host parameters offered for automation (0)
extern uint8_t localOff; // the player's own MIDI goes only to the MIDI outputs (0)

// The output configuration: 8 stereo and 0 mono outputs, not read from the store.
extern std::atomic<int32_t> numOutStereo;
extern std::atomic<int32_t> numOutMono;

// The engine's processor-load throttle: one voice is shed while the smoothed load is above this
// percentage (100).
extern std::atomic<int32_t> cpuThrottleThreshold;
// The master tuning factor 2^((masterTune - 2000) / 12000) of the stored tuning in tenths of a
// cent (2000: none); every voice's tuning is multiplied by it.
extern std::atomic<float> masterTuningFactor;

// Disk streaming. enableQBS is read from the preferences at start-up (default 1, read only while
// streaming is available) and cleared by an engine's Init that gets no streaming client; off until
// then, so code that runs before start-up never streams.
extern std::atomic<int32_t> numVoicesQBS; // 32
extern int32_t bufferSizeQBS;      // bytes, 196608
extern int32_t bufferSizeVoiceQBS; // bytes, 0 until the first start sets it
extern std::atomic<bool> enableQBS;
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

// The controller numbers that drum-kit modulation sources 6..13 name (their low 8 bits); the
// defaults are 0..7.
extern int32_t controlerA;
extern int32_t controlerB;
extern int32_t controlerC;
extern int32_t controlerD;
extern int32_t controlerE;
extern int32_t controlerF;
extern int32_t controlerG;
extern int32_t controlerH;

// The settings below are read from the registry store at start-up and, where changed, written back
// at exit by Preferences (player/PreferencesStore.cpp); each lives only here.

// Folders: texts of at most 255 characters in their stored Windows form.
constexpr int kPreferenceTextSize = 256;
extern char InstallDir[kPreferenceTextSize];
extern char ContentDir[kPreferenceTextSize];
extern char waveEditorAppPath[kPreferenceTextSize];
extern char DefaultInstrument[kPreferenceTextSize];

// Used by other parts of the library.
extern bool autoCombineImportedSamples; // foreign-instrument importers combine imported samples
extern bool bypassFilterGiga; // the Giga importer bypasses imported filters
extern bool saveDlgAbsolutePaths; // the save dialog's remembered flag
extern int32_t saveDlgMode; // the save dialog's remembered mode
extern bool midiClockOut; // the tempo clock would send MIDI clock; kept only, the engine has no transport
extern int32_t globalVoiceLimit; // the player window's voice limit; the registry also knows it as "GlobalVoiceLimit"

// Kept for other programs and later windows: read at start-up, written at exit, otherwise unused.
extern bool showBrowser;
extern bool showRack;
extern bool showSampleNames;
extern bool autoSelectGroups;
extern bool showCrossfades;
extern bool catchHostKeyboard;
extern bool catchHostMouseWheel;
extern bool lockEditor;
extern bool showWAV;
extern bool showSD2;
extern bool showAIFF;
extern bool showREX;
extern bool showSND;
extern bool showVPI;
extern bool showVPM;
extern bool showKIT;
extern bool showLM4;
extern bool showEXS;
extern bool showFXP;
extern bool showINS;
extern bool showBNK;
extern bool showUnknown;
extern bool safetyChecks;
extern bool enableDefaultClick;
extern bool useLog2Zoom;
extern bool useLargeBrowserFont;
extern bool showNetworkDrivesInBrowser;
extern bool startWithStructureView;
extern bool seekRemovableMedia;
extern bool doubleClickOnSampleCreatesInstrument;
extern bool useSampleIconForAudition;
extern bool ignoreDuplicateChunks;
extern bool autoEnableFX;
extern bool useGroupOutput;
extern bool showKeyboardMapping;
extern bool sliceDlgCreateEnv;
extern bool sliceDlgSaveMIDI;
extern bool sliceDlgSetStartCtit;
extern bool sliceDlgSetIntOnly;
extern int32_t sliceDlgMappingBaseKey;
extern int32_t sliceDlgMeasureNom;
extern int32_t sliceDlgMeasureDenom;
extern int32_t idxCurOptionPane;
extern int32_t cellDisplayLockMode;
extern bool triggerCellOnSelect;
extern bool triggerSampleOnVelocityMap;
extern bool inkitPreview;
extern int32_t tiggerCellVelocity;
extern bool showSamplePath;
extern int32_t widthFBColumn1;
extern int32_t widthFBColumn2;
extern int32_t widthFBColumn3;
extern int32_t widthGLColumn1;
extern int32_t widthGLColumn2;
extern int32_t widthZLColumn1;
extern int32_t widthZLColumn2;
extern int32_t widthZLColumn3;
extern int32_t widthZLColumn4;
extern int32_t widthMLColumn1;
extern int32_t widthMLColumn2;
extern int32_t widthMLColumn3;
extern int32_t widthVLColumn1;
extern int32_t widthVLColumn2;
extern int32_t widthVLColumn3;
extern int32_t widthVLColumn4;
extern int32_t widthVLColumn5;
extern int32_t widthVLColumn6;
extern int32_t defaultRootKey;
extern int32_t lastViewSize;
extern int32_t width_A;
extern int32_t height_A;
extern int32_t width_B;
extern int32_t height_B;
extern int32_t width_C;
extern int32_t height_C;
extern int32_t soloMode;
extern float globalVelocity;
extern int32_t globalKeyrangeMin;
extern int32_t globalKeyrangeMax;
extern int32_t globalMidiChannel;
extern int32_t globalTranspose;
extern bool showSystemInfos;
extern int32_t pitchBendRange;
extern bool activateComputerKeyboard;
extern bool cloneNewGroup;
extern bool latchMidiMode;
extern bool keyFollow;
extern bool midiClockIn;
extern bool plexonSavesPatchesAsV070;

// The output configuration the library offers the host (8 stereo, 0 mono); numOutStereo and
// numOutMono above are the counts in use, which the player's audio host sets every block.
extern std::atomic<int32_t> configuredOutStereo;
extern std::atomic<int32_t> configuredOutMono;
// The edition the player reports, 22.
extern int32_t currentEdition;

// The accessors of the streaming settings.
#include "settings/StreamingSettings.h"
