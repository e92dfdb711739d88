// Loops whose window moves under modulation: both channels of a stereo voice render the same
// span, and the window arithmetic stays defined for any control value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/Voice.h"
#include "engine/render/RenderFormat.h"
#include "engine/render/ResampleLoop.h"
#include "model/LoopRecord.h"
#include "samples/SampleData.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::PrivateHeapScope;

template <class Buffer>
Buffer* BuffersOf(SampleData& d)
{
    if constexpr (std::is_same_v<Buffer, SampleBuffer16>)
        return d.buffers16;
    else if constexpr (std::is_same_v<Buffer, SampleBuffer24>)
        return d.buffers24;
    else
        return d.buffersFloat;
}

// A sample whose channels all hold the same frames (guard frames included).
template <class Buffer>
void MakeTwinChannels(SampleData& s, int32_t frames, int channels)
{
    using Fmt = FormatOfT<Buffer>;
    s.formatCode = Fmt::kFormatCode;
    s.channels = channels;
    s.frames = frames;
    s.pitchRatio = 1.0;
    for (int c = 0; c < channels; ++c) {
        Buffer& b = BuffersOf<Buffer>(s)[c];
        ASSERT_TRUE(b.Allocate(frames));
        for (int32_t i = -16; i < frames + 16; ++i) {
            const int32_t v16 = int32_t(std::lround(20000.0 * std::sin(0.031 * i) + (i % 13) * 50));
            uint8_t* at = b.DataStart() + std::ptrdiff_t(i) * Fmt::kBytesPerSample;
            if constexpr (std::is_same_v<Buffer, SampleBuffer16>) {
                const int16_t v = int16_t(v16);
                std::memcpy(at, &v, 2);
            } else if constexpr (std::is_same_v<Buffer, SampleBuffer24>) {
                const int32_t v = v16 * 256 + (i & 0xff);
                at[0] = uint8_t(v);
                at[1] = uint8_t(v >> 8);
                at[2] = uint8_t(v >> 16);
            } else {
                const float v = float(v16) / 32768.0f;
                std::memcpy(at, &v, 4);
            }
        }
    }
}

struct WindowCase
{
    const char* name;
    LoopRecord loop;
    bool startModulated;
    bool lengthModulated;
    bool snap;
    float pitch;
    // Offsets of tick j in block b.
    float (*startOffset)(int b, int j);
    float (*lengthOffset)(int b, int j);
};

// The start swinging past F - L - 1 while the length changes at every tick: the clamped start
// follows each new length.
float PushedStart(int b, int j)
{
    return float((j * 5 + b) % 7) * 0.05f - 0.1f;
}
float SwingingLength(int b, int j)
{
    return 0.02f * float((j * 7 + b * 3) % 11) - 0.1f;
}
// Starts on exact zero crossings, moving by whole spacings, so that the end search lands on
// exact hits and its hint decides whether it stays or moves on.
float CrossingSteps(int b, int j)
{
    return float(((j + b) % 5) - 2) * 0.025f;
}

template <class Buffer>
void ExpectChannelsInStep(const WindowCase& wc)
{
    const int32_t F = 4000;
    SampleData stereo;
    SampleData mono;
    MakeTwinChannels<Buffer>(stereo, F, 2);
    MakeTwinChannels<Buffer>(mono, F, 1);
    if (wc.snap) {
        for (SampleData* d : {&stereo, &mono}) {
            ASSERT_TRUE(d->markerSlices.Resize(F / 100 + 1, F));
            for (int32_t k = 0; k <= F / 100; ++k)
                d->markerSlices.SetPosition(k, k * 100);
        }
    }
    LoopRecord loops[kLoopTableSize];
    loops[0] = wc.loop;
    Voice voices[2];
    SampleData* samples[2] = {&stereo, &mono};
    for (int k = 0; k < 2; ++k) {
        Voice& v = voices[k];
        v.sample = samples[k];
        v.loopTable = loops;
        v.loopSlot = 0;
        v.loopStart = wc.loop.start;
        v.loopLength = std::max(wc.loop.length, 4);
        v.position = wc.loop.start - 200;
        v.pitchRatio = wc.pitch;
        v.snapToZero = wc.snap ? 1 : 0;
        v.keyHeld = 1;
    }
    float out[2][512];
    float monoOut[2][512];
    float startOffsets[32];
    float lengthOffsets[32];
    for (int b = 0; b < 24; ++b) {
        for (int j = 0; j < 32; ++j) {
            startOffsets[j] = wc.startOffset(b, j);
            lengthOffsets[j] = wc.lengthOffset(b, j);
        }
        ResampleIo io;
        io.loopStartOffsets = wc.startModulated ? startOffsets : nullptr;
        io.loopLengthOffsets = wc.lengthModulated ? lengthOffsets : nullptr;
        std::fill(&out[0][0], &out[0][0] + 1024, -9.0f);
        std::fill(&monoOut[0][0], &monoOut[0][0] + 1024, -9.0f);
        io.out[0] = out[0];
        io.out[1] = out[1];
        int32_t n = 512;
        ResampleLoop(voices[0], BuffersOf<Buffer>(stereo), io, n);
        io.out[0] = monoOut[0];
        io.out[1] = monoOut[1];
        int32_t monoN = 512;
        ResampleLoop(voices[1], BuffersOf<Buffer>(mono), io, monoN);

        const std::string where = std::string(wc.name) + " format " +
                                  std::to_string(FormatOfT<Buffer>::kFormatCode) + " block " + std::to_string(b);
        ASSERT_EQ(n, monoN) << where;
        ASSERT_EQ(std::memcmp(out[0], out[1], sizeof out[0]), 0) << where;
        ASSERT_EQ(std::memcmp(out[0], monoOut[0], sizeof out[0]), 0) << where;
        ASSERT_EQ(voices[0].position, voices[1].position) << where;
        ASSERT_EQ(voices[0].loopStart, voices[1].loopStart) << where;
        ASSERT_EQ(voices[0].loopLength, voices[1].loopLength) << where;
        ASSERT_EQ(voices[0].snapHintEnd, voices[1].snapHintEnd) << where;
    }
}

