#pragma once

#include <cstdint>

// Where a voice's render stands between its sub-blocks: the output cursors, the frames still to
// render and the first one's index in the engine block, the paths of the last sub-block and its
// frames. A render that pauses (RenderTree::Render with a progress record) keeps it here while
// the voice waits before the finishing stage of its first sub-block.
struct TreeProgress
{
    float* cursor[2] = {nullptr, nullptr};
    int32_t remaining = 0;
    int32_t chunkOffset = 0;
    int32_t delay = 0;
    int32_t produced = 0;
    int32_t emptySliceRuns = 0;
    bool slicePath = false;
    bool grainPath = false;
};
