#pragma once

#include <cstdint>

#include "model/ModAssignment.h"

// Sources of a routing entry.
namespace RoutingSource {
constexpr uint8_t kNone = 0;
constexpr uint8_t kPitchBend = 1;
constexpr uint8_t kPolyAfterTouch = 2;
constexpr uint8_t kMonoAfterTouch = 3;
constexpr uint8_t kMidiCC = 4;
constexpr uint8_t kKeyPos = 5;
constexpr uint8_t kVelocity = 6;
constexpr uint8_t kReleaseVelocity = 7;
constexpr uint8_t kRlsTrigCounter = 8;
} // namespace RoutingSource

// One of the 32 routing entries of a group (a `VuRU_ExtMod` element): a MIDI
// or note value that drives the entry's assignments, optionally through the
// 128-value transfer table.
struct RoutingEntry : ModAssignmentList
{
    static constexpr int kTableSize = 128;

    float table[kTableSize] = {};
    uint32_t tableMask[4] = {}; // bit i: value t<i> is stored in the patch
    uint8_t hasTable = 0;
    uint8_t tableBuilt = 0;
    uint8_t auxFlag = 0;
    uint8_t active = 0; // 0 free, 1 in use; other values leave the entry alone
    uint8_t source = RoutingSource::kNone;
    uint8_t ccNumber = 0;
    uint8_t ccIndex = 255;
    float delay = 0.0f; // smoothing of the source, ms
    uint16_t version = 0; // element version the entry was read from

    // The state of a free entry. The table, its mask and the version stay.
    void Clear();

    // The default transfer line: -1 + i/64 for a bipolar source (pitch bend, key position),
    // i/128 otherwise, with only points 0 and 127 marked as given.
    void FillDefaultTable(bool bipolar);

    // Entries read from elements older than 0.60 with a velocity-like source and a negative first
    // amount (not aimed at pan or the loop and play positions) meant an inverted curve: they get
    // an enabled table holding 1 - v of their line.
    void ConvertLegacyTable();
};
