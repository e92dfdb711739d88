#pragma once

#include <cstdint>

#include "model/KeywordTable.h"

class Group;

// One start condition of a group. A group holds four, chained by
// `nextCriteria`; records with mode 0 take no part.
struct StartCriteria
{
    static constexpr int kPerGroup = 4;

    enum Mode : int32_t {
        kNone = 0,
        kOnKey = 1,
        kOnController = 2,
        kCycleRoundRobin = 3,
        kCycleRandom = 4,
        kSliceTrigger = 5,
    };
    enum Link : int32_t { kAnd = 0, kAndNot = 1, kOr = 2 };

    int32_t mode = kNone;
    int32_t key_min = 24;
    int32_t key_max = 24;
    int32_t controller = 1;
    int32_t cc_min = 0;
    int32_t cc_max = 64;
    int32_t sliceZoneIdx = -1;
    int32_t sliceZoneSliceIdx = -1;
    uint8_t sequencerOnly = 0;
    int32_t cycleClass = 0;
    int32_t nextCriteria = kAnd;

    // Run-time state kept by the engine, never stored.
    uint8_t result = 0;
    uint8_t controllerSeen = 0;
    uint8_t keySwitchSeen = 0;

    // Joins the `result`s of the group's four records along their links.
    static bool Evaluate(const Group& group);

    // Moves the records in use down over the unused ones, keeping their order.
    static void Compact(Group& group);
};

// Patch keywords of the start modes (mode 0 has none: the empty StartCriteria form) and of the
// links to the next record.
inline constexpr const char* kStartModeNames[] = {
    nullptr, "on_key", "on_controller", "cycle_round_robin", "cycle_random", "slice_trigger"};
inline constexpr const char* kStartLinkNames[] = {"and", "and_not", "or"};

inline const char* StartModeName(int32_t mode) { return KeywordOf(kStartModeNames, mode); }
inline bool StartModeFromName(const char* keyword, int32_t* mode)
{
    return ValueOfKeyword(kStartModeNames, keyword, mode);
}
inline const char* StartLinkName(int32_t link) { return KeywordOf(kStartLinkNames, link); }
inline bool StartLinkFromName(const char* keyword, int32_t* link)
{
    return ValueOfKeyword(kStartLinkNames, keyword, link);
}
