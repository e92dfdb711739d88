#pragma once

#include <cstdint>

// Frames first .. first + count of the channels as their plain sum (no division by the channel
// count) into out.
inline void MixToMono(const float* const* channels, int32_t channelCount, int32_t first, int32_t count, float* out)
{
    for (int32_t i = 0; i < count; ++i) {
        float sum = 0.0f;
        for (int32_t c = 0; c < channelCount; ++c)
            sum += channels[c][first + i];
        out[i] = sum;
    }
}
