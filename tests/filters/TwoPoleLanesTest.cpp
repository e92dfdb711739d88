// The two-pole recursions of many channels side by side give each channel the bits that its own
// filter's Process gives it: coefficient updates at each filter's own control frames, glides,
// runs of every length, histories at the end of each channel's run, tiny values where the
// recursion's addend counts, and values that are not finite.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "filters/Filters.h"
#include "filters/TwoPoleLanes.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/filters/FilterTestSupport.h"

namespace {

class TwoPoleLanesTest : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
};

constexpr size_t kObjectBytes = std::max(sizeof(Lp2PoleFilter), sizeof(Hp2PoleFilter));

// One voice's filter as a case sets it up: the reference copy runs Process, the lane copy its
// plan and the lanes.
struct Case
{
    alignas(16) unsigned char referencePlace[kObjectBytes];
    alignas(16) unsigned char lanePlace[kObjectBytes];
    TwoPoleFilter* reference = nullptr;
    TwoPoleFilter* lane = nullptr;
    bool stereo = false;
    int32_t frames = 0;
    std::vector<float> left, right, referenceLeft, referenceRight;
    std::vector<float> cutoffMod, resonanceMod;
    int32_t starts[kTwoPoleMaxSpans] = {};
    BiquadCoefficients coefficients[kTwoPoleMaxSpans];
};

// The same bits, or both not a number: which NaN an operation passes on depends on the order of
// its operands, which the compiler may swap for a product or sum of two.
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

void ExpectSameSamples(const std::vector<float>& a, const std::vector<float>& b, int32_t frames)
{
    int32_t differing = 0;
    int32_t first = -1;
    for (int32_t i = 0; i < frames; ++i) {
        if (!SameBits(a[size_t(i)], b[size_t(i)])) {
            ++differing;
            first = first < 0 ? i : first;
        }
    }
    EXPECT_EQ(differing, 0) << "first at frame " << first << " of " << frames;
}

void ExpectSameState(const TwoPoleFilter& a, const TwoPoleFilter& b)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(SameBits(a.history1[i], b.history1[i])) << "history1 " << i << ": " << a.history1[i] << " " << b.history1[i];
        EXPECT_TRUE(SameBits(a.history2[i], b.history2[i])) << "history2 " << i;
    }
    EXPECT_EQ(std::memcmp(&a.working, &b.working, sizeof a.working), 0);
    EXPECT_EQ(a.tickCounter, b.tickCounter);
    EXPECT_TRUE(SameBits(a.currentCutoff, b.currentCutoff));
    EXPECT_TRUE(SameBits(a.modulatedCutoff, b.modulatedCutoff));
    EXPECT_TRUE(SameBits(a.modulatedResonance, b.modulatedResonance));
}

// A random input: mostly a signal, sometimes values so small that the addend is what moves the
// output, silence, or a value that is not finite.
float Input(std::mt19937& random, int kind)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    switch (kind) {
    case 0: return unit(random);
    case 1: return unit(random) * 1e-30f;
    case 2: return 0.0f;
    default: return (random() & 1) != 0 ? std::numeric_limits<float>::infinity() : std::nanf("");
    }
}

// The lanes of the processor's widest form, then of the four-lane form.
class TwoPoleLanesWidthTest : public TwoPoleLanesTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        const bool narrow = UseNarrowTwoPoleLanes(GetParam());
        if (narrow != GetParam())
            GTEST_SKIP() << "this processor has only the four-lane form";
    }
    void TearDown() override { UseNarrowTwoPoleLanes(false); }
};