const WindowCase kStereoCases[] = {
    {"both kinds, start clamped by the moving length", LoopRecord{2500, 600, 0, 0, 3, 0, 1.0f, 0}, true, true, false,
     1.0f, PushedStart, SwingingLength},
    {"both kinds, resampled", LoopRecord{2500, 600, 0, 0, 3, 0, 1.0f, 0}, true, true, false, 1.37f, PushedStart,
     SwingingLength},
    {"start only, snapped to exact hits", LoopRecord{1500, 500, 0, 0, 3, 0, 1.0f, 0}, true, false, true, 1.0f,
     CrossingSteps, SwingingLength},
    {"both kinds, snapped", LoopRecord{1500, 500, 0, 0, 3, 0, 1.0f, 0}, true, true, true, 0.77f, CrossingSteps,
     CrossingSteps},
};

TEST(LoopModulation, StereoChannelsRenderTheSameSpanAsMono)
{
    PrivateHeapScope heap;
    for (const WindowCase& wc : kStereoCases) {
        ExpectChannelsInStep<SampleBufferFloat>(wc);
        ExpectChannelsInStep<SampleBuffer24>(wc);
        ExpectChannelsInStep<SampleBuffer16>(wc);
    }
}

// --- Window arithmetic for any control value -------------------------------------------------

TEST(LoopModulation, ExtremeControlValuesGiveClampedWindows)
{
    PrivateHeapScope heap;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {1e30f, -1e30f, inf, -inf, nan};
    for (const int32_t F : {1000, int32_t(1) << 30}) {
        // A record of frames only: the window rules read nothing else.
        SampleData sample;
        sample.frames = F;
        sample.channels = 1;
        const int32_t L = 200;
        LoopRecord loops[kLoopTableSize];
        loops[0] = LoopRecord{300, L, 0, 0, 3, 0, 1.0f, 0};
        for (const int32_t direction : {1, -1}) {
            const int64_t base = direction > 0 ? 300 : int64_t(F) - 300 - L;
            for (const float value : values) {
                const int32_t offset = LoopWindowOffset(value, F);
                const int sign = std::isnan(value) ? 0 : (value > 0 ? 1 : -1);
                EXPECT_EQ(offset, sign == 0 ? 0 : (sign > 0 ? INT32_MAX : INT32_MIN)) << value;
                for (const LoopWindowKind kind : {LoopWindowKind::kStart, LoopWindowKind::kLength,
                                                  LoopWindowKind::kBoth}) {
                    Voice v;
                    v.sample = &sample;
                    v.loopTable = loops;
                    v.loopSlot = 0;
                    v.direction = direction;
                    v.loopStart = int32_t(base);
                    v.loopLength = L;
                    UpdateLoopWindow(v, kind, offset, offset);
                    // The start is clamped to 0 .. F - L - 1, the end to 0 .. F - 1, and a
                    // window never gets shorter than 4 frames.
                    int64_t start = base;
                    if (kind != LoopWindowKind::kLength)
                        start = sign == 0 ? base : (sign > 0 ? int64_t(F) - L - 1 : 0);
                    int64_t length = L;
                    if (kind != LoopWindowKind::kStart)
                        length = sign == 0 ? L : (sign > 0 ? std::max<int64_t>(F - 1 - start, 4) : 4);
                    const std::string where = "F " + std::to_string(F) + " dir " + std::to_string(direction) +
                                              " value " + std::to_string(value) + " kind " +
                                              std::to_string(int(kind));
                    EXPECT_EQ(v.loopStart, start) << where;
                    EXPECT_EQ(v.loopLength, length) << where;
                    EXPECT_GE(v.loopStart, -4) << where;
                    EXPECT_LE(v.loopStart, F) << where;
                    EXPECT_GE(v.loopLength, 4) << where;
                    EXPECT_LE(int64_t(v.loopLength), int64_t(F) + 4) << where;
                }
            }
        }
    }
}

