#pragma once

#include <cstdint>

#include "model/RoutingEntry.h"

class DiskFile;

// The `VuRU_ExtMod` element of a group's routing entry, with its `ModTable` transfer curve.
// ReadExtModValues and ReadModTableValues are declared with the other module readers in
// ModuleElementReaders.h.

// Whether the group writer writes the entry: in use (exactly 1), a source 1..8 and an
// assignment among the first min(targetCount, 16) with a destination.
bool IsExtModWritten(const RoutingEntry& entry);

// The entry as `VuRU_ExtMod` (version 0.80) with the index attribute `index`: assignments,
// "delay", "source", the cc lines of a midiCC entry, then the `ModTable` of an entry with a
// table. Nothing, and 0, for an entry not in use or with a source above 8; else 1.
int WriteExtModXml(const RoutingEntry& entry, DiskFile* stream, int32_t index, int level);

// The group's `ExtModulators` list: `<ExtModulators/>` when no entry is written.
void WriteExtModulatorsXml(const RoutingEntry* entries, int count, DiskFile* stream, int level);
