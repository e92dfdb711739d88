#include "samples/LoopFit.h"

#include <algorithm>

void FitLoopsToSample(LoopRecord* loops, int32_t first, int32_t count, int32_t frames)
{
    for (int32_t slot = first; slot < first + count; ++slot) {
        LoopRecord& loop = loops[slot];
        // 64-bit: start and length each come from a file and may be near the int32 limits.
        const int64_t start = loop.start;
        int64_t length = loop.length;
        if (start + length > frames)
            length = std::max<int64_t>(int64_t(frames) - start, 0);
        loop.length = int32_t(length);
        // A loop shorter than 4 frames would be widened by the renderer into a buzz; one outside
        // the sample would play guard samples.
        if (start < 0 || start >= frames || length < 4)
            loop.mode = 0;
    }
}