// --- Fixed cases through the loop ------------------------------------------------------------

// Frames whose value names them: frame i holds i / 32768 in every format (guard frames too).
template <class Buffer>
void MakeIndexSample(SampleData& s, int32_t frames)
{
    using Fmt = FormatOfT<Buffer>;
    s.formatCode = Fmt::kFormatCode;
    s.channels = 1;
    s.frames = frames;
    s.pitchRatio = 1.0;
    Buffer& b = BuffersOf<Buffer>(s)[0];
    ASSERT_TRUE(b.Allocate(frames));
    for (int32_t i = -16; i < frames + 16; ++i) {
        uint8_t* at = b.DataStart() + std::ptrdiff_t(i) * Fmt::kBytesPerSample;
        if constexpr (std::is_same_v<Buffer, SampleBuffer16>) {
            const int16_t v = int16_t(i);
            std::memcpy(at, &v, 2);
        } else if constexpr (std::is_same_v<Buffer, SampleBuffer24>) {
            const int32_t v = i * 256;
            at[0] = uint8_t(v);
            at[1] = uint8_t(v >> 8);
            at[2] = uint8_t(v >> 16);
        } else {
            const float v = float(i) / 32768.0f;
            std::memcpy(at, &v, 4);
        }
    }
}

void StartLoopVoice(Voice& v, SampleData& s, LoopRecord* loops, int32_t position)
{
    v.sample = &s;
    v.loopTable = loops;
    v.loopSlot = 0;
    v.loopStart = loops[0].start;
    v.loopLength = std::max(loops[0].length, 4);
    v.position = position;
    v.keyHeld = 1;
}

template <class Buffer>
int32_t RenderStart(Voice& v, SampleData& s, const float* startOffsets, float* out, int32_t frames)
{
    ResampleIo io;
    io.out[0] = out;
    io.loopStartOffsets = startOffsets;
    ResampleLoop(v, BuffersOf<Buffer>(s), io, frames);
    return frames;
}

// Value 0 holds the record's window; a record ending at the sample end (or as long as the
// sample) is pulled back by one frame, the loop plays from the pulled start.
template <class Buffer>
void ExpectStartAtValueZero()
{
    struct Row
    {
        int32_t start, length, position, expectedStart;
    };
    const Row rows[] = {{1000, 500, 1400, 1000}, {3500, 500, 3900, 3499}, {0, 4000, 0, -1}};
    for (const Row& row : rows) {
        SampleData s;
        MakeIndexSample<Buffer>(s, 4000);
        LoopRecord loops[kLoopTableSize];
        loops[0] = LoopRecord{row.start, row.length, 0, 0, 3, 0, 1.0f, 0};
        Voice v;
        StartLoopVoice(v, s, loops, row.position);
        const float zeros[32] = {};
        float out[512];
        ASSERT_EQ(RenderStart<Buffer>(v, s, zeros, out, 512), 512);
        EXPECT_EQ(v.loopStart, row.expectedStart) << row.start;
        EXPECT_EQ(v.loopLength, row.length) << row.start;
        // Up to the loop end the frames follow the position, then the loop starts again.
        const int32_t end = row.expectedStart + row.length;
        for (int32_t k = 0; k < 512; ++k) {
            int32_t frame = row.position + k;
            if (frame >= end)
                frame -= row.length;
            ASSERT_EQ(out[k], float(frame) / 32768.0f) << row.start << " frame " << k;
        }
    }
}

TEST(LoopModulation, ValueZeroKeepsTheRecordWindow)
{
    PrivateHeapScope heap;
    ExpectStartAtValueZero<SampleBufferFloat>();
    ExpectStartAtValueZero<SampleBuffer24>();
    ExpectStartAtValueZero<SampleBuffer16>();
}

