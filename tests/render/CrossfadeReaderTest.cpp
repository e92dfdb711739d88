#include "engine/render/CrossfadeReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/common/PrivateHeapScope.h"
#include "tests/render/KernelTestChannel.h"

namespace {

using notara::test::KernelTestChannel;
using notara::test::PrivateHeapScope;
using notara::test::SameBits;

constexpr float kSentinel = -999.0f;

// A slice table whose FindSlice plays a script of slices and whose Advance records its calls.
struct ScriptedTable
{
    struct Slice
    {
        int32_t start;
        float mainLength;
        float fadeLength;
    };

    bool FindSlice()
    {
        ++findCalls;
        fadeOffset = mainOffset;
        fadeFraction = mainFraction;
        if (next >= script.size()) {
            if (!endless)
                return false;
            script.push_back(script.back());
        }
        const Slice s = script[next++];
        mainOffset = s.start;
        mainFraction = 0.0f;
        mainRemaining = s.mainLength;
        fadeRemaining = s.fadeLength;
        crossfadeGain = 0.0f;
        crossfadeStep = 1.0f / fadeRemaining;
        return true;
    }
    void Advance(int32_t n)
    {
        advances.push_back(n);
        tunes.push_back(tune);
        playPosition += double(n);
    }

    int32_t mainOffset = 0;
    float mainFraction = 0.0f;
    float mainRemaining = 0.0f;
    int32_t fadeOffset = 0;
    float fadeFraction = 0.0f;
    float fadeRemaining = 0.0f;
    float crossfadeGain = 0.0f;
    float crossfadeStep = 0.0f;
    uint8_t ended = 0;
    float tune = 0.0f;
    const float* tuneBuffer = nullptr;
    double playPosition = 0.0;

    std::vector<Slice> script;
    size_t next = 0;
    bool endless = false;
    int findCalls = 0;
    std::vector<int32_t> advances;
    std::vector<float> tunes;
};

bool SameWindows(const ScriptedTable& a, const ScriptedTable& b)
{
    return a.mainOffset == b.mainOffset && SameBits(a.mainFraction, b.mainFraction) &&
           SameBits(a.mainRemaining, b.mainRemaining) && a.fadeOffset == b.fadeOffset &&
           SameBits(a.fadeFraction, b.fadeFraction) && SameBits(a.fadeRemaining, b.fadeRemaining) &&
           SameBits(a.crossfadeGain, b.crossfadeGain) && SameBits(a.crossfadeStep, b.crossfadeStep) &&
           a.ended == b.ended && a.playPosition == b.playPosition;
}

template <class Buffer>
class CrossfadeReaderTest : public ::testing::Test
{
protected:
    CrossfadeReaderTest() { channel->FillRandom(101); }

    float Frame(int32_t k) const { return channel->At(k); }

