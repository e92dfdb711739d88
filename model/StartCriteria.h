#pragma once

#include <cstdint>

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
