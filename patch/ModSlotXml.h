#pragma once

#include "model/ModAssignment.h"

class DiskFile;
struct NameValueList;

// The assignment lines that every modulator element (`VuRU_IntMod`, `VuRU_ExtMod`) carries:
// per written assignment k a "target" (k = 0) or "target_k" keyword line, its "intensity", its
// "targetModIdx" for the destinations that name a modulator (11..14 and 42 and above) and its
// "slotIdx" when it is set, then one "bypass" line.

// Writes the assignments of the list at `level`: only the first min(targetCount, 16) are looked
// at, and those whose code has no keyword are left out with the rest moved up, so the k-th line
// group written always reads back as assignment k.
void WriteModSlotsXml(const ModAssignmentList& list, DiskFile* stream, int level);

// Applies the assignment names of an element's values to the list and returns how many values
// it recognised; other names are passed over. The bypass flag is reset first; targetCount
// becomes the highest recognised "target_n" suffix + 1 (1 without one). Suffixes outside 0..15
// touch nothing, are not counted and go to the out-of-range tally.
int ReadModSlotValues(ModAssignmentList& list, const NameValueList* values);
