// Fixed cases of the resample loop and the loop-window update: worked sequences and the mended
// faults (crossfade length of reversed loops, crossfade gain under pitch modulation, crossfade
// reads before the sample, re-read windows, samples with more than two channels).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/Voice.h"
#include "engine/render/ResampleLoop.h"
#include "model/LoopRecord.h"
#include "samples/SampleData.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::PrivateHeapScope;

// Float frames whose value is their frame number / 65536 (exact), so outputs name their frames.
void MakeRamp(SampleData& s, int32_t frames, int channels)
{
    s.formatCode = kSampleFormatFloat;
    s.channels = channels;
    s.frames = frames;
    s.pitchRatio = 1.0;
    for (int c = 0; c < std::min(channels, 2); ++c) {
        ASSERT_TRUE(s.buffersFloat[c].Allocate(frames));
        float* d = reinterpret_cast<float*>(s.buffersFloat[c].DataStart());
        for (int32_t i = -16; i < frames + 16; ++i)
            d[i] = float(i) / 65536.0f;
    }
}

float Frame(int32_t i)
{
    return float(i) / 65536.0f;
}

void StartLoop(Voice& v, SampleData& s, LoopRecord* loops, int32_t position)
{
    v.sample = &s;
    v.loopTable = loops;
    v.loopSlot = 0;
    v.loopCount = loops[0].count;
    v.loopStart = v.direction > 0 ? loops[0].start : s.frames - loops[0].start - std::max(loops[0].length, 4);
    v.loopLength = std::max(loops[0].length, 4);
    v.position = position;
    v.keyHeld = 1;
}

int32_t Render(Voice& v, std::vector<float>& out, int32_t frames, float* pitch = nullptr)
{
    static std::vector<float> second(512);
    out.assign(512, -5.0f);
    ResampleIo io;
    io.out[0] = out.data();
    io.out[1] = second.data();
    io.pitch = pitch;
    ResampleLoop(v, v.sample->buffersFloat, io, frames);
    return frames;
}

TEST(ResampleLoopCases, WorkedCrossfadeExample)
{
    PrivateHeapScope heap;
    SampleData s;
    MakeRamp(s, 4000, 1);
    LoopRecord loops[kLoopTableSize];
    loops[0] = LoopRecord{1000, 1000, 0, 0, 3, 0, 1.0f, 100};
    Voice v;
    StartLoop(v, s, loops, 1850);
    std::vector<float> out;
    ASSERT_EQ(Render(v, out, 512), 512);
    for (int j = 0; j < 50; ++j)
        EXPECT_EQ(out[j], Frame(1850 + j)) << j;
    for (int j = 0; j < 100; ++j) {
        const float g = float(j) / 100.0f;
        const float expected = (1.0f - g) * Frame(1900 + j) + g * Frame(900 + j);
        EXPECT_NEAR(out[50 + j], expected, 2e-6f) << j;
    }
    for (int j = 150; j < 512; ++j)
        EXPECT_EQ(out[j], Frame(1000 + j - 150)) << j;
    EXPECT_EQ(v.position, 1362);
    EXPECT_EQ(v.inLoop, 1);
    EXPECT_EQ(v.xfadeActive, 0);
}

TEST(ResampleLoopCases, AlternatingLoopPlaysTheTurnFramesTwice)
{
    PrivateHeapScope heap;
    SampleData s;
    MakeRamp(s, 1000, 1);
    LoopRecord loops[kLoopTableSize];
    loops[0] = LoopRecord{100, 20, 0, 1, 3, 0, 1.0f, 0};
    Voice v;
    StartLoop(v, s, loops, 115);
    std::vector<float> out;
    ASSERT_EQ(Render(v, out, 60), 60);
    std::vector<int32_t> frames;
    for (int j = 0; j < 60; ++j)
        frames.push_back(int32_t(std::lround(out[j] * 65536.0f)));
    // 115..119, turn: 119..101, turn: 101..119, ...
    std::vector<int32_t> expected;
    for (int32_t f = 115; f <= 119; ++f)
        expected.push_back(f);
    for (int32_t f = 119; f >= 101; --f)
        expected.push_back(f);
    for (int32_t f = 101; f <= 119; ++f)
        expected.push_back(f);
    for (int32_t f = 119; expected.size() < 60; --f)
        expected.push_back(f);
    EXPECT_EQ(frames, expected);
}

