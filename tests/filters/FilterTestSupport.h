#pragma once

// Small helpers of the filter tests: a filter made through the factory at a rate, and the
// analytic magnitude of a working section.

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "filters/Filters.h"

// The filter types built so far.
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
