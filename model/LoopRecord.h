#pragma once

#include <cstdint>

// One loop of a zone or a sample. A zone and a sample each hold nine: slots 0 to 7 are the
// loops, slot 8 never loops and stands for "no loop" (all fields 0, tuning 1.0).
struct LoopRecord
{
    int32_t start = 0;       // first frame
    int32_t length = 0;      // frames
    int32_t count = 0;       // repetitions, 0 = endless
    uint8_t alternating = 0; // the loop alternates its direction
    int8_t mode = 0;         // 0 off, 1 oneshot, 3 until_end, 4 until_release
    uint8_t changed = 0;     // running voices re-read their loop window from the record
    float tuning = 1.0f;     // pitch factor while a voice is inside the loop
    int32_t crossfade = 0;   // crossfade length in frames

    // Mode 1, or 3 and above (signed): 0, 2 and negative modes do not loop.
    bool IsActive() const { return mode == 1 || mode >= 3; }
};

inline constexpr int kLoopSlots = 8;      // loops 0..7
inline constexpr int kLoopTableSize = 9;  // plus the "no loop" record

// Moves the positions of loops 0..7 between the frame grid of the loaded data and the grid the
// files hold: start and length become T(x × factor + 0.5) when multiplying, T(x ÷ factor + 0.5)
// otherwise, T truncating toward zero and saturating at the int32 range. The other fields keep
// their values, so a crossfade keeps its frame count. A non-finite factor, or dividing by 0,
// changes nothing.
void ScaleLoopPositions(LoopRecord* loops, double factor, bool multiply);

// The start and length of a loop as a file gave them, on the file's own grid.
struct LoopFilePosition
{
    int32_t start = 0;
    int32_t length = 0;
};

// Loops 0..7 of `onData` (on the grid of the loaded data) on the file grid, into `out` (which may
// be `onData`): a position that `asRead` holds and that ScaleLoopPositions divides by `factor` to
// the position on the data stays as read, any other is multiplied by `factor`. A data grid
// coarser than the file's (factor above 1) maps several file frames to one; kept positions make
// writing give back the frames that were read.
void LoopPositionsOnFileGrid(const LoopRecord* onData, const LoopFilePosition* asRead,
                             double factor, LoopRecord* out);

// Loops 0..7 inactive in both tables pass whatever else they hold; any other pair must agree in
// mode, start, length, count, crossfade and alternating, and its tunings must differ by less than
// 1e-6 (in double). The changed flag takes no part.
bool LoopTablesEqual(const LoopRecord* a, const LoopRecord* b);
