#include "model/RoutingEntry.h"

void RoutingEntry::Clear()
{
    ClearAssignments();
    active = 0;
    source = RoutingSource::kNone;
    ccNumber = 0;
    ccIndex = 255;
    delay = 0.0f;
    hasTable = 0;
    tableBuilt = 0;
    auxFlag = 0;
}

void RoutingEntry::FillDefaultTable(bool bipolar)
{
    const float start = bipolar ? -1.0f : 0.0f;
    const float step = bipolar ? 1.0f / 64.0f : 1.0f / 128.0f;
    for (int i = 0; i < kTableSize; ++i)
        table[i] = start + static_cast<float>(i) * step;
    tableMask[0] = 1u;
    tableMask[1] = 0u;
    tableMask[2] = 0u;
    tableMask[3] = 0x80000000u;
}

void RoutingEntry::ConvertLegacyTable()
{
    constexpr int16_t kPan = 2;
    constexpr int16_t kLoopStart = 9;
    constexpr int16_t kLoopLength = 10;
    constexpr int16_t kPlayPos = 39;
    if (version >= 0x0060 || active != 1)
        return;
    if (source != RoutingSource::kVelocity && source != RoutingSource::kReleaseVelocity &&
        source != RoutingSource::kRlsTrigCounter)
        return;
    const ModAssignment& first = targets[0];
    if (!(first.intensity < 0.0f))
        return;
    if (first.target == kPan || first.target == kLoopStart || first.target == kLoopLength ||
        first.target == kPlayPos)
        return;
    if (tableBuilt == 0)
        FillDefaultTable(false);
    hasTable = 1;
    tableBuilt = 1;
    for (float& value : table)
        value = 1.0f - value;
}
