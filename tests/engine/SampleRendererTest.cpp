#include "engine/render/SampleRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Voice.h"
#include "engine/render/VoiceScratch.h"
#include "model/LoopRecord.h"
#include "samples/SampleData.h"
#include "tests/common/AllocationAudit.h"
#include "tests/common/PrivateHeapScope.h"

// Levels are checked with constant (DC) samples and pitch by frequency, so that these tests hold
// for any correct renderer behind the same entry, not only for the float stand-in.

namespace {

using notara::test::PrivateHeapScope;

constexpr int kBlock = 512;
constexpr double kRate = 44100.0;

std::unique_ptr<SampleData> MakeSample(int32_t frames, int channels,
                                       const std::function<float(int, int32_t)>& value)
{
    auto sample = std::make_unique<SampleData>();
    for (int c = 0; c < channels; ++c) {
        EXPECT_TRUE(sample->buffersFloat[c].Allocate(frames));
        float* data = reinterpret_cast<float*>(sample->buffersFloat[c].DataStart());
        for (int32_t i = 0; i < frames; ++i)
            data[i] = value(c, i);
    }
    sample->formatCode = kSampleFormatFloat;
    sample->channels = channels;
    sample->frames = frames;
    sample->fileRate = int32_t(kRate);
    sample->outputRate = int32_t(kRate);
    return sample;
}

bool Near(float actual, float expected)
{
    return std::fabs(actual - expected) <= 1e-5f * std::fabs(expected) + 1e-7f;
}

class SampleRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Allocate());
        scratch.SetSampleRate(float(kRate));
        for (LoopRecord& loop : loops)
            loop = LoopRecord{};
        voice.loopTable = loops;
    }

    void Play(SampleData& sample, int32_t position = 64)
    {
        voice.sample = &sample;
        voice.position = position;
        voice.startBound = 0;
        voice.endBound = 0;
    }

    // Renders blocks into fresh outputs (right null for a mono output) and appends them.
    void Render(int blocks, bool stereoOutput = true, int32_t frames = kBlock)
    {
        for (int b = 0; b < blocks; ++b) {
            std::vector<float> l(frames, 0.0f);
            std::vector<float> r(frames, 0.0f);
            float* out[2] = {l.data(), stereoOutput ? r.data() : nullptr};
            SampleRenderer(scratch, out, voice, frames);
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
        }
    }

    PrivateHeapScope heap;
    VoiceScratch scratch;
    Voice voice;
    LoopRecord loops[kLoopTableSize];
    std::vector<float> left;
    std::vector<float> right;
};

TEST_F(SampleRendererTest, DcLevelsFollowTheGainsAndTheOutputRouting)
{
    const auto mono = MakeSample(20000, 1, [](int, int32_t) { return 0.5f; });
    const auto stereo = MakeSample(20000, 2, [](int c, int32_t) { return c == 0 ? 0.5f : -0.25f; });
    struct Case
    {
        SampleData* sample;
        bool stereoOutput;
        float gainLeft, gainRight;
        int direction;
        float expectLeft, expectRight;
    };
    const Case cases[] = {
        {mono.get(), true, 0.5f, 1.0f, 1, 0.25f, 0.5f},  // a mono sample feeds both outputs
        {stereo.get(), true, 1.0f, 2.0f, 1, 0.5f, -0.5f},
        {mono.get(), false, 0.8f, 1.0f, 1, 0.4f, 0.0f},  // mono output: the right stays silent
        {mono.get(), true, 1.0f, 1.0f, -1, 0.5f, 0.5f},  // reverse
    };
    for (const Case& c : cases) {
        voice.startGainLeft = voice.gainLeft = c.gainLeft;
        voice.startGainRight = voice.gainRight = c.gainRight;
        voice.direction = c.direction;
        voice.releaseState = 0;
        Play(*c.sample, 1000);
        left.clear();
        right.clear();
        Render(4, c.stereoOutput);
        for (int i = 0; i < 4 * kBlock; ++i) {
            ASSERT_TRUE(Near(left[i], c.expectLeft)) << i << ": " << left[i];
            ASSERT_TRUE(Near(right[i], c.expectRight)) << i << ": " << right[i];
        }
        EXPECT_EQ(voice.releaseState, 0);
    }
}

TEST_F(SampleRendererTest, StartOffsetDelaysTheVoiceAcrossBlocks)
{
    const auto dc = MakeSample(20000, 1, [](int, int32_t) { return 0.5f; });
    Play(*dc);
    voice.startOffset = 600;
    Render(1);
    EXPECT_EQ(voice.startOffset, 88);
    Render(1);
    EXPECT_EQ(voice.startOffset, 0);
    for (int i = 0; i < kBlock + 88; ++i)
        ASSERT_EQ(left[i], 0.0f) << i;
    for (int i = kBlock + 88; i < 2 * kBlock; ++i)
        ASSERT_TRUE(Near(left[i], 0.5f)) << i;

    // An offset equal to the block starts at its end: nothing sounds, the next block plays.
    left.clear();
    voice.startOffset = kBlock;
    Render(1);
    EXPECT_EQ(voice.startOffset, 0);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ(left[i], 0.0f) << i;
}

