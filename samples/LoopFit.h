#pragma once

#include <cstdint>

#include "model/LoopRecord.h"

// Confines the loops a reader stored in slots first .. first + count - 1 to a sample of frames
// frames: a loop reaching past the end is cut to end at the last frame, and a loop that starts
// before 0 or at or beyond the end, or is shorter than 4 frames after the cut, is switched off
// (mode 0). An off slot keeps its place, so the slots after it do not move.
void FitLoopsToSample(LoopRecord* loops, int32_t first, int32_t count, int32_t frames);

// Stores a loop a container reader took from its file: forward, until the end of the note, at
// the sample's pitch; the crossfade keeps its value.
inline void StoreReaderLoop(LoopRecord& loop, int64_t start, int64_t length, int32_t count)
{
    loop.start = int32_t(start);
    loop.length = int32_t(length);
    loop.count = count;
    loop.alternating = 0;
    loop.mode = 3; // until_end
    loop.tuning = 1.0f;
}
