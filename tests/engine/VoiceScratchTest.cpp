#include "engine/render/VoiceScratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/Voice.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::PrivateHeapScope;

class VoiceScratchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Allocate());
        for (int i = 0; i < VoiceScratch::kFrames; ++i)
            scratch.audio[0][i] = 1.0f;
    }

    // Mixes work buffer 0 into a fresh output through output k and returns the output.
    std::vector<float> Mix(int k, int32_t frames, bool secondOutput = true)
    {
        std::vector<float> left(VoiceScratch::kFrames, 0.0f);
        std::vector<float> right(VoiceScratch::kFrames, 0.0f);
        float* out[2] = {left.data(), secondOutput ? right.data() : nullptr};
        scratch.MixScaled(out, 0, k, voice, frames);
        return k == 0 ? left : right;
    }

    PrivateHeapScope heap;
    VoiceScratch scratch;
    Voice voice;
};

TEST_F(VoiceScratchTest, SevenAlignedRegionsAndTheSampleRate)
{
    float* regions[] = {scratch.audio[0],  scratch.audio[1],     scratch.pitchBuffer,
                        scratch.auxBuffer1, scratch.auxBuffer2,  scratch.scratchBuffer,
                        scratch.spareBuffer};
    EXPECT_EQ(reinterpret_cast<uintptr_t>(regions[0]) % 64, 0u);
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(regions[i] - regions[i - 1], VoiceScratch::kFrames) << i;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(scratch.WorkBuffer(i), regions[i]);
    EXPECT_EQ(scratch.WorkBuffer(6), nullptr);
    EXPECT_EQ(scratch.WorkBuffer(-1), nullptr);

    scratch.SetSampleRate(48000.0f);
    EXPECT_FLOAT_EQ(scratch.sampleRate, 48000.0f);
    EXPECT_FLOAT_EQ(scratch.msPerSample, 1000.0f / 48000.0f);
}

TEST_F(VoiceScratchTest, GainRampsFromReachedToTargetTimesBlockGain)
{
    struct Case
    {
        float reached, target, block;
        float first, last; // output at frames 0 and 3 of a 4-frame mix
    };
    const Case cases[] = {
        {0.5f, 0.5f, 1.0f, 0.5f, 0.5f},      // constant
        {0.5f, 0.5f, 0.5f, 0.25f, 0.25f},    // block gain scales
        {0.0f, 1.0f, 1.0f, 0.25f, 1.0f},     // ramp up lands on the target
        {1.0f, 0.0f, 2.0f, 1.5f, 0.0f},      // ramp down
        {5e-7f, 5e-7f, 1.0f, 0.0f, 0.0f},    // inaudible gains become 0
    };
    for (const Case& c : cases) {
        voice.startGainRight = c.reached;
        voice.gainRight = c.target;
        voice.blockGain[1] = c.block;
        const std::vector<float> out = Mix(1, 4);
        EXPECT_FLOAT_EQ(out[0], c.first) << c.reached << " -> " << c.target;
        EXPECT_FLOAT_EQ(out[3], c.last) << c.reached << " -> " << c.target;
        EXPECT_EQ(out[4], 0.0f);
        EXPECT_FLOAT_EQ(voice.startGainRight, c.target < 1e-6f ? 0.0f : c.target);
    }
    EXPECT_EQ(voice.releaseState, 0);
}

TEST_F(VoiceScratchTest, NullOutputScalesTheWorkBufferInPlace)
{
    voice.startGainLeft = voice.gainLeft = 0.5f;
    float* out[2] = {nullptr, nullptr};
    scratch.MixScaled(out, 0, 0, voice, 8);
    EXPECT_FLOAT_EQ(scratch.audio[0][0], 0.5f);
    EXPECT_FLOAT_EQ(scratch.audio[0][7], 0.5f);
    EXPECT_FLOAT_EQ(scratch.audio[0][8], 1.0f);
}

TEST_F(VoiceScratchTest, ZeroFramesChangeNothing)
{
    voice.startGainLeft = 0.0f;
    voice.gainLeft = 1.0f;
    voice.RequestRelease(0, 10.0f);
    const std::vector<float> out = Mix(0, 0);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(voice.startGainLeft, 0.0f);
    EXPECT_EQ(voice.releaseState, 1);
    EXPECT_EQ(voice.releaseFadeStep[0], -1.0f);
}

TEST_F(VoiceScratchTest, ReleaseMixesItsOffsetThenFadesOverTheFadeTime)
{
    scratch.SetSampleRate(1000.0f); // 10 ms = 10 frames
    voice.RequestRelease(100, 10.0f);
    std::vector<float> buffer(VoiceScratch::kFrames, 0.0f);
    float* out[2] = {buffer.data(), nullptr};
    scratch.MixScaled(out, 0, 0, voice, 200);

    for (int i = 0; i < 100; ++i)
        ASSERT_FLOAT_EQ(buffer[i], 1.0f) << i;
    EXPECT_FLOAT_EQ(voice.releaseFadeStep[0], 0.1f);
    for (int i = 100; i < 110; ++i) {
        EXPECT_LT(buffer[i], buffer[i - 1]) << i;
        EXPECT_GE(buffer[i], 0.0f) << i;
    }
    for (int i = 110; i < 200; ++i)
        ASSERT_EQ(buffer[i], 0.0f) << i;
    EXPECT_EQ(voice.releaseState, 2); // no second output: the left channel decides
    EXPECT_EQ(voice.startGainLeft, 0.0f);
}