    PrivateHeapScope heap;
    std::unique_ptr<KernelTestChannel<Buffer>> channel = std::make_unique<KernelTestChannel<Buffer>>(1024);
};

using BufferTypes = ::testing::Types<SampleBuffer16, SampleBuffer24, SampleBufferFloat>;
TYPED_TEST_SUITE(CrossfadeReaderTest, BufferTypes);

TYPED_TEST(CrossfadeReaderTest, CountZeroChangesNothing)
{
    ScriptedTable table;
    table.mainOffset = 30;
    table.mainFraction = 0.5f;
    table.mainRemaining = 20.0f;
    table.fadeRemaining = 4.0f;
    table.crossfadeStep = 0.25f;
    const float tune = 0.75f;
    table.tuneBuffer = &tune;
    const ScriptedTable before = table;
    float out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    int32_t count = 0;
    ReadCrossfadeFixed(table, this->channel->buffer, out, 1.3f, count, false);
    EXPECT_TRUE(SameWindows(table, before));
    EXPECT_EQ(table.tune, 0.0f);
    EXPECT_TRUE(table.advances.empty());
    EXPECT_TRUE(SameBits(out[0], kSentinel));
}

// Below 1.0 of fade window the output is the main read alone and the gain stays.
TYPED_TEST(CrossfadeReaderTest, NoFadeBelowOneSample)
{
    ScriptedTable table;
    table.mainOffset = 10;
    table.mainFraction = 0.25f;
    table.mainRemaining = 100.0f;
    table.fadeOffset = 500;
    table.fadeRemaining = 0.99f;
    table.crossfadeGain = 0.4f;
    table.crossfadeStep = 0.1f;
    std::vector<float> out(50), expected(50);
    int32_t count = 50;
    ReadCrossfadeFixed(table, this->channel->buffer, out.data(), 0.75f, count, false);
    float p = 1.25f;
    int32_t left = 50;
    InterpolateCubicFixed(ForwardView(this->channel->buffer, 10), expected.data(), p, 0.75f, left, 101);
    for (int k = 0; k < 50; ++k)
        ASSERT_TRUE(SameBits(out[size_t(k)], expected[size_t(k)])) << k;
    EXPECT_EQ(count, 0);
    EXPECT_EQ(table.crossfadeGain, 0.4f);
    // 0.25 + 50 x 0.75 = 37.75 samples on: offset 47, fraction 0.75, 37 samples fewer left.
    EXPECT_EQ(table.mainOffset, 47);
    EXPECT_EQ(table.mainFraction, 0.75f);
    EXPECT_EQ(table.mainRemaining, 63.0f);
    EXPECT_EQ(table.advances, std::vector<int32_t>{50});
    EXPECT_EQ(table.findCalls, 0);
}

// The mix law at speed 1: the first output is the fading read alone, the gain rises by
// crossfadeStep per output to 1 where the fade window runs out, then the main read plays alone.
TYPED_TEST(CrossfadeReaderTest, FadeStartsOnTheFadingReadAndEndsOnTheMainRead)
{
    for (bool vector : {false, true}) {
        ScriptedTable table;
        table.mainOffset = 50;
        table.mainRemaining = 200.0f;
        table.fadeOffset = 10;
        table.fadeRemaining = 8.0f;
        table.crossfadeStep = 0.125f;
        std::vector<float> out(20, kSentinel);
        int32_t count = 20;
        ReadCrossfadeFixed(table, this->channel->buffer, out.data(), 1.0f, count, vector);
        EXPECT_TRUE(SameBits(out[0], this->Frame(10)));
        float g = 0.0f;
        for (int k = 0; k < 20; ++k) {
            const float main = this->Frame(50 + k);
            const float expected = k < 8 ? main * g + (1.0f - g) * this->Frame(10 + k) : main;
            ASSERT_TRUE(SameBits(out[size_t(k)], expected)) << k;
            if (k < 8)
                g = g + 0.125f;
        }
        EXPECT_EQ(table.crossfadeGain, 1.0f);
        EXPECT_EQ(table.fadeRemaining, 0.0f);
        EXPECT_EQ(table.fadeOffset, 18);
        EXPECT_EQ(table.mainOffset, 70);
        EXPECT_EQ(table.mainRemaining, 180.0f);
    }
}

// With a pitch buffer the gain moves by crossfadeStep x scale x pitch: the fade lasts the same
// source material, and the gain ends at 1 at any pitch.
TYPED_TEST(CrossfadeReaderTest, PitchBufferGainFollowsSourceAdvance)
{
    for (float bend : {0.5f, 2.0f}) {
        ScriptedTable table;
        table.mainOffset = 300;
        table.mainRemaining = 400.0f;
        table.fadeOffset = 100;
        table.fadeRemaining = 40.0f;
        table.crossfadeStep = 1.0f / 40.0f;
        const std::vector<float> pitch(200, bend);
        std::vector<float> out(200);
        int32_t count = 200;
        ReadCrossfade(table, this->channel->buffer, out.data(), pitch.data(), 1.0f, count, false);
        EXPECT_NEAR(table.crossfadeGain, 1.0f, 1e-5) << bend;
        EXPECT_LT(table.fadeRemaining, 1.0f);
        // The fade window is 40 source samples whatever the pitch.
        EXPECT_EQ(table.fadeOffset, 140);
    }
}

// The window fields carry the exact read positions: one block of 300 and blocks of 70 + 230
// give the same outputs and fields through a slice change, in both kernel forms.
TYPED_TEST(CrossfadeReaderTest, WindowsCarryAcrossBlocksWithoutSeam)
{
    ScriptedTable start;
    start.mainOffset = 40;
    start.mainFraction = 0.5f;
    start.mainRemaining = 120.0f;
    start.fadeOffset = 7;
    start.fadeFraction = 0.25f;
    start.fadeRemaining = 60.0f;
    start.crossfadeStep = 1.0f / 60.0f;
    start.script = {{600, 150.0f, 64.0f}, {200, 300.0f, 32.0f}};
    for (bool vector : {false, true}) {
        ScriptedTable whole = start, split = start;
        std::vector<float> a(300), b(300);
        int32_t count = 300;
        ReadCrossfadeFixed(whole, this->channel->buffer, a.data(), 0.75f, count, vector);
        count = 70;
        ReadCrossfadeFixed(split, this->channel->buffer, b.data(), 0.75f, count, vector);
        count = 230;
        ReadCrossfadeFixed(split, this->channel->buffer, b.data() + 70, 0.75f, count, vector);
        EXPECT_EQ(whole.findCalls, 1);
        EXPECT_TRUE(SameWindows(whole, split));
        for (int k = 0; k < 300; ++k)
            ASSERT_TRUE(SameBits(a[size_t(k)], b[size_t(k)])) << k;
        if (vector) {
            ScriptedTable generic = start;
            std::vector<float> c(300);
            count = 300;
            ReadCrossfadeFixed(generic, this->channel->buffer, c.data(), 0.75f, count, false);
            for (int k = 0; k < 300; ++k)
                ASSERT_TRUE(SameBits(a[size_t(k)], c[size_t(k)])) << k;
        }
    }
}

// The main window runs out inside the request: the play position moves by the outputs made,
// FindSlice starts the next slice, and the next pass writes right after the last output, first
// with the old read fading out. The tune is taken once per pass from the tune buffer.
TYPED_TEST(CrossfadeReaderTest, NextSliceStartsAfterTheLastOutput)
{
    ScriptedTable table;
    table.mainOffset = 20;
    table.mainRemaining = 10.0f;
    table.script = {{100, 50.0f, 5.0f}};
    std::vector<float> tunes(30);
    for (size_t k = 0; k < tunes.size(); ++k)
        tunes[k] = float(k);
    table.tuneBuffer = tunes.data();
    std::vector<float> out(30);
    int32_t count = 30;
    ReadCrossfadeFixed(table, this->channel->buffer, out.data(), 1.0f, count, true);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(table.advances, (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(table.tunes, (std::vector<float>{0.0f, 10.0f}));
    for (int k = 0; k < 10; ++k)
        EXPECT_TRUE(SameBits(out[size_t(k)], this->Frame(20 + k))) << k;
    // The old read goes on at frame 30 and fades out over 5 outputs.
    EXPECT_TRUE(SameBits(out[10], this->Frame(30)));
    float g = 0.0f;
    for (int k = 0; k < 20; ++k) {
        const float main = this->Frame(100 + k);
        const float expected = k < 5 ? main * g + (1.0f - g) * this->Frame(30 + k) : main;
        EXPECT_TRUE(SameBits(out[size_t(10 + k)], expected)) << k;
        if (k < 5)
            g = g + 0.2f;
    }
}

TYPED_TEST(CrossfadeReaderTest, EndOfSlicesFillsZerosAndEnds)
{
    ScriptedTable table;
    table.mainOffset = 20;
    table.mainRemaining = 10.0f;
    std::vector<float> out(30, kSentinel);
    int32_t count = 30;
    ReadCrossfadeFixed(table, this->channel->buffer, out.data(), 1.0f, count, false);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(table.ended, 1);
    EXPECT_TRUE(SameBits(out[9], this->Frame(29)));
    for (int k = 10; k < 30; ++k)
        EXPECT_EQ(out[size_t(k)], 0.0f) << k;
}

// A table that keeps answering slices that yield nothing would hold the audio thread for ever:
// the reader ends the slices instead.
TYPED_TEST(CrossfadeReaderTest, EmptySlicesEndInsteadOfSpinning)
{
    ScriptedTable table;
    table.mainOffset = 20;
    table.mainRemaining = 4.0f;
    table.script = {{50, 0.0f, 0.0f}};
    table.endless = true;
    std::vector<float> out(16, kSentinel);
    int32_t count = 16;
    ReadCrossfadeFixed(table, this->channel->buffer, out.data(), 1.0f, count, false);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(table.ended, 1);
    EXPECT_LE(table.findCalls, 2);
    EXPECT_TRUE(SameBits(out[3], this->Frame(23)));
    for (int k = 4; k < 16; ++k)
        EXPECT_EQ(out[size_t(k)], 0.0f) << k;
}

} // namespace
