#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modulation/core/RectangleLfo.h"

namespace {

RectangleLfo Fresh(float width)
{
    RectangleLfo o;
    o.SetSampleRate(44100.0f);
    o.increment = 1u << 24;  // a period of 128 samples
    o.SetPulseWidth(width);
    o.SetDelay(0.0f);
    o.SetIntensity(1.0f, false);
    o.Trigger();
    return o;
}

// The target of each of n steps.
std::vector<float> Targets(RectangleLfo& o, int n)
{
    std::vector<float> targets;
    float control[1];
    for (int i = 0; i < n; ++i) {
        o.AddToControl(control, 1, 1, true);
        targets.push_back(o.value);
    }
    return targets;
}

} // namespace

TEST(RectangleLfoTest, HalfWidthRunsOf64AfterOneHighSample)
{
    RectangleLfo o = Fresh(0.5f);
    const std::vector<float> t = Targets(o, 1 + 63 + 64 * 4);
    EXPECT_EQ(t[0], 1.0f);
    for (int i = 1; i < 64; ++i)
        ASSERT_EQ(t[size_t(i)], -1.0f) << i;
    for (int run = 0; run < 4; ++run)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(t[size_t(64 + run * 64 + i)], run % 2 == 0 ? 1.0f : -1.0f) << run << " " << i;
}

TEST(RectangleLfoTest, WidthsZeroAndOneHoldOneLevel)
{
    RectangleLfo zero = Fresh(0.0f);
    for (float v : Targets(zero, 400))
        ASSERT_EQ(v, 1.0f);
    RectangleLfo one = Fresh(1.0f);
    const std::vector<float> t = Targets(one, 400);
    for (size_t i = 1; i < t.size(); ++i)
        ASSERT_EQ(t[i], -1.0f) << i;
}

TEST(RectangleLfoTest, SmoothingLeavesMinusOneThenReturns)
{
    RectangleLfo o = Fresh(0.5f);
    float control[1];
    const float expected[] = {-0.9f, -0.905f, -0.90975f};
    for (float e : expected) {
        o.AddToControl(control, 1, 1, true);
        EXPECT_FLOAT_EQ(o.output, e);
    }
}

TEST(RectangleLfoTest, PulseWidthInputMovesTheThresholdAndKeepsTheSetting)
{
    RectangleLfo o = Fresh(0.5f);
    const float widths[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    o.pulseWidthInput = widths;
    float control[4];
    o.AddToControl(control, 128, 32, true);
    EXPECT_EQ(o.pulseWidth, 0.5f);
    EXPECT_EQ(o.pulseThreshold, RectangleLfo::PulseThreshold(0.8f));
    EXPECT_EQ(o.controlCounter, 128u);
    // Without the input the modulated threshold stays.
    o.pulseWidthInput = nullptr;
    o.AddToControl(control, 128, 32, true);
    EXPECT_EQ(o.pulseThreshold, RectangleLfo::PulseThreshold(0.8f));
}
