#include "modulation/core/RectangleLfo.h"

#include <algorithm>
#include <cmath>
#include <new>

RectangleLfo::RectangleLfo()
{
    smoothing = 0.05f;
    factoryType = kFactoryType;
    hasPulseWidth = 1;
}

void RectangleLfo::SetSampleRate(float hz)
{
    Modulator::SetSampleRate(hz);
    value = -1.0f;
    output = -1.0f;
    phase = 0;
}

void RectangleLfo::Trigger()
{
    Lfo::Trigger();
    value = -1.0f;
    output = -1.0f;
    phase = 0;
}

void RectangleLfo::SetPosition(const ModulatorPosition& position)
{
    uint32_t p = Low32((long double)position.position * 4294967296.0L) >> 1;
    if ((p - pulseThreshold) & 0x80000000u)
        p |= 0x80000000u;
    phase = p;
    value = std::copysign(value, (p & 0x80000000u) ? -1.0f : 1.0f);
}

void RectangleLfo::GetPosition(ModulatorPosition& position)
{
    position.position = double(phase & 0x7FFFFFFFu) * (1.0 / 2147483648.0);
}

void RectangleLfo::CopySettingsFrom(const Modulator& other)
{
    const auto& source = static_cast<const RectangleLfo&>(other);
    CopyCommonSettings(source);
    pulseWidth = source.pulseWidth;
    if (rateInput == nullptr)
        increment = source.increment;
    if (pulseWidthInput == nullptr)
        pulseThreshold = source.pulseThreshold;
}

void RectangleLfo::CopyStateFrom(const Modulator& other)
{
    const auto& source = static_cast<const RectangleLfo&>(other);
    CopyFade(source);
    value = source.value;
    phase = source.phase;
    output = source.output;
}

float RectangleLfo::CurrentValue() const
{
    return GainOf(output, intensity, halfDepth);
}

Modulator* RectangleLfo::CloneInto(void* place) const
{
    return new (place) RectangleLfo(*this);
}

void RectangleLfo::SetFrequency(float hz)
{
    increment = std::max(Low32(CycleFraction(hz) * 4294967296.0L) >> 1, 1u);
    frequency = sampleRate / float(0x80000000u / increment);
}

void RectangleLfo::SetPulseWidth(float w)
{
    pulseWidth = w;
    pulseThreshold = PulseThreshold(w);
}
