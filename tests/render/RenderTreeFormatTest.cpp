// The three formats through the whole tree: a 16-bit sample, a 24-bit sample holding the same
// values x 256 and a float sample holding them / 32768 render identical floats.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/core/Voice.h"
#include "engine/render/SampleRenderer.h"
#include "engine/render/VoiceScratch.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/render/RenderTestSamples.h"

namespace notara::test {
namespace {

constexpr int32_t kFrames = 20000;
constexpr int kBlocks = 12;

// Renders kBlocks blocks of `block` frames of a fresh voice; both outputs, block after block.
std::vector<float> RenderAll(int32_t format, int channels, const TestVoiceSetup& setup,
                             int32_t block)
{
    std::vector<std::vector<int16_t>> values;
    for (int c = 0; c < channels; ++c)
        values.push_back(TestSignal(kFrames, 7, c));
    SampleData sample;
    EXPECT_TRUE(FillTestSample(sample, format, values));
    LoopRecord loops[kLoopTableSize];
    Voice voice;
    StartTestVoice(voice, sample, loops, setup);
    VoiceScratch scratch;
    EXPECT_TRUE(scratch.Allocate());

    std::vector<float> all;
    std::array<float, 512> left{};
    std::array<float, 512> right{};
    for (int b = 0; b < kBlocks; ++b) {
        left.fill(0.0f);
        right.fill(0.0f);
        float* out[2] = {left.data(), right.data()};
        SampleRenderer(scratch, out, voice, block);
        all.insert(all.end(), left.begin(), left.begin() + block);
        all.insert(all.end(), right.begin(), right.begin() + block);
    }
    all.push_back(float(voice.position));
    all.push_back(voice.fraction);
    all.push_back(float(voice.releaseState));
    return all;
}

TEST(RenderTreeFormat, IntegerAndFloatSamplesOfTheSameValuesRenderTheSameFloats)
{
    PrivateHeapScope heap;
    const TestVoiceSetup setups[] = {
        {1.0f, 1, false, 0, 0},   {0.7937f, 1, false, 0, 0}, {1.4983f, 1, false, 0, 0},
        {3.0f, 1, false, 0, 0},   {1.0f, -1, false, 0, 0},   {0.5f, -1, false, 0, 0},
        {1.0f, 1, true, 0, 0},    {1.3f, 1, true, 256, 0},   {0.9f, 1, true, 0, 1},
    };
    for (const TestVoiceSetup& setup : setups) {
        for (int channels : {1, 2}) {
            for (int32_t block : {512, 33}) {
                SCOPED_TRACE(testing::Message() << "pitch " << setup.pitch << " dir "
                                                << setup.direction << " loop " << setup.loop
                                                << " xfade " << setup.crossfade << " channels "
                                                << channels << " block " << block);
                const std::vector<float> base = RenderAll(kSampleFormat16, channels, setup, block);
                EXPECT_EQ(RenderAll(kSampleFormat24, channels, setup, block), base);
                EXPECT_EQ(RenderAll(kSampleFormatFloat, channels, setup, block), base);
                // The voice sounded at all.
                float peak = 0.0f;
                for (std::size_t i = 0; i + 3 < base.size(); ++i)
                    peak = std::max(peak, std::fabs(base[i]));
                EXPECT_GT(peak, 0.1f);
            }
        }
    }
}

} // namespace
} // namespace notara::test
