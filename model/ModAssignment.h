#pragma once

#include <cstdint>

// One modulation assignment: what a modulator slot or routing entry drives.
// `target` is the destination code (0 none, 1 volume .. 97 arp32step_v32);
// `targetModIdx` names the modulator slot addressed by codes 11..14 and
// 42..97, -1 for none. `slotIdx` is only carried through patch files.
struct ModAssignment
{
    int16_t target = 0;
    int16_t targetModIdx = -1;
    float intensity = 1.0f;
    int16_t slotIdx = -1;
};

// Destination codes the model itself tests.
namespace ModTarget {
constexpr int16_t kNone = 0;
constexpr int16_t kVolume = 1;
constexpr int16_t kPitch = 3;
constexpr int16_t kFilterCutoff = 4;
constexpr int16_t kFilterQ = 5;
constexpr int16_t kIntensity = 11;
constexpr int16_t kIntensityUpper = 12;
constexpr int16_t kSendLevelDelay = 27;
constexpr int16_t kSendLevelChorus = 28;
constexpr int16_t kSendLevelReverb = 29;
constexpr int16_t kSendLevelFlanger = 30;
constexpr int16_t kSendLevelPhaser = 31;
} // namespace ModTarget

// The assignment list that begins both a modulator slot and a routing entry:
// sixteen assignments, of which the first `targetCount` are in use, and the
// list's bypass flag.
struct ModAssignmentList
{
    static constexpr int kMaxTargets = 16;

    ModAssignment targets[kMaxTargets];
    int32_t targetCount = 1;
    uint8_t bypass = 0;

    // Empty list: sixteen cleared assignments, one of them counted, not bypassed.
    void ClearAssignments();

    // The number of assignments in use, kept to 0..16 so a damaged count
    // never indexes past the array.
    int UsedCount() const;

    // Whether one of the used assignments has a destination other than 0.
    bool HasTarget() const;

    // Whether one of the used assignments has a destination other than 0 and
    // a non-zero intensity.
    bool HasActiveTarget() const;

    // How many used assignments drive the given destination.
    int CountTarget(int target) const;
};
