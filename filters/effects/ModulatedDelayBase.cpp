// ReadRing runs on the audio thread.
#include "filters/effects/Effects.h"

#include <cmath>

#include "filters/effects/LfoTick.h"

float ModulatedDelayBase::ReadRing(double p, int32_t offset, int column) const
{
    // floor, not truncation: a short block with a deep sweep may put p below the offset.
    const double whole = std::floor(p);
    const int32_t n = int32_t(whole) - offset;
    const float f = float(p - whole);
    const float xm2 = ring[(n - 2) & kMask][column];
    const float xm1 = ring[(n - 1) & kMask][column];
    const float x0 = ring[n & kMask][column];
    const float xp1 = ring[(n + 1) & kMask][column];
    return (f - 2.0f) * 0.5f * (xm1 * (f + 1.0f) * (f - 1.0f) - x0 * (f + 1.0f) * f) +
           (1.0f / 6.0f) * (xp1 * (f + 1.0f) * f * (f - 1.0f) - xm2 * f * (f - 1.0f) * (f - 2.0f));
}

int32_t ModulatedDelayBase::TapLength(float ms) const
{
    return int32_t(ClampForInteger(double(sampleRate) * double(ms) * 0.001, 0.0, double(kMask)));
}

float ModulatedDelayBase::Intensity(float perFrames, float depth, int32_t tapLength)
{
    const float intensity = perFrames * std::clamp(depth, 0.0f, 1.0f);
    if (int32_t(intensity) >= tapLength)
        return float(std::max(tapLength - 1, 0));
    return intensity;
}

float WrapPhase(double q)
{
    while (q >= 1.0)
        q -= 1.0;
    return float(q);
}

void SetLfoPhase(SineLfo& lfo, double cycles)
{
    ModulatorPosition position;
    position.position = cycles;
    lfo.SetPosition(position);
}

double LfoPhase(SineLfo& lfo)
{
    ModulatorPosition position;
    lfo.GetPosition(position);
    return position.position;
}
