#pragma once

#include <cstdint>

// The slice-sequence state of a zone: which slice plays and when the next
// one starts. Stopping a sequence only clears `running`. The engine moves it.
struct LoopCursor
{
    uint8_t running = 0;
    int32_t base = 0; // frame counter at which the current slice began
    int32_t index = 0; // current slice
    int32_t mark = -1; // slice left by the last advance, -1 before the first
    int32_t offset = 0; // frame offset at the start
    int32_t count = 0; // number of slice positions
    const int32_t* positions = nullptr; // slice start frames
    int32_t firstIndex = 0;
    int32_t endIndex = 0; // the sequence ends when `index` reaches it
    float rate = 1.0f;
    uint8_t key = 0;
    uint8_t velocity = 0;
    uint8_t channel = 0;
    int32_t loopSlot = 8; // active slice loop, 8 for none
    int32_t loopPassesLeft = 0; // 0 endless
};
