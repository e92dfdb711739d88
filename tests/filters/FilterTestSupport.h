#pragma once

// Small helpers of the filter tests: a filter made through the factory at a rate, and the
// analytic magnitude of a working section.

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "filters/Filters.h"

// The filter types whose cutoff glides and takes the shared control-rate frame.
inline constexpr int32_t kBuiltFilterTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

// A module slot holding one filter of a type, made at a rate with the given settings.
struct MadeFilter
{
    ModuleSlot slot;
    FilterSettings settings;

    MadeFilter(int32_t type, float rate, float cutoff, float resonance)
    {
        settings.type = type;
        settings.cutoff = cutoff;
        settings.resonance = resonance;
        bool changed = false;
        ok = SetFilterType(settings, slot, rate, &changed);
    }
    FilterProcessor* operator->() const { return slot.Get<FilterProcessor>(); }
    FilterProcessor& operator*() const { return *slot.Get<FilterProcessor>(); }

    bool ok = false;
};

// |H(e^jw)| of a section y = A0 x + A1 x1 + A2 x2 + B1 y1 + B2 y2.
inline double SectionMagnitude(const BiquadCoefficients& c, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> n = double(c.A0) + double(c.A1) * z1 + double(c.A2) * z2;
    const std::complex<double> d = 1.0 - double(c.B1) * z1 - double(c.B2) * z2;
    return std::abs(n / d);
}

// Filters a stereo pair as a voice does: both channels from the same state, each with its own
// history.
inline void ProcessStereo(FilterProcessor& f, float* left, float* right, int32_t frames)
{
    FilterState saved;
    f.GetState(saved);
    f.Process(left, frames);
    f.SetState(saved);
    f.SwapChannelState();
    f.Process(right, frames);
    f.SwapChannelState();
}

// Runs count samples of a constant or alternating input and answers the last output.
inline float SettledOutput(FilterProcessor& filter, float level, bool alternating, int count = 44100)
{
    std::vector<float> block(512);
    float last = 0.0f;
    int done = 0;
    while (done < count) {
        for (int i = 0; i < 512; ++i)
            block[size_t(i)] = alternating && ((done + i) & 1) ? -level : level;
        filter.Process(block.data(), 512);
        last = block[511];
        done += 512;
    }
    return last;
}

struct FadeResult
{
    float peak = 0.0f;   // infinity once an output value is not finite
    bool decays = true; // each 0.25 s window of the tail peaks no higher than the one before
};

// Runs 1 s of input (white noise at +-1 from random, or a full-scale square) and then 1 s of
// silence through the filter in blocks of 512 frames. Before each block, move(block index, first
// frame, input frames) may change the filter's settings.
template <class Move>
inline FadeResult RunAndFade(FilterProcessor& f, float rate, bool square, std::mt19937& random, Move&& move)
{
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const int inputFrames = int(rate);
    const int window = int(rate) / 4;
    const int total = inputFrames + 4 * window;
    std::vector<float> block(512);
    FadeResult result;
    float windowPeak = 0.0f;
    float lastWindowPeak = std::numeric_limits<float>::infinity();
    for (int done = 0, b = 0; done < total; done += 512, ++b) {
        for (int i = 0; i < 512; ++i) {
            const int n = done + i;
            float x = 0.0f;
            if (n < inputFrames)
                x = square ? ((n / 37) & 1 ? 1.0f : -1.0f) : noise(random);
            block[size_t(i)] = x;
        }
        move(b, done, inputFrames);
        f.Process(block.data(), 512);
        for (int i = 0; i < 512; ++i) {
            const float y = block[size_t(i)];
            result.peak = std::isfinite(y) ? std::max(result.peak, std::fabs(y))
                                           : std::numeric_limits<float>::infinity();
            const int n = done + i;
            if (n >= inputFrames) {
                windowPeak = std::max(windowPeak, std::fabs(y));
                if ((n - inputFrames) % window == window - 1) {
                    // Down to the bias floor, where the guard's constant keeps the level.
                    if (lastWindowPeak > 1e-12f && windowPeak > lastWindowPeak)
                        result.decays = false;
                    lastWindowPeak = windowPeak;
                    windowPeak = 0.0f;
                }
            }
        }
    }
    return result;
}
