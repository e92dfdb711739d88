#include "modulation/core/SawtoothLfo.h"

#include <new>

SawtoothLfo::SawtoothLfo()
{
    smoothing = 0.015f;
    factoryType = kFactoryType;
}

void SawtoothLfo::SetSampleRate(float hz)
{
    Modulator::SetSampleRate(hz);
    value = 1.0f;
    output = 1.0f;
    phase = 0;
}

void SawtoothLfo::Trigger()
{
    Lfo::Trigger();
    value = 1.0f;
    output = 1.0f;
    phase = 0;
}

void SawtoothLfo::SetPosition(const ModulatorPosition& position)
{
    double v = position.position + 0.5;
    if (v >= 1.0)
        v -= 1.0;
    phase = Low32((long double)v * 2147483648.0L) & 0x7FFFFFFFu;
    value = float(1.0 - 2.0 * v);
    output = value;
}

void SawtoothLfo::GetPosition(ModulatorPosition& position)
{
    double p = double(phase) * (1.0 / 2147483648.0) - 0.5;
    if (p < 0.0)
        p += 1.0;
    position.position = p;
}

void SawtoothLfo::CopySettingsFrom(const Modulator& other)
{
    const auto& source = static_cast<const SawtoothLfo&>(other);
    CopyCommonSettings(source);
    if (rateInput == nullptr) {
        increment = source.increment;
        slope = source.slope;
        PlaceValue();
    }
}

void SawtoothLfo::CopyStateFrom(const Modulator& other)
{
    const auto& source = static_cast<const SawtoothLfo&>(other);
    CopyFade(source);
    value = source.value;
    phase = source.phase;
    output = source.output;
}

float SawtoothLfo::CurrentValue() const
{
    return GainOf(output, intensity, halfDepth);
}

Modulator* SawtoothLfo::CloneInto(void* place) const
{
    return new (place) SawtoothLfo(*this);
}

void SawtoothLfo::SetFrequency(float hz)
{
    increment = PhaseIncrement(hz, 2147483648.0L);
    const uint32_t n = 0x80000000u / increment;
    frequency = sampleRate / float(n);
    slope = -2.0f / float(n + 1.0);
    PlaceValue();
}

void SawtoothLfo::PlaceValue()
{
    if (increment == 0)
        return;
    const uint32_t m = StepsToTurn(phase, increment);
    value = -1.0f - float(m) * slope;
}
