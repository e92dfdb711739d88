// The beat-slice path of the tempo_grain2 mode through the whole tree: the three formats render
// the same floats, an empty grain ends the slices instead of spinning, a loop wrap counts the
// voice's loop down once per sub-block, a table that has ended ends the voice, and speeds out of
// range keep the play position finite.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/TSliceTable.h"
#include "engine/core/Voice.h"
#include "engine/render/SampleRenderer.h"
#include "engine/render/VoiceScratch.h"
#include "model/SliceList.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/render/RenderTestSamples.h"

extern uint8_t sseEnabled;

namespace notara::test {
namespace {

constexpr int32_t kFrames = 20000;

void FillTransients(SliceList& list, const std::vector<int32_t>& positions,
                    const std::vector<float>& values, int32_t length)
{
    ASSERT_TRUE(list.Resize(int32_t(positions.size()), length));
    for (std::size_t i = 0; i < positions.size(); ++i) {
        list.SetPosition(int32_t(i), positions[i]);
        list.SetValue(int32_t(i), i < values.size() ? values[i] : 0.0f);
    }
}

struct BeatSliceSetup
{
    float speed = 1.0f;
    float pitch = 1.0f;
    std::vector<int32_t> boundaries = {0, 1500, 4100, 6000, 9000, 12500, 16000};
    std::vector<float> values = {0.9f, 0.2f, 0.8f, 0.1f, 0.95f, 0.3f, 0.5f};
    int32_t blocks = 24;
    int32_t block = 512;
};

// Renders the blocks of a fresh tempo_grain2 voice into both outputs; the voice's state last.
std::vector<float> RenderBeatSlices(int32_t format, int channels, const BeatSliceSetup& setup,
                                    Voice* keep = nullptr)
{
    std::vector<std::vector<int16_t>> values;
    for (int c = 0; c < channels; ++c)
        values.push_back(TestSignal(kFrames, 9, c));
    SampleData sample;
    EXPECT_TRUE(FillTestSample(sample, format, values));
    LoopRecord loops[kLoopTableSize];
    Voice voice;
    TestVoiceSetup voiceSetup;
    voiceSetup.pitch = setup.pitch;
    StartTestVoice(voice, sample, loops, voiceSetup);
    SliceList list;
    FillTransients(list, setup.boundaries, setup.values, kFrames);
    TSliceTable table;
    table.SetupFromGroup(setup.speed);
    table.SetSliceSource(&list);
    table.Reset();
    table.SetStartPosition(0.0);
    voice.playbackObject = &table;
    VoiceScratch scratch;
    EXPECT_TRUE(scratch.Allocate());

    std::vector<float> all;
    std::vector<float> left(512), right(512);
    for (int b = 0; b < setup.blocks; ++b) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = {left.data(), right.data()};
        SampleRenderer(scratch, out, voice, setup.block);
        all.insert(all.end(), left.begin(), left.begin() + setup.block);
        all.insert(all.end(), right.begin(), right.begin() + setup.block);
    }
    all.push_back(float(voice.position));
    all.push_back(float(voice.releaseState));
    all.push_back(float(table.playPosition));
    if (keep != nullptr)
        keep->releaseState = voice.releaseState;
    voice.playbackObject = nullptr;
    return all;
}

TEST(BeatSliceRender, FormatsRenderTheSameFloatsAtEveryStepKind)
{
    PrivateHeapScope heap;
    for (bool vector : {false, true}) {
        const uint8_t savedSse = sseEnabled;
        sseEnabled = vector ? 1 : 0;
        for (float speed : {0.5f, 1.0f, 2.0f}) {
            for (float pitch : {1.0f, 0.7937f, 1.5f}) {
                for (int channels : {1, 2}) {
                    SCOPED_TRACE(testing::Message() << "speed " << speed << " pitch " << pitch
                                                    << " channels " << channels << " vector " << vector);
                    BeatSliceSetup setup;
                    setup.speed = speed;
                    setup.pitch = pitch;
                    setup.block = speed == 1.0f ? 33 : 512;
                    const std::vector<float> base = RenderBeatSlices(kSampleFormat16, channels, setup);
                    EXPECT_EQ(RenderBeatSlices(kSampleFormat24, channels, setup), base);
                    EXPECT_EQ(RenderBeatSlices(kSampleFormatFloat, channels, setup), base);
                    float peak = 0.0f;
                    for (std::size_t i = 0; i + 3 < base.size(); ++i)
                        peak = std::max(peak, std::fabs(base[i]));
                    EXPECT_GT(peak, 0.1f);
                }
            }
        }
        sseEnabled = savedSse;
    }
}

// A repeated boundary ahead of the play position makes the nearest grain one of no frames: the
// slices end (zeros, the voice then ends) instead of picking that grain for ever.
TEST(BeatSliceRender, EmptyGrainEndsTheSlices)
{
    PrivateHeapScope heap;
    for (int32_t format : {kSampleFormat16, kSampleFormat24, kSampleFormatFloat}) {
        for (float pitch : {1.0f, 1.3f}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " pitch " << pitch);
            BeatSliceSetup setup;
            setup.boundaries = {100, 100, 9000};
            setup.values = {0.1f, 0.1f, 0.1f};
            setup.blocks = 3;
            Voice result;
            const std::vector<float> out = RenderBeatSlices(format, 1, setup, &result);
            EXPECT_EQ(result.releaseState, 2);
            for (int32_t i = 0; i < 512; ++i)
                ASSERT_EQ(out[std::size_t(i)], 0.0f) << i;
        }
    }
}

