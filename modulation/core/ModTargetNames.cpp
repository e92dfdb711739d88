#include "modulation/core/ModTargetNames.h"

#include <cstring>

#include "model/ModAssignment.h"

namespace {

constexpr int kHighestCode = 97;

// Indexed by code; null where a code has no keyword.
constexpr const char* kNames[kHighestCode + 1] = {
    nullptr, "volume", "pan", "pitch", "filterCutoff", "filterQ", "formantShift", "grainSize",
    "grainSpeed", "loopStart", "loopLength", "intensity", "intensity_upper", "frequency", "pulseWidth",
    "eqFreq1", "eqBandWidth1", "eqGain1", "eqFreq2", "eqBandWidth2", "eqGain2", "eqFreq3",
    "eqBandWidth3", "eqGain3", "vfShift", "vfType", "vfBypass", "sendLevelDelay", "sendLevelChorus",
    "sendLevelReverb", "sendLevelFlanger", "sendLevelPhaser", "distortionIntensity",
    "stereoSpreadIntensity", "shaper", "bitdepth", "downsample", "noiselevel", nullptr, "playPos",
    "playDirection", nullptr, "ahdsr_attack", "ahdsr_hold", "ahdsr_decay", "ahdsr_sustain",
    "ahdsr_release", "dbd_decay1", "dbd_break", "dbd_decay2",
    "ev8_level1", "ev8_level2", "ev8_level3", "ev8_level4", "ev8_level5", "ev8_level6", "ev8_level7",
    "ev8_level8",
    "ev8_time1", "ev8_time2", "ev8_time3", "ev8_time4", "ev8_time5", "ev8_time6", "ev8_time7",
    "ev8_time8",
    "arp32step_v1", "arp32step_v2", "arp32step_v3", "arp32step_v4", "arp32step_v5", "arp32step_v6",
    "arp32step_v7", "arp32step_v8", "arp32step_v9", "arp32step_v10", "arp32step_v11", "arp32step_v12",
    "arp32step_v13", "arp32step_v14", "arp32step_v15", "arp32step_v16", "arp32step_v17",
    "arp32step_v18", "arp32step_v19", "arp32step_v20", "arp32step_v21", "arp32step_v22",
    "arp32step_v23", "arp32step_v24", "arp32step_v25", "arp32step_v26", "arp32step_v27",
    "arp32step_v28", "arp32step_v29", "arp32step_v30", "arp32step_v31", "arp32step_v32"};

static_assert(sizeof(kNames) / sizeof(kNames[0]) == kHighestCode + 1);

} // namespace

const char* ModTargetName(int32_t code)
{
    if (code < 1 || code > kHighestCode)
        return nullptr;
    return kNames[code];
}

bool ModTargetFromName(const char* keyword, int16_t* code)
{
    if (keyword == nullptr || keyword[0] == '\0' || code == nullptr)
        return false;
    for (int c = 1; c <= kHighestCode; ++c) {
        if (kNames[c] != nullptr && std::strcmp(kNames[c], keyword) == 0) {
            *code = int16_t(c);
            return true;
        }
        if (c == ModTarget::kIntensity && std::strcmp("intensity_nc", keyword) == 0) {
            *code = ModTarget::kIntensity;
            return true;
        }
    }
    return false;
}

int32_t ControlStepForTarget(const ModAssignmentList& list)
{
    if (list.targetCount != 1)
        return 1;
    const int t = list.targets[0].target;
    const bool controlRate = (t >= 4 && t <= 5) || (t >= 9 && t <= 26) || (t >= 32 && t <= 37) || t >= 42;
    return controlRate ? 32 : 1;
}
