#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "modulation/core/RandomLfo.h"
#include "tests/lfo/LfoTestSupport.h"

using lfotest::FixedSeed;

TEST(RandomLfoTest, GeneratorAndSeedValues)
{
    uint32_t state = 0;
    EXPECT_NEAR(Lfo::Draw(state), -0.603307f, 1e-6f);
    EXPECT_EQ(state, 907633515u);

    FixedSeed seed;  // tick count 1000
    RandomLfo o;
    o.SetSampleRate(44100.0f);
    o.SetFrequency(1.0f);
    EXPECT_NEAR(o.valueA, 0.3409698f, 1e-6f);
    EXPECT_NEAR(o.valueB, 0.1602311f, 1e-6f);
    o.SetDelay(0.0f);
    o.SetIntensity(1.0f, false);
    const float before = o.output;
    float control[1];
    o.AddToControl(control, 1, 1, true);
    EXPECT_NEAR(o.valueB, -0.3625228f, 1e-6f);
    EXPECT_FLOAT_EQ(o.output, before + (0.3409698f - before) * 0.05f);
}

// The draws from seed 1000 against the list tests/lfo/data/random_seed1000.txt, which
// tests/lfo/data/random_draws.py writes from the generator's definition.
TEST(RandomLfoTest, TenThousandDrawsMatchTheIndependentList)
{
    std::ifstream file(std::string(NOTARA_SOURCE_DIR) + "/tests/lfo/data/random_seed1000.txt");
    ASSERT_TRUE(file.good());
    uint32_t state = 1000;
    int n = 0;
    std::string line;
    while (std::getline(file, line)) {
        const float expected = std::stof(line);
        ASSERT_EQ(Lfo::Draw(state), expected) << n;
        ++n;
    }
    EXPECT_EQ(n, 10000);
}

TEST(RandomLfoTest, TargetChangesEveryHalfCycle)
{
    FixedSeed seed;
    RandomLfo o;
    o.SetSampleRate(44100.0f);
    o.increment = 1u << 25;  // 128 steps per cycle
    o.SetDelay(0.0f);
    o.SetIntensity(1.0f, false);
    float control[1];
    float previousTarget = o.valueA;
    std::vector<int> changes;
    float drawnBefore = 0.0f;
    for (int i = 1; i <= 256; ++i) {
        const float lastDrawn = (o.phase >> 31) ? o.valueA : o.valueB;
        o.AddToControl(control, 1, 1, true);
        const float target = (o.phase >> 31) ? o.valueB : o.valueA;
        if (target != previousTarget) {
            changes.push_back(i);
            EXPECT_EQ(target, lastDrawn) << i;
        }
        previousTarget = target;
        drawnBefore = lastDrawn;
    }
    (void)drawnBefore;
    EXPECT_EQ(changes, (std::vector<int>{64, 128, 192, 256}));

    // Increment 0 (held off by the rate guard, set here by hand): the target stays.
    o.increment = 0;
    const float held = (o.phase >> 31) ? o.valueB : o.valueA;
    for (int i = 0; i < 200; ++i)
        o.AddToControl(control, 1, 1, true);
    EXPECT_EQ((o.phase >> 31) ? o.valueB : o.valueA, held);
}

TEST(RandomLfoTest, PulseWidthInputAloneLeavesTheCounter)
{
    FixedSeed seed;
    RandomLfo o;
    o.SetSampleRate(44100.0f);
    o.SetFrequency(3.0f);
    const float widths[16] = {};
    o.pulseWidthInput = widths;
    o.controlCounter = 3;
    float control[16];
    o.AddToControl(control, 512, 32, true);
    EXPECT_EQ(o.controlCounter, 3u);
}

TEST(RandomLfoTest, SameMillisecondSameValues)
{
    FixedSeed seed;
    RandomLfo a;
    RandomLfo b;
    a.SetSampleRate(44100.0f);
    b.SetSampleRate(48000.0f);
    a.Trigger();
    b.Trigger();
    EXPECT_EQ(a.valueA, b.valueA);
    EXPECT_EQ(a.valueB, b.valueB);
    EXPECT_EQ(a.generator, b.generator);
}