// Ticks follow the free-running counter: at a multiple of 32 the segment start and the first
// tick both take value 0; a counter of 40 first ticks at frame 24. The second value (a start
// moved by 100 frames) is taken at the tick after the first.
template <class Buffer>
void ExpectTicksFollowTheCounter()
{
    struct Row
    {
        int32_t counter, frames;
        bool moved;
    };
    const Row rows[] = {{0, 32, false}, {0, 33, true},  {1, 63, false}, {1, 64, true},
                        {31, 33, false}, {31, 34, true}, {40, 56, false}, {40, 57, true}};
    for (const Row& row : rows) {
        SampleData s;
        MakeIndexSample<Buffer>(s, 4000);
        LoopRecord loops[kLoopTableSize];
        loops[0] = LoopRecord{2000, 1000, 0, 0, 3, 0, 1.0f, 0};
        Voice v;
        StartLoopVoice(v, s, loops, 1000);
        v.controlCounter = row.counter;
        float offsets[32];
        std::fill(offsets, offsets + 32, 0.025f);
        offsets[0] = 0.0f;
        float out[512];
        ASSERT_EQ(RenderStart<Buffer>(v, s, offsets, out, row.frames), row.frames);
        EXPECT_EQ(v.loopStart, row.moved ? 2100 : 2000) << row.counter << " " << row.frames;
        EXPECT_EQ(v.controlCounter, row.counter + row.frames);
    }
}

TEST(LoopModulation, TicksFollowTheFreeRunningCounter)
{
    PrivateHeapScope heap;
    ExpectTicksFollowTheCounter<SampleBufferFloat>();
    ExpectTicksFollowTheCounter<SampleBuffer24>();
    ExpectTicksFollowTheCounter<SampleBuffer16>();
}

// 16- and 24-bit samples holding the same values (the 24-bit ones 256 times the 16-bit) render
// the same bits in every loop-window member, crossfades included.
TEST(LoopModulation, SixteenAndTwentyFourBitRenderAlike)
{
    PrivateHeapScope heap;
    SampleData s16;
    SampleData s24;
    MakeTwinChannels<SampleBuffer16>(s16, 4000, 2);
    MakeTwinChannels<SampleBuffer24>(s24, 4000, 2);
    // The twin builder adds low bits to the 24-bit frames; clear them.
    for (int c = 0; c < 2; ++c)
        for (int32_t i = -16; i < 4016; ++i)
            s24.buffers24[c].DataStart()[std::ptrdiff_t(i) * 3] = 0;
    for (const float pitch : {1.0f, 1.37f})
    for (const int direction : {1, -1})
    for (const int kind : {1, 2, 3})
    for (const bool pitchBuffer : {false, true}) {
        LoopRecord loops[kLoopTableSize];
        loops[0] = LoopRecord{1500, 700, 0, 0, 3, 0, 1.0f, 256};
        Voice voices[2];
        for (int k = 0; k < 2; ++k) {
            SampleData& s = k == 0 ? s16 : s24;
            Voice& v = voices[k];
            StartLoopVoice(v, s, loops, 1600);
            v.direction = direction;
            if (direction < 0)
                v.loopStart = 4000 - 1500 - 700;
            v.pitchRatio = pitch;
        }
        float out[2][2][512];
        float pitchValues[512];
        float startOffsets[32];
        float lengthOffsets[32];
        for (int b = 0; b < 12; ++b) {
            for (int j = 0; j < 512; ++j)
                pitchValues[j] = 0.8f + 0.4f * float((j + 64 * b) % 512) / 512.0f;
            for (int j = 0; j < 32; ++j) {
                startOffsets[j] = 0.0005f * float(j + 16 * b) - 0.03f;
                lengthOffsets[j] = 0.04f * std::sin(0.3f * float(j + b));
            }
            ResampleIo io;
            io.pitch = pitchBuffer ? pitchValues : nullptr;
            io.loopStartOffsets = (kind & 1) ? startOffsets : nullptr;
            io.loopLengthOffsets = (kind & 2) ? lengthOffsets : nullptr;
            io.out[0] = out[0][0];
            io.out[1] = out[0][1];
            int32_t n16 = 512;
            ResampleLoop(voices[0], s16.buffers16, io, n16);
            io.out[0] = out[1][0];
            io.out[1] = out[1][1];
            int32_t n24 = 512;
            ResampleLoop(voices[1], s24.buffers24, io, n24);
            ASSERT_EQ(n16, n24);
            ASSERT_EQ(std::memcmp(out[0], out[1], sizeof out[0]), 0)
                << "pitch " << pitch << " dir " << direction << " kind " << kind << " pbuf " << pitchBuffer
                << " block " << b;
            ASSERT_EQ(voices[0].position, voices[1].position);
            ASSERT_EQ(voices[0].xfadeActive, voices[1].xfadeActive);
        }
    }
}

} // namespace
