#include <gtest/gtest.h>

#include <cmath>

#include "host/DemoSamples.h"

namespace notara::host {
namespace {

// The period in frames near `expected`: the peak of the normalised autocorrelation over the first
// half second, refined by a parabola through the peak and its neighbours.
double MeasuredPeriod(const std::vector<float>& x, double expected)
{
    const size_t window = std::min<size_t>(x.size() / 2, kDemoRate / 2);
    auto correlation = [&](size_t lag) {
        double sum = 0.0, a = 0.0, b = 0.0;
        for (size_t n = 0; n < window; ++n) {
            sum += double(x[n]) * x[n + lag];
            a += double(x[n]) * x[n];
            b += double(x[n + lag]) * x[n + lag];
        }
        return sum / std::sqrt(a * b + 1e-30);
    };
    size_t best = 0;
    double bestValue = -2.0;
    for (size_t lag = size_t(expected * 0.9); lag <= size_t(expected * 1.1) + 1; ++lag) {
        const double c = correlation(lag);
        if (c > bestValue) {
            bestValue = c;
            best = lag;
        }
    }
    const double l = correlation(best - 1), m = bestValue, r = correlation(best + 1);
    const double denominator = l - 2.0 * m + r;
    return double(best) + (denominator != 0.0 ? 0.5 * (l - r) / denominator : 0.0);
}

TEST(DemoSamples, PitchedSamplesSoundWithinHalfAPercentOfTheirRootsAndLoopSeamlessly)
{
    const std::vector<DemoInstrument> instruments = SynthesizeDemoInstruments();
    ASSERT_EQ(instruments.size(), 4u);
    for (size_t i = 0; i < 3; ++i) { // Sine, Pluck, Organ
        for (const DemoSample& s : instruments[i].samples) {
            const double expected = kDemoRate / KeyFrequency(s.rootKey);
            const double period = MeasuredPeriod(s.frames, expected);
            EXPECT_NEAR(period / expected, 1.0, 0.005) << s.name;
            if (s.loopLength > 0) {
                // The frame after the loop's end is its first: continuing the last two frames
                // lands on it.
                const size_t end = size_t(s.loopStart + s.loopLength);
                ASSERT_LE(end, s.frames.size()) << s.name;
                const double next = 2.0 * s.frames[end - 1] - s.frames[end - 2];
                EXPECT_NEAR(next, s.frames[size_t(s.loopStart)], 0.002) << s.name;
            }
        }
    }
    for (const DemoInstrument& instrument : instruments)
        for (const DemoSample& s : instrument.samples)
            for (float v : s.frames)
                ASSERT_LE(std::fabs(v), 1.0f) << s.name;
}

// The Pluck's lowest sample is longer than the player's first-start streaming preload (196608
// bytes of 16-bit frames), so a player that streams plays it from disk; the others are shorter.
TEST(DemoSamples, OnePluckSampleIsLongerThanTheStreamingPreload)
{
    constexpr size_t kPreloadFrames = 196608 / 2;
    const std::vector<DemoInstrument> instruments = SynthesizeDemoInstruments();
    ASSERT_EQ(instruments[1].samples.size(), 3u);
    EXPECT_EQ(instruments[1].samples[0].name, "pluck_48.wav");
    EXPECT_EQ(instruments[1].samples[0].frames.size(), size_t(kDemoLongPluckSeconds * kDemoRate));
    EXPECT_GT(instruments[1].samples[0].frames.size(), kPreloadFrames);
    for (size_t i = 1; i < 3; ++i)
        EXPECT_LT(instruments[1].samples[i].frames.size(), kPreloadFrames) << i;
}

} // namespace
} // namespace notara::host
