#pragma once

#include <cstdint>

// Parameter ids: the integer that names one setting of an instrument or of one of its groups,
// with a module index for the modulator-slot ids (122..154: slot 0..15) and the routing id 158
// (entry 0..31). Ids 2..158 have curves and display texts; 159..279 are plain settings; an id of
// 280 or more names id - 280 with a normalized value.
namespace ParamId {
constexpr int32_t kCutoff = 2;
constexpr int32_t kFilterEqFirst = 17;
constexpr int32_t kRvReturn = 98;
constexpr int32_t kVolume = 116;
constexpr int32_t kPan = 117;
constexpr int32_t kTune = 118;
constexpr int32_t kAttack = 123;
constexpr int32_t kLfoRect = 140;
constexpr int32_t kExtmodIntensity = 158;
constexpr int32_t kOutput = 167;
constexpr int32_t kTranspose = 168;
constexpr int32_t kGrainType = 190;
constexpr int32_t kStartCycleClass = 206;
constexpr int32_t kRvBypass = 236;
constexpr int32_t kAutomationFeedback = 279;
constexpr int32_t kNormalizedBase = 280;
} // namespace ParamId

// The levels at which an id names a setting (a bit mask).
enum ParamLevel : uint32_t {
    kParamLevelNone = 0,
    kParamLevelGroup = 1,
    kParamLevelInstrument = 2,
};

// The key that names id in patch files (the "targetTag" of automation assignments), or null.
// Keys are exact, case included.
const char* ParamKeyOfId(int32_t id);
// The id that key names exactly (case-sensitive), or -1.
int32_t ParamIdOfKey(const char* key);
// The key, or for the three keyless ids that SetParameter writes their names ("output",
// "rv_bypass", "automation_feedback"); null otherwise.
const char* ParamNameOfId(int32_t id);
// The levels at which the catalogue gives id a setting; none for a key without a setting (17).
uint32_t ParamLevelsOf(int32_t id);
