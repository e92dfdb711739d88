#pragma once

#include <cstdint>

#include "model/PlaybackSettings.h"
#include "model/StartCriteria.h"

class DiskFile;

// Writers of a group's playback elements. Each writes its element at `level` (value lines one
// deeper) and returns 1 for the full element, 0 for the empty form. The readers are declared in
// ModuleElementReaders.h.

// `PlayPosOffset` 0.50; empty only while the offset is zero, snapping is off and no sync is on.
int WritePlayPosOffsetXml(const PlayPosOffsetSettings& settings, DiskFile* stream, int level);

// `LoopOffset` 0.50; empty only while both offsets are zero, snapping is off and no sync is on.
int WriteLoopOffsetXml(const LoopOffsetSettings& settings, DiskFile* stream, int level);

// `Grain` 0.70; the empty form for the sampler mode and for any mode without a keyword.
int WriteGrainXml(const GrainSettings& settings, DiskFile* stream, int level);

// One `StartCriteria` 0.70 record; `index` >= 0 adds the index attribute of the GroupStart form.
// A mode without a keyword (0 included) writes the empty form.
int WriteStartCriteriaXml(const StartCriteria& criteria, DiskFile* stream, int index, int level);

// The group's start chain: the single record 0 without an index while records 1..3 are unused,
// otherwise `GroupStart` with all four records by index. 1 when any record was written in full.
int WriteGroupStartCriteriaXml(const StartCriteria (&criteria)[StartCriteria::kPerGroup], DiskFile* stream,
                               int level);
