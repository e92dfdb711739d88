#pragma once

#include <cstdint>

#include "model/LoopRecord.h"

class DiskFile;
struct NameValueList;

// The `Loops` child of a zone: one `Loop` element (version 0.60) per active loop 0..7, or
// "<Loops/>" when none is active. Lines are indented by `level` (the level of the zone's
// `Parameters`) and the `Loop` elements one and two levels deeper. 0 for the empty form, else 1.
int WriteLoopsXml(const LoopRecord* loops, DiskFile* stream, int level);

// Fills one loop from the values of a `Loop` element. The mode becomes until_end (3) unless a
// `mode` pair names another; with at least one pair the crossfade restarts at 0; afterwards the
// crossfade never exceeds the start. Ranges are not checked here: loading the sample fits them.
// The version is accepted and unused. Always 0.
int ReadLoopValues(LoopRecord& loop, const NameValueList* list, uint16_t version);