TEST(ResampleLoopCases, CountOneMovesToTheNextSlotAtTheFirstWrap)
{
    PrivateHeapScope heap;
    SampleData s;
    MakeRamp(s, 4000, 1);
    LoopRecord loops[kLoopTableSize];
    loops[0] = LoopRecord{100, 50, 1, 0, 3, 0, 1.0f, 0};
    loops[1] = LoopRecord{300, 40, 0, 0, 3, 0, 1.0f, 0};
    Voice v;
    StartLoop(v, s, loops, 140);
    std::vector<float> out;
    ASSERT_EQ(Render(v, out, 10), 10);  // 140..149: the pass ends at the loop end
    EXPECT_EQ(v.loopSlot, 0);
    ASSERT_EQ(Render(v, out, 20), 20);  // wraps once, then the next slot takes over
    EXPECT_EQ(v.loopSlot, 1);
    EXPECT_EQ(v.loopStart, 300);
    EXPECT_EQ(v.loopLength, 40);
    EXPECT_EQ(out[0], Frame(100));
}

TEST(ResampleLoopCases, ReverseWithCrossfadePlaysTheShortenedLoop)
{
    PrivateHeapScope heap;
    SampleData s;
    MakeRamp(s, 1000, 1);
    LoopRecord loops[kLoopTableSize];
    loops[0] = LoopRecord{500, 100, 0, 0, 3, 0, 1.0f, 30};
    Voice v;
    v.direction = -1;
    StartLoop(v, s, loops, 400);  // loop start 400 in reverse coordinates, end 500
    std::vector<float> out;
    ASSERT_EQ(Render(v, out, 200), 200);
    // Direction positions 400..469 (frames 600..531), then back to the window start.
    for (int j = 0; j < 70; ++j)
        EXPECT_EQ(out[j], Frame(600 - j)) << j;
    for (int j = 70; j < 140; ++j)
        EXPECT_EQ(out[j], Frame(600 - (j - 70))) << j;
}

// Fault: a reversed voice's crossfade length exceeded its loop and stalled the voice.
TEST(ResampleLoopCases, ReversedCrossfadeLongerThanTheLoopStillProgresses)
{
    PrivateHeapScope heap;
    SampleData s;
    MakeRamp(s, 10000, 1);
    LoopRecord loops[kLoopTableSize];
    loops[0] = LoopRecord{9000, 400, 0, 0, 3, 0, 1.0f, 900};
    Voice v;
    v.direction = -1;
    StartLoop(v, s, loops, 0);  // loop start 600, length 400 in reverse coordinates
    std::vector<float> out;
    // The crossfade (min of 900, 400, 600 = 400) starts at the loop start, not 200 frames before
    // it, where the approach would end short of the loop in every pass.
    EXPECT_EQ(Render(v, out, 512), 512);
    EXPECT_EQ(Render(v, out, 512), 88);
    EXPECT_EQ(out[87], Frame(10000 - 599));
    EXPECT_GE(v.position, 200);
}

// Fault: the crossfade gain left [0, 1] when a pitch buffer scaled the steps.
TEST(ResampleLoopCases, CrossfadeGainFollowsTheDistanceUnderPitchModulation)
{
    PrivateHeapScope heap;
    for (float factor : {0.5f, 2.0f}) {
        SampleData s;
        MakeRamp(s, 4000, 1);
        LoopRecord loops[kLoopTableSize];
        loops[0] = LoopRecord{1000, 1000, 0, 0, 3, 0, 1.0f, 200};
        Voice v;
        StartLoop(v, s, loops, 1700);
        std::vector<float> pitch(512, factor);
        std::vector<float> out;
        float last = 0.0f;
        bool sawFade = false;
        for (int b = 0; b < 4 && v.inLoop == 0; ++b) {
            Render(v, out, 512, pitch.data());
            if (v.xfadeActive) {
                sawFade = true;
                last = v.xfadeGain;
            }
            ASSERT_LE(v.xfadeGain, 1.0f) << factor;
        }
        // Run the crossfade in small passes to see its last gain before the wrap.
        Voice w;
        StartLoop(w, s, loops, 1790);
        w.xfadeActive = 1;
        w.xfadeGain = 0.0f;
        float gain = 0.0f;
        while (w.xfadeActive) {
            gain = w.xfadeGain;
            ASSERT_LE(gain, 1.0f);
            Render(w, out, 1, pitch.data());
        }
        EXPECT_GE(gain, 1.0f - 1.0f / 210.0f * 2.0f) << factor;
        (void)sawFade;
        (void)last;
    }
}