INSTANTIATE_TEST_SUITE_P(Widths, TwoPoleLanesWidthTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Four" : "Widest"; });

TEST_P(TwoPoleLanesWidthTest, EveryLaneGivesTheBitsOfItsOwnFiltersProcess)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const int voices = 1 + int(random() % 24);
        std::vector<Case> cases(static_cast<size_t>(voices));
        std::vector<std::unique_ptr<MadeFilter>> templates;
        std::vector<TwoPoleLaneChannel> channels;
        for (int v = 0; v < voices; ++v) {
            Case& c = cases[size_t(v)];
            const int32_t type = (random() & 1) != 0 ? 3 : 4; // low- and high-pass
            templates.push_back(
                std::make_unique<MadeFilter>(type, 44100.0f, 0.05f + 0.9f * unit(random), 0.9f * unit(random)));
            ASSERT_TRUE(templates.back()->ok);
            c.reference = static_cast<TwoPoleFilter*>((*templates.back())->CloneInto(c.referencePlace));
            TwoPoleFilter& f = *c.reference;
            f.tickCounter = uint32_t(random() % 200);
            // Some glide toward another cutoff, some are modulated per update.
            if (random() % 3 == 0)
                f.targetCutoff = 0.05f + 0.9f * unit(random);
            const int32_t lengths[] = {1, 2, 3, 4, 5, 31, 32, 33, 64, 100, 255, 511, 512};
            c.frames = random() % 2 != 0 ? lengths[random() % std::size(lengths)] : 1 + int32_t(random() % 512);
            if (random() % 3 == 0) {
                c.cutoffMod.resize(size_t(c.frames / 32 + 2));
                for (float& m : c.cutoffMod)
                    m = 0.5f * unit(random) - 0.25f;
                f.cutoffMod = c.cutoffMod.data();
            }
            if (random() % 4 == 0) {
                c.resonanceMod.resize(size_t(c.frames / 32 + 2));
                for (float& m : c.resonanceMod)
                    m = 0.3f * unit(random);
                f.resonanceMod = c.resonanceMod.data();
            }
            const int kinds = trial % 5 == 4 ? 4 : 3; // every fifth trial has values not finite
            for (float* h : {f.history1, f.history2})
                for (int i = 0; i < 4; ++i)
                    h[i] = Input(random, int(random() % 2));
            c.stereo = random() % 2 != 0;
            c.left.resize(size_t(c.frames));
            c.right.resize(size_t(c.frames));
            const int kind = int(random() % 3);
            for (int32_t i = 0; i < c.frames; ++i) {
                c.left[size_t(i)] = Input(random, random() % 64 == 0 ? int(random() % kinds) : kind);
                c.right[size_t(i)] = Input(random, random() % 64 == 0 ? int(random() % kinds) : kind);
            }
            c.lane = static_cast<TwoPoleFilter*>(f.CloneInto(c.lanePlace));
            c.referenceLeft = c.left;
            c.referenceRight = c.right;
            if (c.stereo)
                f.ProcessStereo(c.referenceLeft.data(), c.referenceRight.data(), c.frames);
            else
                f.Process(c.referenceLeft.data(), c.frames);

            const int32_t spans = c.lane->PlanSpans(c.frames, c.starts, c.coefficients);
            ASSERT_GE(spans, 1);
            ASSERT_LE(spans, kTwoPoleMaxSpans);
            for (int ch = 0; ch < (c.stereo ? 2 : 1); ++ch) {
                TwoPoleLaneChannel channel;
                channel.samples = ch == 0 ? c.left.data() : c.right.data();
                channel.frames = c.frames;
                channel.history = ch == 0 ? c.lane->history1 : c.lane->history2;
                channel.spanStarts = c.starts;
                channel.spanCoefficients = c.coefficients;
                channel.spanCount = spans;
                channels.push_back(channel);
            }
        }
        std::vector<float> work(size_t(kTwoPoleLaneWorkFloats) + 4);
        float* aligned = work.data() + ((16 - reinterpret_cast<uintptr_t>(work.data()) % 16) % 16) / sizeof(float);
        RunTwoPoleLanes(channels.data(), int32_t(channels.size()), aligned);
        for (int v = 0; v < voices; ++v) {
            SCOPED_TRACE(testing::Message() << "voice " << v);
            Case& c = cases[size_t(v)];
            c.lane->EndPlannedRun(c.stereo);
            ExpectSameSamples(c.left, c.referenceLeft, c.frames);
            if (c.stereo)
                ExpectSameSamples(c.right, c.referenceRight, c.frames);
            ExpectSameState(*c.reference, *c.lane);
        }
    }
}

} // namespace
