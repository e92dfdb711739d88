#include "modulation/core/Lfo.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "os/TimeGetTime.h"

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

uint32_t Lfo::Low32(long double x)
{
    if (x != x)
        return 0;
    constexpr long double kTop = 9223372036854775807.0L;
    if (x >= kTop)
        return uint32_t(INT64_MAX);
    if (x <= -kTop)
        return uint32_t(uint64_t(INT64_MIN));
    return uint32_t(uint64_t(int64_t(x)));
}

long double Lfo::CycleFraction(float hz) const
{
    return 1.0L / ((1.0L / ((long double)hz * (long double)controlStep)) * (long double)sampleRate);
}

float Lfo::Draw(uint32_t& generator)
{
    generator = generator * 196314165u + 907633515u;
    const uint32_t bits = (generator & 0x007FFFFFu) | 0x40000000u;
    float drawn;
    std::memcpy(&drawn, &bits, sizeof drawn);
    return drawn - 3.0f;
}

uint32_t Lfo::Seed()
{
    return uint32_t(os::TimeGetTime());
}

uint32_t Lfo::PhaseIncrement(float hz, long double unitsPerCycle) const
{
    const uint32_t increment = Low32(CycleFraction(hz) * unitsPerCycle);
    return increment != 0 ? increment : 1u;
}

void Lfo::CopyCommonSettings(const Lfo& source)
{
    bypass = source.bypass;
    rateNorm = source.rateNorm;
    baseIntensity = source.baseIntensity;
    if (intensityInput == nullptr) {
        intensity = source.intensity;
        halfDepth = source.halfDepth;
    }
}