TEST_F(VoiceScratchTest, FadeStepIsFixedAcrossBlocksAndTheOffsetCarriesOver)
{
    scratch.SetSampleRate(1000.0f);
    voice.RequestRelease(600, 1000.0f); // 600 frames, then a 1000-frame fade
    Mix(0, 512, false);
    EXPECT_EQ(voice.releaseOffset[0], 88);
    EXPECT_EQ(voice.releaseFadeStep[0], -1.0f);
    EXPECT_EQ(voice.releaseState, 1);

    Mix(0, 512, false);
    EXPECT_EQ(voice.releaseOffset[0], 0);
    EXPECT_FLOAT_EQ(voice.releaseFadeStep[0], 0.001f);
    EXPECT_NEAR(voice.startGainLeft, 1.0f - 424 * 0.001f, 1e-4);

    voice.startGainLeft = 0.5f; // the step stays what it was when the fade began
    Mix(0, 100, false);
    EXPECT_NEAR(voice.startGainLeft, 0.4f, 1e-4);
    EXPECT_EQ(voice.releaseState, 1);
}

TEST_F(VoiceScratchTest, FadeLastsAtLeastTwoFramesAndWaitsForBothUsedOutputs)
{
    voice.RequestRelease(0, 0.0f);
    voice.gainRight = voice.startGainRight = 0.5f;
    std::vector<float> left = Mix(0, 4);
    EXPECT_FLOAT_EQ(left[0], 0.5f); // half way down a 2-frame fade
    EXPECT_EQ(left[1], 0.0f);
    EXPECT_EQ(voice.releaseState, 1); // the right output still sounds

    std::vector<float> right = Mix(1, 4);
    EXPECT_FLOAT_EQ(right[0], 0.25f);
    EXPECT_EQ(right[1], 0.0f);
    EXPECT_EQ(voice.releaseState, 2);
}

} // namespace

namespace {

// The pair mix gives the two single mixes' outputs, gains and states bit for bit: steady gains
// (the one-pass path), ramps, a release under way, one source for both outputs, both outputs
// one buffer, a missing output and counts off the groups of eight or past the block.
TEST(VoiceScratchPair, EqualsTwoSingleMixes)
{
    PrivateHeapScope heap;
    struct Case
    {
        const char* name;
        int source1;
        float reachedLeft, reachedRight, targetLeft, targetRight;
        uint8_t releaseState;
        int32_t releaseOffset;
        bool sameOutput;
        bool secondOutput;
        int32_t frames;
    };
    const Case cases[] = {
        {"steady, mono source", 0, 0.7f, 0.3f, 0.7f, 0.3f, 0, 0, false, true, 512},
        {"steady, stereo source, 13 frames", 1, 0.7f, 0.3f, 0.7f, 0.3f, 0, 0, false, true, 13},
        {"steady, one output buffer", 1, 0.5f, 0.25f, 0.5f, 0.25f, 0, 0, true, true, 100},
        {"steady, below the silent gain", 0, 1e-7f, 0.9f, 1e-7f, 0.9f, 0, 0, false, true, 64},
        {"steady, past the block", 1, 0.6f, 0.6f, 0.6f, 0.6f, 0, 0, false, true, 700},
        {"left ramps", 0, 0.2f, 0.3f, 0.8f, 0.3f, 0, 0, false, true, 512},
        {"right ramps", 1, 0.2f, 0.3f, 0.2f, 0.9f, 0, 0, false, true, 37},
        {"release under way", 1, 0.5f, 0.5f, 0.5f, 0.5f, 1, 100, false, true, 512},
        {"one output", 0, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, false, false, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> outputs[2][2];
        Voice voices[2];
        for (int way = 0; way < 2; ++way) {
            VoiceScratch scratch;
            ASSERT_TRUE(scratch.Allocate());
            for (int i = 0; i < VoiceScratch::kFrames; ++i) {
                scratch.audio[0][i] = std::sin(0.01f * float(i)) * 0.9f;
                scratch.audio[1][i] = std::cos(0.013f * float(i)) * 0.7f;
            }
            Voice& voice = voices[way];
            voice.startGainLeft = c.reachedLeft;
            voice.startGainRight = c.reachedRight;
            voice.gainLeft = c.targetLeft;
            voice.gainRight = c.targetRight;
            voice.blockGain[0] = 0.8f;
            voice.blockGain[1] = 1.1f;
            voice.releaseState = c.releaseState;
            voice.releaseOffset[0] = voice.releaseOffset[1] = c.releaseOffset;
            voice.releaseFadeMs = 2.0f;
            outputs[way][0].assign(VoiceScratch::kFrames, 0.25f);
            outputs[way][1].assign(VoiceScratch::kFrames, -0.125f);
            float* second = c.sameOutput ? outputs[way][0].data() : outputs[way][1].data();
            float* out[2] = {outputs[way][0].data(), c.secondOutput ? second : nullptr};
            if (way == 0) {
                scratch.MixScaled(out, 0, 0, voice, c.frames);
                scratch.MixScaled(out, c.source1, 1, voice, c.frames);
            } else {
                scratch.MixScaledPair(out, 0, c.source1, voice, c.frames);
            }
        }
        for (int k = 0; k < 2; ++k)
            for (size_t i = 0; i < outputs[0][k].size(); ++i)
                ASSERT_EQ(std::memcmp(&outputs[0][k][i], &outputs[1][k][i], sizeof(float)), 0)
                    << "output " << k << " frame " << i;
        EXPECT_EQ(std::memcmp(&voices[0].startGainLeft, &voices[1].startGainLeft, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&voices[0].startGainRight, &voices[1].startGainRight, sizeof(float)), 0);
        EXPECT_EQ(voices[0].releaseState, voices[1].releaseState);
        EXPECT_EQ(voices[0].releaseOffset[0], voices[1].releaseOffset[0]);
        EXPECT_EQ(voices[0].releaseOffset[1], voices[1].releaseOffset[1]);
    }
}

} // namespace
