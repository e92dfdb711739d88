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

// Frame numbers of the outputs of the ramp sample.
std::vector<int32_t> FramesOf(const std::vector<float>& out, int32_t count)
{
    std::vector<int32_t> frames;
    for (int32_t j = 0; j < count; ++j)
        frames.push_back(int32_t(std::lround(out[std::size_t(j)] * 65536.0f)));
    return frames;
}

TEST(ResampleLoopCases, CountThreeMovesToTheNextSlotAtTheThirdWrap)
{
    PrivateHeapScope heap;
    SampleData s;
    MakeRamp(s, 4000, 1);
    LoopRecord loops[kLoopTableSize];
    loops[0] = LoopRecord{100, 50, 3, 0, 3, 0, 1.0f, 0};
    loops[1] = LoopRecord{300, 40, 0, 0, 3, 0, 1.0f, 0};
    Voice v;
    StartLoop(v, s, loops, 100);
    std::vector<float> out;
    ASSERT_EQ(Render(v, out, 512), 512);
    // Three passes of 100..149 (wraps 1 and 2 stay in slot 0), the third wrap hands over to slot
    // 1 at 100: on to 339, then slot 1 loops 300..339.
    std::vector<int32_t> expected;
    for (int pass = 0; pass < 3; ++pass)
        for (int32_t f = 100; f < 150; ++f)
            expected.push_back(f);
    for (int32_t f = 100; f < 340; ++f)
        expected.push_back(f);
    while (expected.size() < 512)
        for (int32_t f = 300; f < 340 && expected.size() < 512; ++f)
            expected.push_back(f);
    EXPECT_EQ(FramesOf(out, 512), expected);
    EXPECT_EQ(v.loopSlot, 1);
    EXPECT_EQ(v.loopCount, 0);
}

// The crossfade length X = min(crossfade, loopLength, loopStart): the mixed frames sit X frames
// before the window end, the mix rises by 1/X per frame and the frame after the end is the start.
TEST(ResampleLoopCases, CrossfadeLengthLimits)
{
    PrivateHeapScope heap;
    struct Case
    {
        const char* name;
        int32_t start, length, crossfade, from, x;
    } cases[] = {
        {"crossfade above the length, start large: whole loop", 5000, 100, 300, 4990, 100},
        {"start below crossfade and length: start frames", 50, 200, 300, 0, 50},
        {"crossfade above both, length smaller: whole loop, entered from before", 300, 100, 500, 0, 100},
    };
    for (const Case& c : cases) {
        SampleData s;
        MakeRamp(s, 10000, 1);
        LoopRecord loops[kLoopTableSize];
        loops[0] = LoopRecord{c.start, c.length, 0, 0, 3, 0, 1.0f, c.crossfade};
        Voice v;
        StartLoop(v, s, loops, c.from);
        std::vector<float> out;
        const int32_t wanted = 500;
        ASSERT_EQ(Render(v, out, wanted), wanted) << c.name;
        // Per-frame model: plain frames up to the zone, mixed frames in it, wrap at the end.
        const int32_t end = c.start + c.length;
        int32_t p = c.from;
        for (int32_t j = 0; j < wanted; ++j) {
            const int32_t k = p - (end - c.x);
            if (k < 0) {
                EXPECT_EQ(out[std::size_t(j)], Frame(p)) << c.name << " " << j;
            } else {
                const float g = float(k) / float(c.x);
                const float expected = (1.0f - g) * Frame(p) + g * Frame(p - c.length);
                EXPECT_NEAR(out[std::size_t(j)], expected, 2e-6f) << c.name << " " << j;
            }
            if (++p == end)
                p = c.start;
        }
        EXPECT_EQ(v.inLoop, 1) << c.name;
    }
}

// until_release: the loop holds while the key is down; after the release the voice leaves the
// loop at its end and plays on.
TEST(ResampleLoopCases, UntilReleaseLoopEndsAtItsEndAfterTheKeyGoesUp)
{
    PrivateHeapScope heap;
    SampleData s;
    MakeRamp(s, 1000, 1);
    LoopRecord loops[kLoopTableSize];
    loops[0] = LoopRecord{100, 50, 0, 0, 4, 0, 1.0f, 0};
    Voice v;
    StartLoop(v, s, loops, 120);
    std::vector<float> out;
    ASSERT_EQ(Render(v, out, 512), 512);
    for (int32_t j = 0; j < 512; ++j)
        ASSERT_EQ(FramesOf(out, 512)[std::size_t(j)], 100 + (20 + j) % 50) << j;
    // 120 + 512 = 632 frames played: the next frame is 100 + 632 % 50 = 132.
    v.ReleaseKey();
    EXPECT_EQ(v.keyHeld, 0);
    EXPECT_EQ(v.loopExit, 1);
    ASSERT_EQ(Render(v, out, 60), 60);
    std::vector<int32_t> expected;
    for (int32_t f = 132; f < 192; ++f)
        expected.push_back(f);  // 132..149, then on past the loop end
    EXPECT_EQ(FramesOf(out, 60), expected);
    EXPECT_EQ(v.loopSlot, kLoopTableSize - 1);
    EXPECT_EQ(v.loopExit, 0);
    // Played out to the sample's end.
    for (int b = 0; b < 4 && v.releaseState != 2; ++b)
        Render(v, out, 512);
    EXPECT_EQ(v.releaseState, 2);
}

TEST(ResampleLoopCases, UntilReleaseAlternatingLoopTurnsOnceMoreWhenReleasedBackwards)
{
    PrivateHeapScope heap;
    SampleData s;
    MakeRamp(s, 1000, 1);
    LoopRecord loops[kLoopTableSize];
    loops[0] = LoopRecord{100, 20, 0, 1, 4, 0, 1.0f, 0};
    Voice v;
    StartLoop(v, s, loops, 115);
    std::vector<float> out;
    ASSERT_EQ(Render(v, out, 10), 10);  // 115..119, turn, 119..115
    ASSERT_EQ(v.direction, -1);
    v.ReleaseKey();
    EXPECT_EQ(v.loopExit, 2);
    ASSERT_EQ(Render(v, out, 60), 60);
    // Back to the loop start, turn once more, leave at the forward end.
    std::vector<int32_t> expected;
    for (int32_t f = 114; f >= 101; --f)
        expected.push_back(f);
    for (int32_t f = 101; expected.size() < 60; ++f)
        expected.push_back(f);
    EXPECT_EQ(FramesOf(out, 60), expected);
    EXPECT_EQ(v.direction, 1);
    EXPECT_EQ(v.loopExit, 0);
    EXPECT_EQ(v.loopSlot, kLoopTableSize - 1);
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

// Reverse play: offsets count in direction coordinates, so a positive value moves the loop
// towards the sample's beginning.
TEST_F(LoopWindowTest, ReverseStartFollowsTheMirroredRecord)
{
    sample.frames = 10000;
    Start(1000, 500, 0);
    voice.direction = -1;
    UpdateLoopWindow(voice, LoopWindowKind::kStart, LoopWindowOffset(0.0f, 10000), 0);
    EXPECT_EQ(voice.loopStart, 8500);
    UpdateLoopWindow(voice, LoopWindowKind::kStart, LoopWindowOffset(0.015625f, 10000), 0);
    EXPECT_EQ(voice.loopStart, 8656);  // 156 frames on: frames 844..1343
    EXPECT_EQ(voice.loopLength, 500);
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
