#include "modulation/core/RoutingSourceModulator.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <new>

namespace {

RoutingSourceModulator Source(float amount, float delayMs, bool upper = false)
{
    RoutingSourceModulator source;
    source.SetSampleRate(44100.0f);
    source.intensityUpperTarget = upper ? 1 : 0;
    source.SetIntensity(amount, false);
    source.SetSmoothingTime(delayMs);
    return source;
}

TEST(RoutingSourceModulatorTest, IntensityTerms)
{
    struct Case
    {
        float amount;
        bool upper;
        float gain, combine, half, magnitude;
    };
    const Case cases[] = {
        {0.5f, false, 0.5f, 0.0f, 0.25f, 0.25f},
        {0.5f, true, 0.5f, 0.5f, 0.25f, 0.25f},
        {-0.5f, false, 1.0f, 0.5f, -0.25f, 0.25f},
        {-0.5f, true, 1.0f, 1.0f, -0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        RoutingSourceModulator s = Source(c.amount, 0.0f, c.upper);
        EXPECT_EQ(s.gainOffset, c.gain);
        EXPECT_EQ(s.combineOffset, c.combine);
        EXPECT_EQ(s.halfIntensity, c.half);
        EXPECT_EQ(s.halfMagnitude, c.magnitude);
    }
}

// The reference: per output position smooth, write, then move the current value.
struct SourceModel
{
    float current, smoothed, target, k;
    float Next(float d)
    {
        smoothed += (current - smoothed) * k;
        const float v = smoothed;
        current += d;
        return v;
    }
};

TEST(RoutingSourceModulatorTest, RampSmoothingAndLatch)
{
    // Trigger at 0.7: a gain of 0.7 and still latched.
    RoutingSourceModulator s = Source(1.0f, 0.0f);
    s.targetValue = 0.7f;
    s.Trigger();
    EXPECT_EQ(s.value, 0.7f);
    float audio[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    s.ModulateMono(audio, 4);
    for (float a : audio)
        EXPECT_FLOAT_EQ(a, 0.7f);
    EXPECT_EQ(s.latched, 1);

    // The 4-sample ramp: 0, 0.25, 0.5, 0.75, not latched.
    RoutingSourceModulator r = Source(1.0f, 0.0f);
    r.Trigger();
    r.targetValue = 1.0f;
    r.latched = 0;
    float ramp[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    r.ModulateMono(ramp, 4);
    const float expected[4] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(ramp[i], expected[i]);
    EXPECT_EQ(r.currentValue, 1.0f);
    EXPECT_EQ(r.smoothedValue, 0.75f);
    EXPECT_EQ(r.latched, 0);
    EXPECT_EQ(r.value, 0.75f);

    // 10 ms: the coefficient per sample and per control step of 32.
    RoutingSourceModulator t = Source(1.0f, 10.0f);
    EXPECT_NEAR(t.sourceSmoothing, 0.010388f, 1e-6f);
    float control[16];
    t.AddToControl(control, 64, 32, true);
    EXPECT_NEAR(t.sourceSmoothing, 0.2841f, 1e-4f);
    EXPECT_EQ(t.smoothingStep, 32);

    // Model and object over several blocks and steps: every output the same.
    RoutingSourceModulator u = Source(0.8f, 3.0f);
    u.Trigger();
    SourceModel model{0.0f, 0.0f, 0.0f, u.sourceSmoothing};
    int block = 0;
    for (int count : {1, 31, 40, 64, 400, 512, 512}) {
        u.targetValue = model.target = (block % 2 == 0) ? 1.0f : 0.25f;
        u.latched = 0;
        float out[512];
        u.AddToControl(out, count, 1, true);
        const float d = (model.target - model.current) / float(count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(out[i], 0.8f * model.Next(d)) << block << "/" << i;
        ++block;
    }
}

TEST(RoutingSourceModulatorTest, PitchFactors)
{
    // Latched at x·v = 1: the series' 2^1; a negligible exponent gives exactly 1.
    RoutingSourceModulator s = Source(1.0f, 0.0f);
    s.targetValue = 1.0f;
    s.Trigger();
    float control[8];
    s.MultiplyControl(control, 8, true);
    EXPECT_NEAR(control[0], 1.99998f, 1e-5f);
    EXPECT_NE(control[0], 2.0f);
    RoutingSourceModulator z = Source(1e-6f, 0.0f);
    z.targetValue = 1.0f;
    z.Trigger();
    z.MultiplyControl(control, 8, true);
    EXPECT_EQ(control[7], 1.0f);
    // AddToControl takes no offset in either polarity.
    for (int bipolar : {0, 1}) {
        RoutingSourceModulator a = Source(-0.5f, 0.0f);
        a.bipolar = bipolar;
        a.targetValue = 0.5f;
        a.Trigger();
        a.AddToControl(control, 32, 32, true);
        EXPECT_EQ(control[0], -0.25f);
    }
}

TEST(RoutingSourceModulatorTest, VeryLongSmoothingGivesFiniteFactors)
{
    // The filter barely moves: with 1e30 ms it does not move at all, and the factor stays 2^(x·s0).
    for (float delay : {1e7f, 1e30f, FLT_MAX}) {
        RoutingSourceModulator s = Source(1.0f, delay);
        s.targetValue = 0.3f;
        s.Trigger();
        s.targetValue = 1.0f;
        s.latched = 0;
        float control[512];
        for (int block = 0; block < 4; ++block) {
            s.MultiplyControl(control, 512, true);
            for (float f : control) {
                ASSERT_TRUE(std::isfinite(f)) << delay;
            }
        }
        if (delay >= 1e30f) {
            EXPECT_EQ(control[511], s.Pow2Series(0.3f * s.ln2));
        }
    }
    // A negative or not-a-number delay means no smoothing.
    for (float delay : {-5.0f, NAN}) {
        RoutingSourceModulator s = Source(1.0f, delay);
        EXPECT_EQ(s.sourceSmoothing, 1.0f);
        EXPECT_EQ(s.smoothingTime, 0.0f);
    }
}

TEST(RoutingSourceModulatorTest, CopiesShareThePrototypesTable)
{
    RoutingSourceModulator prototype = Source(1.0f, 0.0f);
    ASSERT_TRUE(prototype.EnsureTable());
    float* table = prototype.lookupTable;
    ASSERT_TRUE(prototype.EnsureTable());
    EXPECT_EQ(prototype.lookupTable, table); // no second allocation
    alignas(RoutingSourceModulator) unsigned char place[sizeof(RoutingSourceModulator)];
    Modulator* copy = prototype.CloneInto(place);
    EXPECT_EQ(static_cast<RoutingSourceModulator*>(copy)->lookupTable, table);
    copy->~Modulator(); // a copy frees nothing (ASan would report a double free)
    prototype.FreeTable();
    EXPECT_EQ(prototype.lookupTable, nullptr);
}

} // namespace
