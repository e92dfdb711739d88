#pragma once

// Small pieces the importers share.

#include <cstdint>

#include "model/LoopRecord.h"

struct RoutingEntry;
class Group;

// Names equal when both are empty (null counts as empty), or when they have equal lengths and
// are equal character by character after conversion to lower case.
bool NamesakesEqual(const char* a, const char* b);

// The 0-based number of entry index among the entries of the list that carry its name: the first
// entry of a name gets 0, the next one 1, and so on. 0 for an index outside the list. nameAt(i)
// gives entry i's name.
template <class NameAt>
int32_t NamesakeIndex(int32_t count, NameAt nameAt, int32_t index)
{
    if (index < 0 || index >= count)
        return 0;
    const char* name = nameAt(index);
    int32_t k = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (NamesakesEqual(nameAt(i), name)) {
            ++k;
            if (i == index)
                return k;
        }
    }
    return 0;
}

// Sets or clears the mark of one point (0..127) of a routing entry's modulation table.
void SetModTablePointMark(RoutingEntry& entry, int32_t point, bool on);
// The position of the lowest set bit of the mask, 32 when none is set.
int32_t LowestSetBit(uint32_t mask);
// Stores a value computed from file data; one that is not finite as a float keeps the field's value.
void SetFinite(float& field, double value);
// Stores a gain computed from file data, held to 0..kMaxStoredGain (+12 dB, the top of the volume
// range); one that is not a number keeps the field's value.
void SetGain(float& field, double value);
// Stores a modulation intensity computed from file data, held to the intensity range -1..1; one
// that is not a number keeps the field's value.
void SetIntensity(float& field, double value);
// Resets the nine loop records of a new zone: no loop, tuning 1.0, no crossfade.
void InitImportedLoops(LoopRecord (&loops)[kLoopTableSize]);

// Completes a new group whose settings were set field by field: its playback-mode object, the
// objects of its modulators and routing sources, its filter and its insert effects, in that
// order. True when any step created or released an object.
bool FinishImportedGroup(Group& group);