// Fault: a crossfade started where its second read lies before the sample.
TEST(ResampleLoopCases, CrossfadeReadingBeforeTheSampleWrapsInstead)
{
    PrivateHeapScope heap;
    SampleData s;
    MakeRamp(s, 4000, 1);
    LoopRecord loops[kLoopTableSize];
    loops[0] = LoopRecord{100, 100, 0, 0, 3, 0, 1.0f, 50};
    Voice v;
    StartLoop(v, s, loops, 120);
    v.loopStart = 100;
    v.loopLength = 3000;  // lengthened window: position - length < 0 at the crossfade start
    std::vector<float> out;
    // Segment ends at the crossfade start (3050); no crossfade may start there.
    for (int b = 0; b < 8; ++b) {
        Render(v, out, 512);
        EXPECT_EQ(v.xfadeActive, 0);
    }
}

// Fault: a window re-read from a rewritten record was not confined to the sample.
TEST(ResampleLoopCases, ChangedRecordIsFittedIntoTheSample)
{
    PrivateHeapScope heap;
    SampleData s;
    MakeRamp(s, 1000, 1);
    LoopRecord loops[kLoopTableSize];
    loops[0] = LoopRecord{100, 50, 0, 0, 3, 0, 1.0f, 0};
    Voice v;
    StartLoop(v, s, loops, 0);
    struct Case
    {
        int32_t start, length, wantStart, wantLength;
    } cases[] = {{900, 500, 900, 100}, {5000, 50, 0, 50}, {-300, 50, 0, 50}, {998, 2, 998, 2}};
    std::vector<float> out;
    for (const Case& c : cases) {
        loops[0].start = c.start;
        loops[0].length = c.length;
        loops[0].changed = 1;
        v.position = 0;
        v.inLoop = 0;
        v.xfadeActive = 0;
        v.releaseState = 0;
        Render(v, out, 1);
        EXPECT_EQ(v.loopStart, c.wantStart) << c.start;
        EXPECT_EQ(v.loopLength, c.wantLength) << c.start;
    }
}

// Fault: a sample with more than two channels indexed past the two outputs.
TEST(ResampleLoopCases, MoreThanTwoChannelsRenderTheFirstTwo)
{
    PrivateHeapScope heap;
    SampleData s;
    MakeRamp(s, 1000, 3);
    Voice v;
    v.sample = &s;
    std::vector<float> out;
    EXPECT_EQ(Render(v, out, 100), 100);
    EXPECT_EQ(out[99], Frame(99));
}

TEST(ResampleLoopCases, PlaysOutAndStops)
{
    PrivateHeapScope heap;
    SampleData s;
    MakeRamp(s, 1000, 1);
    Voice v;
    v.sample = &s;
    v.position = 900;
    std::vector<float> out;
    EXPECT_EQ(Render(v, out, 512), 100);
    EXPECT_EQ(v.releaseState, 2);
    EXPECT_EQ(out[100], -5.0f);
    EXPECT_EQ(Render(v, out, 512), 0);
}

// --- Loop-window update ------------------------------------------------------------------------

class LoopWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sample.frames = 1000;
        sample.channels = 1;
    }
    void Crossings(std::vector<int32_t> list)
    {
        ASSERT_TRUE(sample.markerSlices.Resize(int32_t(list.size()), sample.frames));
        for (std::size_t k = 0; k < list.size(); ++k)
            sample.markerSlices.SetPosition(int32_t(k), list[k]);
    }
    void Start(int32_t start, int32_t length, uint8_t snap)
    {
        loops[0] = LoopRecord{start, length, 0, 0, 3, 0, 1.0f, 0};
        voice.sample = &sample;
        voice.loopTable = loops;
        voice.loopSlot = 0;
        voice.loopStart = start;
        voice.loopLength = std::max(length, 4);
        voice.snapToZero = snap;
    }

    PrivateHeapScope heap;
    SampleData sample;
    LoopRecord loops[kLoopTableSize];
    Voice voice;
};

