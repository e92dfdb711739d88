#include "importers/framework/ImportHelpers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "filters/Filters.h"
#include "model/GainLimits.h"
#include "model/Group.h"
#include "model/RoutingEntry.h"

bool NamesakesEqual(const char* a, const char* b)
{
    const size_t lengthA = a != nullptr ? std::strlen(a) : 0;
    const size_t lengthB = b != nullptr ? std::strlen(b) : 0;
    if (lengthA != lengthB)
        return false;
    for (size_t i = 0; i < lengthA; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

void SetFinite(float& field, double value)
{
    if (std::isfinite(float(value)))
        field = float(value);
}

void SetGain(float& field, double value)
{
    if (!std::isnan(value))
        field = float(std::clamp(value, 0.0, kMaxStoredGain));
}

void SetIntensity(float& field, double value)
{
    if (!std::isnan(value))
        field = float(std::clamp(value, -1.0, 1.0));
}

void SetModTablePointMark(RoutingEntry& entry, int32_t point, bool on)
{
    if (point < 0 || point > 127)
        return;
    const uint32_t bit = 1u << (point % 32);
    uint32_t& word = entry.tableMask[point / 32];
    word = on ? word | bit : word & ~bit;
}

int32_t LowestSetBit(uint32_t mask)
{
    for (int32_t i = 0; i < 32; ++i) {
        if ((mask >> i) & 1u)
            return i;
    }
    return 32;
}

void InitImportedLoops(LoopRecord (&loops)[kLoopTableSize])
{
    for (LoopRecord& loop : loops) {
        loop.start = 0;
        loop.length = 0;
        loop.count = 0;
        loop.alternating = 0;
        loop.mode = 0;
        loop.changed = 0;
        loop.tuning = 1.0f;
        loop.crossfade = 0;
    }
}

bool FinishImportedGroup(Group& group)
{
    bool changed = false;
    bool step = false;
    group.RebuildPlaybackEngine(&step);
    changed |= step;
    step = false;
    group.BuildAllModulators(&step);
    changed |= step;
    step = false;
    group.BuildAllRoutingSources(&step);
    changed |= step;
    step = false;
    SetFilterType(group.filter, group.filterSlot, group.sampleRate, &step);
    changed |= step;
    step = false;
    group.BuildInsertEffects(&step);
    return changed || step;
}