TEST(BeatSliceRender, EndedTableEndsTheVoiceAndSpeedsStayFinite)
{
    PrivateHeapScope heap;
    SampleData sample;
    ASSERT_TRUE(FillTestSample(sample, kSampleFormatFloat, {TestSignal(kFrames, 4, 0)}));
    LoopRecord loops[kLoopTableSize];
    SliceList list;
    FillTransients(list, {0, 3000, 9000, 15000}, {0.1f, 0.1f, 0.1f, 0.1f}, kFrames);
    VoiceScratch scratch;
    ASSERT_TRUE(scratch.Allocate());

    {   // An ended table: the voice ends and nothing is written.
        Voice voice;
        StartTestVoice(voice, sample, loops, TestVoiceSetup{});
        TSliceTable table;
        table.SetSliceSource(&list);
        table.SetStartPosition(0.0);
        table.ended = 1;
        voice.playbackObject = &table;
        std::vector<float> left(512, 4.0f);
        float* out[2] = {left.data(), nullptr};
        SampleRenderer(scratch, out, voice, 512);
        EXPECT_EQ(voice.releaseState, 2);
        EXPECT_EQ(left[0], 4.0f);
    }
    // A tune of 1e30 or NaN: the speed factor stays finite and the table ends at its end.
    for (float tune : {1e30f, std::nanf("")}) {
        SCOPED_TRACE(tune);
        Voice voice;
        StartTestVoice(voice, sample, loops, TestVoiceSetup{});
        TSliceTable table;
        table.SetSliceSource(&list);
        table.SetStartPosition(0.0);
        table.tune = tune;
        EXPECT_TRUE(std::isfinite(table.SpeedFactor()));
        voice.playbackObject = &table;
        std::vector<float> left(512, 0.0f);
        float* out[2] = {left.data(), nullptr};
        for (int b = 0; b < 80 && voice.releaseState != 2; ++b)
            SampleRenderer(scratch, out, voice, 512);
        EXPECT_TRUE(std::isfinite(table.playPosition));
        EXPECT_EQ(voice.releaseState, 2);
    }
}

// A wrap of the table at the voice's loop end counts the voice's loop down once per sub-block.
TEST(BeatSliceRender, LoopWrapCountsTheVoiceLoopOncePerSubBlock)
{
    PrivateHeapScope heap;
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        std::vector<std::vector<int16_t>> values;
        for (int c = 0; c < channels; ++c)
            values.push_back(TestSignal(kFrames, 2, c));
        SampleData sample;
        ASSERT_TRUE(FillTestSample(sample, kSampleFormatFloat, values));
        LoopRecord loops[kLoopTableSize];
        Voice voice;
        TestVoiceSetup setup;
        setup.loop = true; // slot 0: 1000 .. 3000
        StartTestVoice(voice, sample, loops, setup);
        voice.loopCount = 2;
        SliceList list;
        FillTransients(list, {0, 1000, 1500, 2000, 2500, 3000, 9000}, {}, kFrames);
        TSliceTable table;
        table.SetSliceSource(&list);
        table.SetStartPosition(0.0);
        voice.playbackObject = &table;
        VoiceScratch scratch;
        ASSERT_TRUE(scratch.Allocate());
        std::vector<float> left(512), right(512);
        float* out[2] = {left.data(), right.data()};
        int wraps = 0;
        for (int b = 0; b < 12 && voice.releaseState != 2; ++b) {
            const int32_t countBefore = voice.loopCount;
            const bool looping = voice.loopSlot == 0;
            SampleRenderer(scratch, out, voice, 512);
            if (table.wrapped != 0)
                ++wraps;
            if (table.wrapped != 0 && countBefore > 1) {
                EXPECT_EQ(voice.loopCount, countBefore - 1);
            }
            EXPECT_EQ(table.loopStart, looping ? 1000 : -1);
            EXPECT_EQ(table.loopEnd, looping ? 3000 : -1);
        }
        EXPECT_GE(wraps, 2);
        // The second wrap used the loop up: the voice moved on to its next slot.
        EXPECT_NE(voice.loopSlot, 0);
    }
}

} // namespace
} // namespace notara::test
