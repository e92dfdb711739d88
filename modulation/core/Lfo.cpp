#include "modulation/core/Lfo.h"

#include <cmath>

Lfo::Lfo()
{
    kind = kKindLfo;
    smoothing = 0.05f;
}

void Lfo::SetIntensity(float amount, bool)
{
    baseIntensity = amount;
    intensity = amount * 0.5f;
    halfDepth = std::fabs(amount * 0.5f);
    rangeOffset = intensityUpperTarget ? 1.0f - 2.0f * halfDepth : 0.0f;
}

void Lfo::Trigger()
{
    fadeGain = 0.3f;
    fadePhase = 0;
}

void Lfo::SetDelay(float ms)
{
    // Extended precision, as the fade's timing was designed with.
    const long double d = (1.0L / (long double)controlStep) * (long double)ms * 0.001L * (long double)sampleRate;
    uint32_t n = 0;
    if (d >= 4294967295.0L)
        n = 0xFFFFFFFFu;
    else if (d > 0.0L)
        n = uint32_t(d);
    if (n == 0) {
        fadeIncrement[0] = 0x80000000u;
        n = 1;
    } else {
        fadeIncrement[0] = uint32_t(2147483648.0L / d);
    }
    // 1.3 / 0.3 as the single-precision product 1.3 × 3.3333333.
    const float growth = 1.3f * 3.3333333f;
    fadeStep[0] = float(std::pow(double(growth), 1.0 / double(n)));
}

void Lfo::SyncToTime(int sampleTime)
{
    ModulatorPosition position;
    GetPosition(position);
    if (controlStep > 0.0f && sampleRate > 0.0f) {
        const double cycles = double(sampleTime) * double(frequency) / (double(controlStep) * double(sampleRate));
        double phase = std::fmod(position.position + cycles, 1.0);
        if (!std::isfinite(phase))
            phase = 0.0;
        if (phase < 0.0)
            phase += 1.0;
        position.position = phase;
    }
    SetPosition(position);
}
