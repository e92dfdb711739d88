// The band-pass recursion and its coefficient updates run on the audio thread.
#include <new>

#include "filters/SectionMath.h"

FilterProcessor* Bp2PoleFilter::CloneInto(void* place) const { return new (place) Bp2PoleFilter(*this); }

void Bp2PoleFilter::ComputeResponse(float* out, int32_t count) const
{
    const OnePoleCoefficients& l = working.lowPass;
    const OnePoleCoefficients& h = working.highPass;
    const double num[3] = {double(l.A0) * h.A0, double(l.A0) * h.A1 + double(l.A1) * h.A0,
                           double(l.A1) * h.A1};
    const double den[3] = {1.0, double(l.B1) + h.B1, -double(l.B1) * h.B1};
    EvaluateMagnitudeResponse(num, den, 2, out, count, 1.0, true);
}

void Bp2PoleFilter::SetSampleRate(float rate)
{
    FilterProcessor::SetSampleRate(rate);
    Reset();
    prototype = OnePolePrototype{GetOnePolePrototype[0], GetOnePolePrototype[1], GetOnePolePrototype[2]};
}

void Bp2PoleFilter::UpdateCoefficients(double c, double)
{
    const double w = BaseAngle(c) * 0.82;
    displayFrequency = float(w);
    const Section low = TransformOnePole(prototype.X0, prototype.X1, prototype.Y1, LowPassWarp(w), false);
    const double gl = (1.0 - low.b1) / (low.a0 + low.a1);
    // The high-pass corner sits a little above the low-pass one: its warp value is scaled by 0.99.
    const Section high =
        TransformOnePole(prototype.X0, prototype.X1, prototype.Y1, 0.99 * HighPassWarp(w), true);
    const double gh = (1.0 + high.b1) / (high.a0 - high.a1);
    working.lowPass = OnePoleCoefficients{float(low.a0 * gl), float(low.a1 * gl), float(low.b1)};
    working.highPass = OnePoleCoefficients{float(high.a0 * gh), float(high.a1 * gh), float(high.b1)};
}

void Bp2PoleFilter::Run(float* buffer, int32_t frames)
{
    const OnePoleCoefficients l = working.lowPass;
    const OnePoleCoefficients h = working.highPass;
    // x1: low-pass input, u1: high-pass input, v1: low-pass output, y1: high-pass output.
    float x1 = history1[0], u1 = history1[1], v1 = history1[2], y1 = history1[3];
    for (int32_t i = 0; i < frames; ++i) {
        const float x = buffer[i];
        const float u = l.A0 * x + l.A1 * x1 + l.B1 * v1 + 1e-28f;
        x1 = x;
        v1 = u;
        const float y = h.A0 * u + h.A1 * u1 + h.B1 * y1 + 1e-28f;
        u1 = u;
        y1 = y;
        buffer[i] = y;
    }
    history1[0] = x1;
    history1[1] = u1;
    history1[2] = v1;
    history1[3] = y1;
}
