#pragma once

// The samples of the voice benchmarks: one distinct sample of random full-scale data per voice,
// all of one format and channel count, rebuilt only when the format or the channel count changes.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/memory/PrivateHeap.h"
#include "samples/SampleData.h"

namespace notara::bench {

// Random full-scale data in the buffer, guard frames included.
template <class Buffer>
void FillRandom(Buffer& buffer, int32_t frames, uint32_t seed)
{
    uint8_t* data = buffer.DataStart() - ptrdiff_t(Buffer::kGuardSamples) * Buffer::kBytesPerSample;
    const size_t bytes = size_t(frames + 2 * Buffer::kGuardSamples) * Buffer::kBytesPerSample;
    uint32_t state = seed * 2654435761u + 1u;
    if constexpr (Buffer::kBytesPerSample == 4) {
        for (size_t k = 0; k + 4 <= bytes; k += 4) {
            state = state * 1664525u + 1013904223u;
            const float v = float(int32_t(state)) * (1.0f / 2147483648.0f);
            std::memcpy(data + k, &v, 4);
        }
    } else {
        for (size_t k = 0; k < bytes; ++k) {
            state = state * 1664525u + 1013904223u;
            data[k] = uint8_t(state >> 24);
        }
    }
}

struct VoiceSampleSet
{
    int32_t format = 0;
    int channels = 0;
    std::vector<std::unique_ptr<SampleData>> samples;

    // `voices` samples of `frames` frames each; false when sample memory runs out.
    bool Build(int32_t wantedFormat, int wantedChannels, int voices, int32_t frames)
    {
        if (format == wantedFormat && channels == wantedChannels && !samples.empty())
            return true;
        samples.clear();
        format = wantedFormat;
        channels = wantedChannels;
        if (!PrivateHeap::Exists())
            PrivateHeap::Create();
        for (int v = 0; v < voices; ++v) {
            auto sample = std::make_unique<SampleData>();
            sample->formatCode = format;
            sample->channels = channels;
            sample->frames = frames;
            sample->pitchRatio = 1.0;
            for (int c = 0; c < channels; ++c) {
                const uint32_t seed = uint32_t(v * 2 + c + 1);
                bool ok = false;
                switch (format) {
                case kSampleFormat16:
                    ok = sample->buffers16[c].Allocate(frames);
                    if (ok)
                        FillRandom(sample->buffers16[c], frames, seed);
                    break;
                case kSampleFormat24:
                    ok = sample->buffers24[c].Allocate(frames);
                    if (ok)
                        FillRandom(sample->buffers24[c], frames, seed);
                    break;
                default:
                    ok = sample->buffersFloat[c].Allocate(frames);
                    if (ok)
                        FillRandom(sample->buffersFloat[c], frames, seed);
                    break;
                }
                if (!ok) {
                    samples.clear();
                    return false;
                }
            }
            samples.push_back(std::move(sample));
        }
        return true;
    }
};

} // namespace notara::bench
