// The slice readers of the slice_grain mode: the slice path beside a per-frame model over a grid
// of formats, channels, block sizes, slice tables, loops, fades, rates, steps and pitch buffers
// (every frame and every cursor field compared bit for bit, generic and vector forms); the worked
// examples of unit speed; reads that stay inside the buffer on damaged slice lists.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/SliceCursor.h"
#include "engine/core/Voice.h"
#include "engine/render/SliceRender.h"
#include "engine/render/VoiceScratch.h"
#include "engine/render_int/VoiceRender16.h"
#include "engine/render_int/VoiceRender24.h"
#include "model/SliceList.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/render/KernelTestChannel.h"
#include "tests/render/RenderTestSamples.h"
#include "tests/render/SliceRenderModel.h"

extern uint8_t sseEnabled;

namespace notara::test {
namespace {

constexpr int32_t kFrames = 6000;

// Sets the process-wide vector flag for a scope.
struct SseScope
{
    explicit SseScope(bool on) : saved(sseEnabled) { sseEnabled = on ? 1 : 0; }
    ~SseScope() { sseEnabled = saved; }
    uint8_t saved;
};

bool SameCursor(const SliceCursor& a, const SliceCursor& b)
{
    auto same = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return a.readFrame == b.readFrame && same(a.readFraction, b.readFraction) &&
           a.tailFrame == b.tailFrame && same(a.tailFraction, b.tailFraction) &&
           same(a.fadeInGain, b.fadeInGain) && same(a.fadeOutGain, b.fadeOutGain) &&
           same(a.tailGain, b.tailGain) && a.sliceIndex == b.sliceIndex &&
           a.sliceLoopSlot == b.sliceLoopSlot && a.sliceLoopCountLeft == b.sliceLoopCountLeft &&
           a.timePos == b.timePos && a.ended == b.ended && a.rate == b.rate &&
           a.lookAhead == b.lookAhead;
}

struct LoopSpec
{
    int32_t start;
    int32_t length;
    int32_t count;
};

struct GridCase
{
    std::vector<int32_t> boundaries;
    int32_t index1 = -1;
    int32_t index2 = 0;
    std::vector<LoopSpec> loops;
    int32_t fadeIn = 32;
    int32_t fadeOut = 600;
    double rate = 1.0;
    float step = 1.0f;
    int pitch = 0;             // 0 none, 1 vibrato, 2 ramp
    double laterRate = 0.0;    // requested from the third sub-block when above 0
    int32_t outputFrames = 12000;
    double start = 0.0;        // the voice's start position
};

const std::vector<int32_t> kTwo = {0, kFrames};
const std::vector<int32_t> kUneven = {0, 700, 1900, 2300, 4100, 5000};

std::vector<GridCase> GridCases()
{
    std::vector<GridCase> cases;
    for (double rate : {0.37, 0.5, 1.0, 2.0}) {
        for (float step : {1.0f, 1.0f + 5e-7f, 0.75f, 1.5f}) {
            GridCase c;
            c.boundaries = kUneven;
            c.rate = rate;
            c.step = step;
            cases.push_back(c);
        }
    }
    for (int32_t fade : {0, 1, 32, 600, 3000}) {
        GridCase c;
        c.boundaries = kUneven;
        c.fadeIn = fade;
        c.fadeOut = fade == 32 ? 1 : fade;
        c.rate = fade == 600 ? 0.5 : 1.3;
        cases.push_back(c);
    }
    for (int pitch : {1, 2}) {
        for (double rate : {0.5, 2.0}) {
            GridCase c;
            c.boundaries = kUneven;
            c.pitch = pitch;
            c.rate = rate;
            c.step = pitch == 1 ? 1.0f : 0.8f;
            cases.push_back(c);
        }
    }
    {
        GridCase c; // one slice over the whole sample, at the last slice's shortened body
        c.boundaries = kTwo;
        c.rate = 0.5;
        cases.push_back(c);
        c.rate = 1.0;
        c.step = 1.5f;
        cases.push_back(c);
    }
    {
        GridCase c; // start slice and slice limit
        c.boundaries = kUneven;
        c.index1 = 1;
        c.index2 = 3;
        c.rate = 0.8;
        cases.push_back(c);
        c.step = 0.75f;
        cases.push_back(c);
    }
    for (int32_t count : {0, 1, 3}) {
        GridCase c;
        c.boundaries = kUneven;
        c.loops = {{1, 2, count}};
        c.rate = count == 1 ? 0.5 : 1.0;
        c.step = count == 3 ? 1.25f : 1.0f;
        c.outputFrames = 20000;
        cases.push_back(c);
    }
    {
        GridCase c; // two loops, one after the other
        c.boundaries = kUneven;
        c.loops = {{0, 1, 2}, {2, 2, 1}};
        c.rate = 0.7;
        c.outputFrames = 20000;
        cases.push_back(c);
    }
    for (double rate : {0.5, 2.0}) {
        for (float step : {1.0f, 0.75f}) {
            GridCase c; // a start offset inside the first slice
            c.boundaries = kUneven;
            c.rate = rate;
            c.step = step;
            c.start = 100.0;
            cases.push_back(c);
        }
    }
    {
        GridCase c; // a start offset before a start slice that lies later
        c.boundaries = kUneven;
        c.index1 = 2;
        c.start = 100.0;
        c.rate = 0.8;
        cases.push_back(c);
    }
    for (double later : {0.5, 2.0}) {
        GridCase c; // a requested rate change mid-note
        c.boundaries = kUneven;
        c.rate = 1.0;
        c.laterRate = later;
        c.step = later == 0.5 ? 1.0f : 1.2f;
        cases.push_back(c);
    }
    return cases;
}

// Runs the real slice path and the model over consecutive sub-blocks; block sizes cycle.
template <class Buffer>
void RunGridCase(const GridCase& g, int32_t format, int channels, int32_t block, bool vector)
{
    SampleData sample;
    const std::vector<DecodedChannel> decoded = FillDecodedSample(sample, format, channels, kFrames, 11);
    ASSERT_FALSE(decoded.empty());

    SliceList list;
    FillSlices(list, g.boundaries);
    list.index1 = g.index1;
    list.index2 = g.index2;
    for (std::size_t l = 0; l < g.loops.size(); ++l) {
        list.loops[l].start = g.loops[l].start;
        list.loops[l].length = g.loops[l].length;
        list.loops[l].count = g.loops[l].count;
        list.loops[l].mode = 3;
    }

    SliceCursor cursor;
    cursor.fadeInLength = g.fadeIn;
    cursor.fadeOutLength = g.fadeOut;
    cursor.pendingRate = g.rate;
    cursor.SetSource(&list);
    cursor.SetStartPosition(g.start);
    SliceCursor model = cursor;

    Voice voice;
    LoopRecord loops[kLoopTableSize];
    StartTestVoice(voice, sample, loops, TestVoiceSetup{});
    voice.pitchRatio = g.step;
    voice.playbackObject = &cursor;
    VoiceScratch scratch;
    ASSERT_TRUE(scratch.Allocate());
    SseScope sse(vector);

    ModelOutputs outputs;
    std::vector<float> pitch(512);
    int32_t rendered = 0;
    int idle = 0;
    for (int sub = 0; rendered < g.outputFrames; ++sub) {
        const int32_t n = block;
        if (g.laterRate > 0.0 && sub == 2) {
            cursor.pendingRate = g.laterRate;
            model.pendingRate = g.laterRate;
        }
        for (int32_t i = 0; i < n; ++i) {
            const int32_t t = rendered + i;
            pitch[std::size_t(i)] = g.pitch == 1 ? 1.0f + 0.02f * std::sin(0.01f * float(t))
                                                 : 0.7f + 0.6f * float(t % 3000) / 3000.0f;
            scratch.pitchBuffer[i] = pitch[std::size_t(i)];
        }
        const float* pitchIn = g.pitch != 0 ? pitch.data() : nullptr;
        outputs.Clear(scratch);
        int32_t expected = 0;
        try {
            expected = ModelSlicePath(model, decoded, outputs.out, pitchIn, g.step, n);
        } catch (const std::out_of_range&) {
            FAIL() << "the model read outside the sample at sub-block " << sub;
        }
        const Buffer* sources = &FormatOfT<Buffer>::Channel(sample, 0);
        const int32_t produced = RenderSlicePath(scratch, voice, sources, n, g.pitch != 0);
        if (expected < 0) {
            ASSERT_EQ(produced, 0) << "sub-block " << sub;
            ASSERT_EQ(voice.releaseState, 2);
            break;
        }
        ASSERT_EQ(produced, expected) << "sub-block " << sub;
        // Frames past the produced ones may hold a tail that is not heard; the written ones must
        // agree.
        ASSERT_TRUE(outputs.Match(scratch, channels, produced)) << "sub-block " << sub;
        ASSERT_TRUE(SameCursor(cursor, model)) << "sub-block " << sub;
        ASSERT_EQ(voice.position, cursor.readFrame);
        rendered += produced;
        // A cursor that makes no frames for long has ended in the tree; stop there too.
        if (produced == 0 && ++idle > 16)
            break;
        if (produced > 0)
            idle = 0;
    }
}

std::string Describe(const GridCase& g)
{
    std::string s = "slices " + std::to_string(g.boundaries.size()) + " rate " + std::to_string(g.rate) +
                    " step " + std::to_string(g.step) + " fades " + std::to_string(g.fadeIn) + "/" +
                    std::to_string(g.fadeOut) + " pitch " + std::to_string(g.pitch) + " loops " +
                    std::to_string(g.loops.size()) + " index1 " + std::to_string(g.index1) +
                    " later " + std::to_string(g.laterRate) + " start " + std::to_string(g.start);
    return s;
}

TEST(SliceRenderModel, SlicePathMatchesTheModelOverTheGrid)
{
    PrivateHeapScope heap;
    const std::vector<GridCase> cases = GridCases();
    const int32_t blocks[] = {1, 7, 33, 511, 512};
    int index = 0;
    for (const GridCase& g : cases) {
        for (int channels : {1, 2}) {
            for (bool vector : {false, true}) {
                // Block sizes rotate over the cases; size 1 only on short runs.
                const int32_t block = blocks[std::size_t(index++ % 5)];
                GridCase run = g;
                if (block == 1)
                    run.outputFrames = 3000;
                SCOPED_TRACE(Describe(run) + " channels " + std::to_string(channels) + " block " +
                             std::to_string(block) + (vector ? " vector" : " generic"));
                RunGridCase<SampleBufferFloat>(run, kSampleFormatFloat, channels, block, vector);
                RunGridCase<SampleBuffer24>(run, kSampleFormat24, channels, block, vector);
                RunGridCase<SampleBuffer16>(run, kSampleFormat16, channels, block, vector);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// A one-channel sample of constant frames so that gains read off directly.
template <class Buffer>
struct ConstantChannel
{
    explicit ConstantChannel(int32_t frames)
    {
        EXPECT_TRUE(FillTestSample(sample, FormatOfT<Buffer>::kFormatCode,
                                   {std::vector<int16_t>(std::size_t(frames), int16_t(16384))}));
    }
    const Buffer& buffer() const { return FormatOfT<Buffer>::Channel(sample, 0); }
    SampleData sample;
};

template <class Buffer>
void CheckWorkedExamples()
{
    ConstantChannel<Buffer> channel(6000);
    const float level = 0.5f;
    std::vector<float> out(2048, -1.0f);
    SliceList list;
    FillSlices(list, {0, 1000, 2000, 3000, 4000});

    {   // Rate 2: 32 + 368 + 600 frames of the slice, then 1000 of silence.
        SliceCursor c;
        c.pendingRate = 2.0;
        c.SetSource(&list);
        c.SetStartPosition(0.0);
        int32_t count = 2000;
        VoiceRenderInt<Buffer>::CopySlices(c, channel.buffer(), out.data(), &count);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(out[0], 0.0f);                     // the fade-in starts at gain 0
        EXPECT_NEAR(out[16], level * 0.5f, 1e-6f);   // half way through 32 frames
        EXPECT_EQ(out[32], level);                   // full level from frame 32
        EXPECT_EQ(out[399], level);
        EXPECT_EQ(out[400], level);                  // the fade-out starts at gain 1
        EXPECT_NEAR(out[700], level * 0.5f, 1e-5f);
        EXPECT_GT(out[999], 0.0f);
        for (int32_t i = 1000; i < 2000; ++i)
            ASSERT_EQ(out[std::size_t(i)], 0.0f) << i;
        EXPECT_EQ(c.sliceIndex, 1);
        EXPECT_EQ(c.readFrame, 1000);
    }
    {   // Rate 0.5: 500 frames, then the rest of the slice is the tail at 1 - 100/600.
        SliceCursor c;
        c.pendingRate = 0.5;
        c.SetSource(&list);
        c.SetStartPosition(0.0);
        int32_t count = 512;
        VoiceRenderInt<Buffer>::CopySlices(c, channel.buffer(), out.data(), &count);
        EXPECT_EQ(count, 12);
        EXPECT_EQ(out[399], level);
        EXPECT_NEAR(out[499], level * (1.0f - 99.0f / 600.0f), 1e-5f);
        EXPECT_EQ(c.sliceIndex, 1);
        EXPECT_EQ(c.tailFrame, 500);
        EXPECT_NEAR(c.tailGain, 1.0f - 100.0f / 600.0f, 1e-5f);
        // The next slice starts at gain 0 with the tail mixed under it.
        count = 12;
        VoiceRenderInt<Buffer>::CopySlices(c, channel.buffer(), out.data(), &count);
        EXPECT_EQ(count, 0);
        EXPECT_NEAR(out[0], level * (1.0f - 100.0f / 600.0f), 1e-5f);
        EXPECT_EQ(c.tailFrame, 512);
    }
    {   // A 400-frame slice with the default 600-frame fade-out: no fade-in, falling by 1/400.
        SliceList shortList;
        FillSlices(shortList, {0, 400, 2000});
        SliceCursor c;
        c.SetSource(&shortList);
        c.SetStartPosition(0.0);
        int32_t count = 400;
        VoiceRenderInt<Buffer>::CopySlices(c, channel.buffer(), out.data(), &count);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(out[0], level);
        EXPECT_NEAR(out[200], level * 0.5f, 1e-5f);
        EXPECT_NEAR(out[399], level / 400.0f, 1e-5f);
    }
    {   // After a wrap from a loop's last slice to its first, no tail sounds.
        SliceList looped;
        FillSlices(looped, {0, 1000, 2000, 3000, 4000});
        looped.loops[0].start = 1;
        looped.loops[0].length = 2;
        looped.loops[0].count = 1;
        looped.loops[0].mode = 3;
        SliceCursor c;
        c.pendingRate = 0.5;
        c.SetSource(&looped);
        c.SetStartPosition(1000.0);
        for (int pass = 0; pass < 8; ++pass) {
            int32_t count = 512;
            VoiceRenderInt<Buffer>::CopySlices(c, channel.buffer(), out.data(), &count);
            if (c.sliceIndex == 1 && c.timePos == 500)
                break;
        }
        ASSERT_EQ(c.sliceIndex, 1);
        ASSERT_EQ(c.timePos, 500);
        EXPECT_GT(c.tailFrame, c.SliceStart());
        out.assign(out.size(), 0.0f);
        const float tailBefore = c.tailGain;
        int32_t count = 32;
        VoiceRenderInt<Buffer>::CopySlices(c, channel.buffer(), out.data(), &count);
        EXPECT_EQ(c.tailGain, tailBefore);
        EXPECT_EQ(out[0], 0.0f); // the fade-in's first frame, nothing under it
    }
    {   // A finished cursor writes zeros and leaves nothing to do.
        SliceCursor c;
        c.SetSource(&list);
        c.ended = 1;
        int32_t count = 64;
        out.assign(out.size(), 9.0f);
        VoiceRenderInt<Buffer>::CopySlices(c, channel.buffer(), out.data(), &count);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(out[63], 0.0f);
        EXPECT_EQ(out[64], 9.0f);
    }
}

TEST(SliceRenderUnity, WorkedExamplesOfUnitSpeed)
{
    PrivateHeapScope heap;
    {
        SCOPED_TRACE("16-bit");
        CheckWorkedExamples<SampleBuffer16>();
    }
    {
        SCOPED_TRACE("24-bit");
        CheckWorkedExamples<SampleBuffer24>();
    }
}

// A damaged slice list (boundaries past the sample's end, below its start, descending) reads
// nothing outside the buffer (ASan watches) and the cursor still moves on.
TEST(SliceRenderUnity, DamagedSliceListsReadInsideTheBuffer)
{
    PrivateHeapScope heap;
    const std::vector<std::vector<int32_t>> lists = {
        {0, 500, 90000, 200000},
        {-5000, -100, 300, 2000},
        {INT32_MIN, 0, INT32_MAX},
        {3000, 100, 2000, 50},
    };
    for (const auto& boundaries : lists) {
        for (SliceStep kind : {SliceStep::Unity, SliceStep::Fixed, SliceStep::Pitched}) {
            SampleData sample;
            ASSERT_TRUE(FillTestSample(sample, kSampleFormat16, {TestSignal(1000, 3, 0)}));
            SliceList list;
            FillSlices(list, boundaries);
            SliceCursor c;
            c.SetSource(&list);
            c.SetStartPosition(0.0);
            std::vector<float> out(512), pitch(512, 1.3f);
            for (int pass = 0; pass < 40 && !c.ended; ++pass) {
                int32_t count = 512;
                switch (kind) {
                case SliceStep::Unity:
                    VoiceRender16::CopySlices(c, sample.buffers16[0], out.data(), &count);
                    break;
                case SliceStep::Fixed: c.Render16(sample.buffers16[0], out.data(), 0.77f, count); break;
                case SliceStep::Pitched:
                    c.Render16Modulated(sample.buffers16[0], out.data(), pitch.data(), 1.0f, count);
                    break;
                }
                for (float v : out)
                    ASSERT_TRUE(std::isfinite(v));
            }
        }
    }
}

} // namespace
} // namespace notara::test
