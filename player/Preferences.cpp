#include "player/Preferences.h"

constinit bool keepOldInstrumentSettings = true;
constinit bool useStdCCs = false;
constinit bool skipBypassedModules = false;
constinit bool autoMuteNewInstrument = false;
constinit bool inflateSamplesTo32Bit = false;

constinit bool ignoreHostTempo = false;
constinit int32_t previewVolume = 0;

constinit int32_t pedalMode = 4;
constinit int32_t numAutomatableParameters = 0;
constinit uint8_t localOff = 0;

constinit int32_t numOutStereo = 8;
constinit int32_t numOutMono = 0;

constinit int32_t cpuThrottleThreshold = 100;
constinit float masterTuningFactor = 1.0f;

constinit int32_t numVoicesQBS = 32;
constinit int32_t bufferSizeQBS = 196608;
constinit int32_t bufferSizeVoiceQBS = 0;
constinit bool enableQBS = false;
constinit uint8_t qbsUnavailable = 0;
constinit bool activateQBSOnLoad_Plexon = true;
constinit bool activateQBSOnLoad_AKAI = false;
constinit bool activateQBSOnLoad_Giga = true;
constinit bool activateQBSOnLoad_SF2 = false;
constinit bool activateQBSOnLoad_LM4 = false;
constinit bool activateQBSOnLoad_EXS = false;
constinit bool activateQBSOnLoad_Halion = true;
constinit bool activateQBSOnLoad_Tambora = false;