TEST_F(LoopWindowTest, SnapsStartToNearestAndEndToNext)
{
    sample.frames = 3000;
    Crossings({0, 1000, 1010, 2000, 2008, 3000});
    Start(1003, 1001, 1);
    UpdateLoopWindow(voice, LoopWindowKind::kStart, 0, 0);
    EXPECT_EQ(voice.loopStart, 1000);
    EXPECT_EQ(voice.loopLength, 1008);  // end 2003 -> 2008
    Start(1000, 1004, 1);
    UpdateLoopWindow(voice, LoopWindowKind::kLength, 0, 0);
    EXPECT_EQ(voice.loopStart + voice.loopLength, 2008);  // end 2004 -> 2008
}

TEST_F(LoopWindowTest, StartSequenceWithSnapping)
{
    Crossings({0, 100, 250, 400, 1000});
    Start(100, 150, 1);
    struct Step
    {
        float value;
        int32_t start, length;
    } steps[] = {{0.0625f, 100, 150}, {0.125f, 250, 150}, {0.0625f, 100, 300}};
    for (const Step& s : steps) {
        UpdateLoopWindow(voice, LoopWindowKind::kStart, LoopWindowOffset(s.value, 1000), 0);
        EXPECT_EQ(voice.loopStart, s.start) << s.value;
        EXPECT_EQ(voice.loopLength, s.length) << s.value;
    }
}

TEST_F(LoopWindowTest, LengthSequenceWithAndWithoutSnapping)
{
    Crossings({0, 100, 250, 400, 1000});
    Start(100, 150, 1);
    struct Step
    {
        float value;
        int32_t length, hint;
    } steps[] = {{0.1f, 300, 3}, {0.0f, 300, 3}, {-0.05f, 150, 2}, {0.0f, 150, 2}};
    for (const Step& s : steps) {
        UpdateLoopWindow(voice, LoopWindowKind::kLength, 0, LoopWindowOffset(s.value, 1000));
        EXPECT_EQ(voice.loopLength, s.length) << s.value;
        EXPECT_EQ(voice.snapHintEnd, s.hint) << s.value;
    }
    Start(100, 150, 0);
    UpdateLoopWindow(voice, LoopWindowKind::kLength, 0, LoopWindowOffset(0.1f, 1000));
    EXPECT_EQ(voice.loopLength, 250);
    UpdateLoopWindow(voice, LoopWindowKind::kLength, 0, LoopWindowOffset(0.9f, 1000));
    EXPECT_EQ(voice.loopLength, 899);
}

TEST_F(LoopWindowTest, ClampsAndEmptyCrossingList)
{
    Start(100, 150, 0);
    UpdateLoopWindow(voice, LoopWindowKind::kStart, 5000, 0);
    EXPECT_EQ(voice.loopStart, 1000 - 150 - 1);
    UpdateLoopWindow(voice, LoopWindowKind::kStart, -5000, 0);
    EXPECT_EQ(voice.loopStart, 0);
    UpdateLoopWindow(voice, LoopWindowKind::kLength, 0, -5000);
    EXPECT_EQ(voice.loopLength, 4);
    // Snapping with no crossings keeps the unsnapped bounds.
    Start(100, 150, 1);
    UpdateLoopWindow(voice, LoopWindowKind::kBoth, 37, 11);
    EXPECT_EQ(voice.loopStart, 137);
    EXPECT_EQ(voice.loopLength, 161);
    // Reverse: base start mirrors the record's end.
    Start(100, 150, 0);
    voice.direction = -1;
    UpdateLoopWindow(voice, LoopWindowKind::kStart, 0, 0);
    EXPECT_EQ(voice.loopStart, 1000 - 100 - 150);
}

TEST(LoopTableAccess, SlotEightAndOutsideReadTheInactiveRecord)
{
    LoopRecord eight[kLoopSlots];
    eight[3].mode = 3;
    Voice v;
    v.loopTable = eight;
    EXPECT_EQ(v.LoopAt(3).mode, 3);
    for (int32_t slot : {8, 9, -1, 1000}) {
        EXPECT_EQ(v.LoopAt(slot).mode, 0) << slot;
        EXPECT_EQ(v.LoopAt(slot).tuning, 1.0f) << slot;
    }
    v.loopTable = nullptr;
    EXPECT_EQ(v.LoopAt(0).mode, 0);
}

} // namespace
