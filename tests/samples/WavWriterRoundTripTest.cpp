// SampleData::WriteWav followed by SampleData::ReadWav: every memory format into every width,
// mono and stereo, with loops behind an odd data chunk. Samples are built in memory.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "samples/SampleData.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::MappedTempDir;
using notara::test::PrivateHeapScope;

struct Source
{
    int32_t format;
    int32_t memoryBits;
};

std::unique_ptr<SampleData> MakeNoise(const Source& source, int32_t channels, int32_t frames)
{
    auto sample = std::make_unique<SampleData>();
    uint32_t state = 777;
    for (int32_t c = 0; c < channels; ++c) {
        switch (source.format) {
        case kSampleFormat16: EXPECT_TRUE(sample->buffers16[c].Allocate(frames)); break;
        case kSampleFormat24: EXPECT_TRUE(sample->buffers24[c].Allocate(frames)); break;
        default: EXPECT_TRUE(sample->buffersFloat[c].Allocate(frames)); break;
        }
        for (int32_t i = 0; i < frames; ++i) {
            state = state * 1664525u + 1013904223u;
            switch (source.format) {
            case kSampleFormat16: {
                const uint16_t v = uint16_t(state >> 16);
                std::memcpy(sample->buffers16[c].DataStart() + 2 * i, &v, 2);
                break;
            }
            case kSampleFormat24: {
                uint8_t* p = sample->buffers24[c].DataStart() + 3 * i;
                p[0] = uint8_t(state >> 8);
                p[1] = uint8_t(state >> 16);
                p[2] = uint8_t(state >> 24);
                break;
            }
            default: {
                const float v = float(double(int32_t(state)) / 2147483648.0);
                std::memcpy(sample->buffersFloat[c].DataStart() + 4 * i, &v, 4);
                break;
            }
            }
        }
    }
    sample->formatCode = source.format;
    sample->channels = channels;
    sample->frames = frames;
    sample->fileRate = 48000;
    sample->outputRate = 44100;
    sample->bitsPerSample = source.memoryBits;
    sample->fileKind = 1;
    return sample;
}

float ValueAt(const SampleData& sample, int32_t channel, int32_t frame)
{
    switch (sample.formatCode) {
    case kSampleFormat16: return sample.buffers16[channel].SampleAt(frame);
    case kSampleFormat24: return sample.buffers24[channel].SampleAt(frame);
    default: return sample.buffersFloat[channel].SampleAt(frame);
    }
}

TEST(WavWriterRoundTripTest, EveryWidthPairReadsBackWithItsLoops)
{
    PrivateHeapScope heap;
    MappedTempDir dir;
    const Source sources[] = {{kSampleFormat16, 16}, {kSampleFormat24, 24}, {kSampleFormatFloat, 32}};
    struct Target
    {
        int32_t bits;
        int32_t formatRead; // the memory format ReadWav gives the width
    };
    const Target targets[] = {{8, kSampleFormat16}, {16, kSampleFormat16}, {24, kSampleFormat24}, {32, kSampleFormatFloat}};
    const int32_t frames = 1001;

    for (const Source& source : sources) {
        for (const Target& target : targets) {
            for (int32_t channels = 1; channels <= 2; ++channels) {
                SCOPED_TRACE("memory " + std::to_string(source.memoryBits) + " target " + std::to_string(target.bits) +
                             " channels " + std::to_string(channels));
                auto written = MakeNoise(source, channels, frames);
                // Active loops in slots 1, 4 and 6 come back in slots 0, 1, 2; inactive ones stay out.
                written->loops[0].mode = 2;
                written->loops[1] = LoopRecord{100, 50, 0, 0, 3, 0, 1.0f, 0};
                written->loops[4] = LoopRecord{400, 601, 0, 0, 4, 0, 1.0f, 0};
                written->loops[6] = LoopRecord{0, 4, 0, 0, 3, 0, 1.0f, 0};
                const std::string name = "rt" + std::to_string(source.memoryBits) + "_" +
                                         std::to_string(target.bits) + "_" + std::to_string(channels) + ".wav";
                ASSERT_EQ(written->WriteWav(dir.ContentPathOf(name), target.bits, false), 0);

                SampleData read;
                ASSERT_EQ(read.ReadWav(dir.ContentPathOf(name), true, 0), 0);
                EXPECT_EQ(read.fileKind, 1);
                EXPECT_EQ(read.formatCode, target.formatRead);
                EXPECT_EQ(read.bitsPerSample, target.bits);
                EXPECT_EQ(read.channels, channels);
                EXPECT_EQ(read.frames, frames);
                EXPECT_EQ(read.fileRate, 48000);
                EXPECT_EQ(read.dataOffset, 48);

                const int32_t expectedStarts[] = {100, 400, 0};
                const int32_t expectedLengths[] = {50, 601, 4};
                for (int32_t k = 0; k < 3; ++k) {
                    EXPECT_EQ(read.loops[k].mode, 3) << k;
                    EXPECT_EQ(read.loops[k].start, expectedStarts[k]) << k;
                    EXPECT_EQ(read.loops[k].length, expectedLengths[k]) << k;
                }
                for (int32_t k = 3; k < kLoopSlots; ++k)
                    EXPECT_EQ(read.loops[k].mode, 0) << k;

                // Widening and equal widths keep every value; narrowing stays within two steps of
                // the target width.
                const bool exact = target.bits >= source.memoryBits;
                const double step = std::ldexp(1.0, -(target.bits - 1));
                int failures = 0;
                for (int32_t i = 0; i < frames && failures < 5; ++i) {
                    for (int32_t c = 0; c < channels; ++c) {
                        const float want = ValueAt(*written, c, i);
                        const float got = ValueAt(read, c, i);
                        if (exact ? got != want : std::fabs(double(got) - want) > 2.0 * step) {
                            ++failures;
                            ADD_FAILURE() << "frame " << i << " channel " << c << ": " << got << " != " << want;
                        }
                    }
                }

                // What was read writes back to the same bytes.
                ASSERT_EQ(read.WriteWav(dir.ContentPathOf("again.wav"), 0, false), 0);
                EXPECT_TRUE(dir.Get("again.wav") == dir.Get(name));
            }
        }
    }
}

} // namespace
