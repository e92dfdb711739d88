#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "modulation/core/MultiLfo.h"
#include "tests/lfo/LfoTestSupport.h"

using lfotest::FixedSeed;

namespace {

void Prepare(MultiLfo& o, float hz, float delayMs)
{
    o.SetSampleRate(44100.0f);
    o.SetFrequency(hz);
    o.SetDelay(delayMs);
    o.SetIntensity(1.0f, false);
    o.Trigger();
}

void Steps(MultiLfo& o, int n)
{
    float control[512];
    while (n > 0) {
        const int c = std::min(n, 512);
        o.AddToControl(control, c, 1, true);
        n -= c;
    }
}

} // namespace

TEST(MultiLfoTest, FadeWeights)
{
    FixedSeed seed;
    MultiLfo zero;
    Prepare(zero, 1.0f, 0.0f);
    Steps(zero, 1);
    EXPECT_EQ(zero.fadeGain - 0.3f, 0.99999994f);

    struct Point
    {
        int samples;
        float weight;
        float tolerance;
    };
    const Point points[] = {{1823, 0.25f, 2e-3f}, {2950, 0.5f, 2e-3f}, {4411, 1.0006f, 5e-4f}};
    for (const Point& p : points) {
        MultiLfo o;
        Prepare(o, 1.0f, 100.0f);
        Steps(o, p.samples);
        EXPECT_NEAR(o.fadeGain - 0.3f, p.weight, p.tolerance) << p.samples;
    }
    MultiLfo o;
    Prepare(o, 1.0f, 100.0f);
    Steps(o, 4410);
    EXPECT_EQ(o.fadePhase & 0x80000000u, 0u);
    Steps(o, 1);
    EXPECT_NE(o.fadePhase & 0x80000000u, 0u);
}

TEST(MultiLfoTest, WavesPerCycle)
{
    FixedSeed seed;
    MultiLfo o;
    Prepare(o, 441.0f, 0.0f);  // about 100 samples per cycle
    const uint32_t half = 0x80000000u / o.increment;
    // Four random values and two sawtooth ramps per cycle; the first half cycle one sample longer.
    std::set<float> randoms;
    int sawWraps = 0;
    float previousSaw = -2.0f;
    std::vector<int> turns;
    float slope = o.triSlope;
    for (int i = 1; i <= int(4 * half); ++i) {
        const float saw = std::signbit(o.triSlope) ? -o.triValue : o.triValue;
        if (saw < previousSaw)
            ++sawWraps;
        previousSaw = saw;
        Steps(o, 1);
        if (i > int(half) + 1 && i <= 3 * int(half) + 1)
            randoms.insert((o.triPosition & 0x40000000u) ? o.randomB : o.randomA);
        if (o.triSlope != slope) {
            turns.push_back(i);
            slope = o.triSlope;
        }
    }
    ASSERT_GE(turns.size(), 3u);
    EXPECT_EQ(turns[0], int(half) + 1);
    EXPECT_EQ(turns[1] - turns[0], int((0x80000000u - 1u) / o.increment));
    EXPECT_GE(randoms.size(), 4u);
    EXPECT_LE(randoms.size(), 5u);
    EXPECT_EQ(sawWraps, 3);  // ramps restart at each half cycle
}

TEST(MultiLfoTest, RateInputOfZerosFollowsTheSeries)
{
    struct Case
    {
        float hz;
        float expected;
        float tolerance;
    };
    const Case cases[] = {{1.0f, 1.0f, 0.02f}, {10.0f, 9.65f, 0.02f}, {100.0f, 76.9f, 0.1f}};
    for (const Case& c : cases) {
        FixedSeed seed;
        MultiLfo o;
        Prepare(o, c.hz, 0.0f);
        o.rateNorm = (std::log(8.0f * c.hz) + 2.74f) / 10.695f;
        const float zeros[2] = {0.0f, 0.0f};
        o.rateInput = zeros;
        Steps(o, 1);
        EXPECT_NEAR(o.frequency, c.expected, c.tolerance) << c.hz;
    }
}

TEST(MultiLfoTest, MixGainAndSilentLevels)
{
    FixedSeed seed;
    MultiLfo o;
    Prepare(o, 2.0f, 0.0f);
    o.SetLevels(1.0f, -1.0f, 0.5f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(o.mixGain, o.intensity / 2.5f);
    o.SetLevels(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(o.mixGain, o.intensity);
    // All levels 0: the smoothed mix decays to 0 and the gain tends to 1 − mixOffset − b.
    Steps(o, 44100);
    float audio[64];
    std::fill(std::begin(audio), std::end(audio), 1.0f);
    o.ModulateMono(audio, 64);
    EXPECT_NEAR(audio[63], 1.0f - o.mixOffset - o.rangeOffset, 1e-6f);
    EXPECT_TRUE(std::isfinite(o.output));
}
