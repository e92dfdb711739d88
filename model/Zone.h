#pragma once

#include <cstdint>

#include "model/LoopCursor.h"
#include "model/LoopRecord.h"
#include "model/SliceList.h"

class Group;
struct SampleData;

// A zone maps one sample onto a key and velocity range of its group.
class Zone
{
public:
    Zone();
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

    // Keys, velocities and the root key into 0..127 (velocities at least 1),
    // each low and high pair in order.
    void ClampRanges();

    // Passes the played length of the sample, in seconds, to the group; true when the group
    // stored it (Group::UpdateSyncLengths).
    bool ReportLengthToGroup(bool useOffsets, bool force);

    // Fits start, end, loops and slices to the bound sample. `value` is kept
    // for the automatic slicing.
    void SyncWithSample(float value);

    Group* group = nullptr;
    int32_t groupIndex = 0;
    SampleData* sample = nullptr;

    // Loops 0..7 and the "no loop" record 8.
    LoopRecord loops[kLoopTableSize];
    // Loops 0..7 as the zone's file gave them, before the binding moved them onto the grid of
    // the sample's data; writers give these back while the loops stay where they were.
    LoopFilePosition loopsAsRead[kLoopSlots];

    int32_t sampleStart = 0;
    int32_t sampleEnd = 0; // 0 or negative, counted from the sample's end

    uint8_t lowVelocity = 0;
    uint8_t highVelocity = 0;
    uint8_t lowKey = 0;
    uint8_t highKey = 0;
    uint8_t rootKey = 36;
    uint8_t fadeLowKey = 0;
    uint8_t fadeHighKey = 0;
    uint8_t fadeLowVelo = 0;
    uint8_t fadeHighVelo = 0;

    float zoneVolume = 1.0f;
    float zonePan = 0.5f;
    float zoneTune = 1.0f;

    uint8_t playable = 0;
    uint8_t changed = 0;
    uint8_t sampleFileFlag = 0;
    int32_t sourceZoneIdx = -1; // not saved

    // The slice data block: slice positions, the first slice and the slice
    // limit in index1/index2, and the slice loops.
    SliceList slices;
    LoopCursor sequence;
};
