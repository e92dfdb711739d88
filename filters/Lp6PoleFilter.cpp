// The six-pole cascade and its coefficient updates run on the audio thread.
#include <algorithm>
#include <new>

#include "filters/SectionMath.h"

namespace {

constexpr double kPoleFactors[3][2] = {{double(0.771f), double(7.786f)},
                                       {double(0.572f), double(2.388f)},
                                       {double(0.149f), double(0.473f)}};

} // namespace

FilterProcessor* Lp6PoleFilter::CloneInto(void* place) const { return new (place) Lp6PoleFilter(*this); }

void Lp6PoleFilter::ComputeResponse(float* out, int32_t count) const
{
    CascadeResponse(working.section, 6, outputGain, out, count);
}

void Lp6PoleFilter::SetSampleRate(float rate)
{
    FilterProcessor::SetSampleRate(rate);
    Reset();
    for (int s = 0; s < 3; ++s)
        prototype.section[s] = DesignPrototypeSection(s, 6, 0.0f);
}

void Lp6PoleFilter::UpdateCoefficients(double c, double r)
{
    const double level = ResonanceCurve(r);
    const double j = 1.0 - level * level;
    outputGain = float(0.25 * j + 0.75);
    const double n = 0.550000011920929 * j + 0.44999998807907104;
    const double w = BaseAngle(c) * 0.99;
    displayFrequency = float(w);
    const double k = LowPassWarp(w);
    Section sections[3];
    double sumB = 0.0;
    double sumA = 0.0;
    for (int s = 0; s < 3; ++s) {
        sections[s] = TransformTwoPole(prototype.section[s], kPoleFactors[s][0], kPoleFactors[s][1],
                                       level, k, false);
        sumB += sections[s].b1 + sections[s].b2;
        sumA += sections[s].a0 + sections[s].a1 + sections[s].a2;
    }
    const double g = n * (3.0 - sumB) / sumA;
    for (int s = 0; s < 3; ++s) {
        sections[s].ScaleNumerator(g);
        working.section[s] = sections[s].Store();
    }
}

void Lp6PoleFilter::Run(float* buffer, int32_t frames)
{
    const BiquadCoefficients c1 = working.section[0];
    const BiquadCoefficients c2 = working.section[1];
    const BiquadCoefficients c3 = working.section[2];
    const float gain = outputGain;
    float h[12]; // a local copy keeps the history in registers
    std::copy(history1, history1 + 12, h);
    for (int32_t i = 0; i < frames; ++i) {
        const float x = buffer[i];
        const float y1 = SectionSum(c1, h + 0, h + 6, x);
        Shift(h + 0, x);
        Shift(h + 6, y1);
        const float y2 = SoftLimit(SectionSum(c2, h + 2, h + 8, y1), 0.7f);
        Shift(h + 2, y1);
        Shift(h + 8, y2);
        const float y3 = SectionSum(c3, h + 4, h + 10, y2);
        Shift(h + 4, y2);
        Shift(h + 10, y3);
        buffer[i] = y3 * gain;
    }
    std::copy(h, h + 12, history1);
}