TEST_F(SampleRendererTest, PlayEndFinishesTheVoice)
{
    const auto dc = MakeSample(1000, 1, [](int, int32_t) { return 0.5f; });
    Play(*dc, 64); // 936 frames to play
    Render(1);
    EXPECT_EQ(voice.releaseState, 0);
    Render(1);
    EXPECT_EQ(voice.releaseState, 2);
    for (int i = 0; i < 930; ++i)
        ASSERT_TRUE(Near(left[i], 0.5f)) << i;
    for (int i = 940; i < 2 * kBlock; ++i)
        ASSERT_EQ(left[i], 0.0f) << i;

    // The end bound shortens the play.
    left.clear();
    voice.releaseState = 0;
    Play(*dc, 64);
    voice.endBound = -500;
    Render(1);
    EXPECT_EQ(voice.releaseState, 2);
    for (int i = 440; i < kBlock; ++i)
        ASSERT_EQ(left[i], 0.0f) << i;
}

TEST_F(SampleRendererTest, SustainingLoopsHoldUntilTheirExit)
{
    const auto dc = MakeSample(1000, 1, [](int, int32_t) { return 0.5f; });
    const struct
    {
        int8_t mode;
        uint8_t loopExit;
        bool ends;
    } cases[] = {{3, 0, false}, {4, 0, false}, {4, 1, true}, {1, 0, true}};
    for (const auto& c : cases) {
        loops[0].mode = c.mode;
        loops[0].start = 100;
        loops[0].length = 200;
        voice.loopSlot = 0;
        voice.loopStart = 100;
        voice.loopLength = 200;
        voice.loopExit = c.loopExit;
        voice.releaseState = 0;
        Play(*dc, 0);
        left.clear();
        Render(8);
        EXPECT_EQ(voice.releaseState, c.ends ? 2 : 0) << int(c.mode) << int(c.loopExit);
        if (!c.ends) {
            EXPECT_GE(voice.position, 100);
            EXPECT_LT(voice.position, 300);
            for (int i = 0; i < 8 * kBlock; ++i)
                ASSERT_TRUE(Near(left[i], 0.5f)) << i;
        }
    }
}

TEST_F(SampleRendererTest, PitchFollowsTheProductOfTheFactors)
{
    // A 440 Hz sine; the factors of key 81 against root 69 (2.0), a tune of 0.75 and a sample
    // pitch ratio of 1.5 give 440 x 2 x 0.75 x 1.5 = 990 Hz.
    const auto sine = MakeSample(44100 * 2, 1, [](int, int32_t i) {
        return float(std::sin(2.0 * M_PI * 440.0 * double(i) / kRate));
    });
    const struct
    {
        float pitchRatio, tune;
        double sampleRatio, hz;
    } cases[] = {{1.0f, 1.0f, 1.0, 440.0}, {2.0f, 1.0f, 1.0, 880.0}, {2.0f, 0.75f, 1.5, 990.0}};
    for (const auto& c : cases) {
        sine->pitchRatio = c.sampleRatio;
        voice.pitchRatio = c.pitchRatio;
        voice.tune = c.tune;
        voice.releaseState = 0;
        voice.fraction = 0.0f;
        Play(*sine, 0);
        left.clear();
        Render(16);

        // Rising zero crossings, placed between frames by linear interpolation.
        std::vector<double> crossings;
        for (size_t i = 1; i < left.size(); ++i) {
            if (left[i - 1] < 0.0f && left[i] >= 0.0f)
                crossings.push_back(double(i - 1) + double(left[i - 1]) / double(left[i - 1] - left[i]));
        }
        ASSERT_GE(crossings.size(), 10u);
        const double hz = double(crossings.size() - 1) * kRate / (crossings.back() - crossings.front());
        EXPECT_NEAR(hz, c.hz, c.hz * 0.01) << c.pitchRatio << " " << c.tune;
    }
}

TEST_F(SampleRendererTest, ReleaseFadesWithinTheFadeTime)
{
    const auto dc = MakeSample(44100, 1, [](int, int32_t) { return 0.5f; });
    Play(*dc);
    voice.RequestRelease(100, 10.0f); // 441 frames of fade
    Render(2);
    EXPECT_EQ(voice.releaseState, 2);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(Near(left[i], 0.5f)) << i;
    for (int i = 100 + 442; i < 2 * kBlock; ++i)
        ASSERT_EQ(left[i], 0.0f) << i;
}

TEST_F(SampleRendererTest, RenderingAllocatesNothing)
{
    const auto dc = MakeSample(44100, 2, [](int, int32_t) { return 0.5f; });
    Play(*dc);
    loops[0].mode = 3;
    voice.loopSlot = 0;
    voice.loopStart = 100;
    voice.loopLength = 1000;
    std::vector<float> l(kBlock, 0.0f);
    std::vector<float> r(kBlock, 0.0f);
    float* out[2] = {l.data(), r.data()};
    notara::test::AllocationAuditScope audit;
    for (int b = 0; b < 8; ++b)
        SampleRenderer(scratch, out, voice, kBlock);
    voice.RequestRelease(10, 10.0f);
    SampleRenderer(scratch, out, voice, kBlock);
    EXPECT_EQ(audit.Stop(), 0);
}

} // namespace
