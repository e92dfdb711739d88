#pragma once

#include <cstdint>

class SliceList;

// The slice-sequence state of a zone: which slice plays and when the next
// one starts. Stopping a sequence only clears `running`. The engine moves it
// on the audio thread (no lock, no allocation).
//
// The slice loops come from the slice source's loop records, counted in
// slices: {start = first slice, length in slices, count = repetitions (0
// endless), mode}; a loop sustains when its mode is above 2. A loop covers
// slices start .. start + length - 1 and its end is position start + length,
// so it needs start >= 0, length >= 1 and start + length < count; one outside
// the position table is passed over as if its mode were 0.
struct LoopCursor
{
    uint8_t running = 0;
    int32_t base = 0; // frame counter at which the current slice began
    int32_t index = 0; // current slice
    int32_t mark = -1; // slice left by the last advance, -1 before the first
    int32_t offset = 0; // frame offset at the start
    int32_t count = 0; // number of slice positions
    const int32_t* positions = nullptr; // slice start frames
    int32_t positionStride = 1; // int32 words from one position to the next
    int32_t firstIndex = 0;
    int32_t endIndex = 0; // the sequence ends when `index` reaches it
    float rate = 1.0f;
    uint8_t key = 0;
    uint8_t velocity = 0;
    uint8_t channel = 0;
    int32_t loopSlot = 8; // active slice loop, 8 for none
    int32_t loopPassesLeft = 0; // 0 endless
    const SliceList* source = nullptr; // the zone's slices, whose loops the cursor follows

    // Takes the position table, first index and end index from a zone's slice list, in place
    // (no copy, no allocation). A list with fewer than 2 positions gives no table (count 0,
    // first and end index -1). The slice limit index2, when above 0 and inside the list, keeps
    // the positions up to it: slices index2 and later never play, and the limit's position still
    // ends the last slice that does. index1 below 0 starts at slice 0. The list must not change
    // while the sequence runs; the edit lock, which stops sequences, guards every change.
    void Bind(const SliceList* slices);

    int32_t Position(int32_t i) const { return positions[int64_t(i) * positionStride]; }

    // Starts the sequence at the first index: base = that slice's position,
    // mark -1, the note and ratio stored, the first sustaining loop selected.
    // Without a slice source, a position table, or a first index inside the
    // table the sequence stays stopped (index = end index, so a caller that
    // listed it drops it at once); the result tells whether it runs.
    bool Start(int32_t startKey, int32_t startVelocity, int32_t startChannel, int32_t startOffset,
               float ratio);

    // Moves to the next slice. At the end of the active loop the index goes
    // back to the loop's start and base moves back by the loop's span in
    // frames, so the next slice keeps its time; then a finite pass count is
    // lowered, and at 0 the next sustaining loop becomes active.
    void Advance();

private:
    bool LoopUsable(int32_t slot) const;
    void SelectLoopFrom(int32_t slot);
};
