// Per-frame pitch factors far beyond any tuning (a strong envelope's series, a product that
// overflowed, not a number, below zero) through SampleRenderer, over the sample formats, channel
// counts, loops, directions and the sampler, slice and beat-slice paths: every read stays inside
// the sample (the sanitizers check the reads) and every output is a finite value of its range.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/SliceCursor.h"
#include "engine/core/TSliceTable.h"
#include "engine/core/Voice.h"
#include "engine/render/RenderTree.h"
#include "engine/render/ResampleLoop.h"
#include "engine/render/SampleRenderer.h"
#include "engine/render/VoiceScratch.h"
#include "model/SliceList.h"
#include "modulation/core/Modulator.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/render/RenderTestSamples.h"

namespace notara::test {
namespace {

// A per-frame pitch modulator that writes one factor, whatever it is asked.
class FactorModulator : public Modulator
{
public:
    void SetIntensity(float amount, bool) override { intensity = amount; }
    void Trigger() override {}
    void Release(uint32_t) override {}
    void SetControlStep(int) override {}
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    void CopyStateFrom(const Modulator&) override {}
    void ModulateMono(float*, int) override {}
    void ModulateStereo(StereoBuffers*, int) override {}
    void CombineUnipolar(float*, int, int, bool) override {}
    void AddToControl(float*, int, int, bool) override {}
    void MultiplyControl(float* control, int count, bool first) override
    {
        for (int i = 0; i < count; ++i)
            control[i] = first ? factor : control[i] * factor;
    }
    float CurrentValue() const override { return 0.0f; }
    Modulator* CloneInto(void*) const override { return nullptr; }

    float factor = 1.0f;
};

bool FillSignalSample(SampleData& sample, int32_t format, int channels, int32_t frames)
{
    std::vector<std::vector<int16_t>> values;
    for (int c = 0; c < channels; ++c)
        values.push_back(TestSignal(frames, 5, c));
    return FillTestSample(sample, format, values);
}

TEST(StrongPitchRender, EveryReaderHoldsItsStepInsideTheSample)
{
    constexpr int32_t kFrames = 8000;
    const float kInf = std::numeric_limits<float>::infinity();
    // 6,600 is what an envelope of intensity 17 multiplies in at its peak; two such
    // modulators and a tuned voice reach the rest.
    const float factors[] = {6600.0f, 4.0e7f, 1.0e30f, kInf, std::nanf(""), -3.0f};
    const TestVoiceSetup setups[] = {{1.0f, 1, false, 0, 0}, {1.4983f, -1, false, 0, 0},
                                     {1.0f, 1, true, 256, 0}, {2.0f, 1, true, 0, 1}, {1.0e9f, 1, true, 0, 0}};
    PrivateHeapScope heap;
    VoiceScratch scratch;
    ASSERT_TRUE(scratch.Allocate());
    SliceList slices;
    ASSERT_TRUE(slices.Resize(5, kFrames));
    const int32_t boundaries[] = {0, 900, 2600, 3000, 7000};
    for (int i = 0; i < 5; ++i)
        slices.SetPosition(i, boundaries[i]);
    std::array<float, 512> left{};
    std::array<float, 512> right{};

    for (int32_t format : {kSampleFormat16, kSampleFormat24, kSampleFormatFloat}) {
        for (int channels : {1, 2}) {
            SampleData sample;
            ASSERT_TRUE(FillSignalSample(sample, format, channels, kFrames));
            for (const TestVoiceSetup& setup : setups) {
                for (int mode : {0, 1, 2}) { // sampler, slice cursor, slice table
                    for (float factor : factors) {
                        SCOPED_TRACE(testing::Message() << "format " << format << ", " << channels << " ch, pitch "
                                                        << setup.pitch << ", mode " << mode << ", factor " << factor);
                        FactorModulator pitch;
                        pitch.factor = factor;
                        LoopRecord loops[kLoopTableSize];
                        Voice voice;
                        StartTestVoice(voice, sample, loops, setup);
                        SliceCursor cursor;
                        TSliceTable table;
                        AttachTestPlayback(voice, mode, cursor, table, slices);
                        voice.modulators[0] = &pitch;
                        voice.modulatorTargets[0].count = 1;
                        voice.modulatorTargets[0].entries[0].destination = RenderTree::kDestPitch;
                        voice.modulatorTargets[0].entries[0].amount = 1.0f;
                        voice.modulatorCount = 1;
                        float* out[2] = {left.data(), right.data()};
                        for (int32_t block : {512, 100, 7, 512, 333}) {
                            left.fill(0.0f);
                            right.fill(0.0f);
                            SampleRenderer(scratch, out, voice, block);
                            for (int32_t k = 0; k < block; ++k) {
                                ASSERT_TRUE(std::isfinite(left[size_t(k)]) && std::fabs(left[size_t(k)]) <= 4.0f)
                                    << "frame " << k << ": " << left[size_t(k)];
                                ASSERT_TRUE(std::isfinite(right[size_t(k)]) && std::fabs(right[size_t(k)]) <= 4.0f)
                                    << "frame " << k << ": " << right[size_t(k)];
                            }
                            if (voice.releaseState == 2)
                                break;
                        }
                    }
                }
            }
        }
    }
}

// The held factors: within [0, bound], the bound for not a number and everything above it, and
// step x bound within the most a read moves per frame, down to tiny steps.
TEST(StrongPitchRender, PitchFactorsAreHeldSoThatEachStepStaysBounded)
{
    const float kInf = std::numeric_limits<float>::infinity();
    for (float step : {1.0f, 0.37f, 3.0f, 65536.0f, 1e-30f, 0.0f}) {
        SCOPED_TRACE(step);
        std::vector<float> factors = {0.5f, 1.0f, 7000.0f, 1e9f, kInf, std::nanf(""), -kInf, -2.0f, 0.0f};
        BoundPitchFactors(factors.data(), int32_t(factors.size()), step);
        const float bound = PitchFactorBound(step);
        for (size_t k = 0; k < factors.size(); ++k) {
            EXPECT_GE(factors[k], 0.0f) << k;
            EXPECT_LE(factors[k], bound) << k;
            EXPECT_TRUE(std::isfinite(step * factors[k])) << k;
            EXPECT_LE(step * factors[k], kMaxReadStep * 1.0001f) << k;
        }
        if (step > 0.0f) {
            EXPECT_EQ(factors[0], 0.5f);
        }
        EXPECT_EQ(factors[7], 0.0f);
    }
}

} // namespace
} // namespace notara::test
