#include "modulation/core/RandomLfo.h"

#include <new>

RandomLfo::RandomLfo()
{
    smoothing = 0.05f;
    factoryType = kFactoryType;
}

void RandomLfo::Reseed()
{
    generator = Seed();
    valueA = Draw(generator);
    valueB = Draw(generator);
    phase = 0;
}

void RandomLfo::SetSampleRate(float hz)
{
    Modulator::SetSampleRate(hz);
    Reseed();
}

void RandomLfo::Trigger()
{
    Lfo::Trigger();
    Reseed();
}

void RandomLfo::SetPosition(const ModulatorPosition& position)
{
    phase = Low32((long double)position.position * 4294967296.0L);
    generator = uint32_t(position.stage);
}

void RandomLfo::GetPosition(ModulatorPosition& position)
{
    position.position = double(phase) * (1.0 / 4294967296.0);
    position.stage = int32_t(generator);
}

void RandomLfo::CopySettingsFrom(const Modulator& other)
{
    const auto& source = static_cast<const RandomLfo&>(other);
    CopyCommonSettings(source);
    if (rateInput == nullptr)
        increment = source.increment;
}

void RandomLfo::CopyStateFrom(const Modulator& other)
{
    const auto& source = static_cast<const RandomLfo&>(other);
    CopyFade(source);
    generator = source.generator;
    valueA = source.valueA;
    valueB = source.valueB;
    phase = source.phase;
    output = source.output;
}

float RandomLfo::CurrentValue() const
{
    return GainOf(output, intensity, halfDepth);
}

Modulator* RandomLfo::CloneInto(void* place) const
{
    return new (place) RandomLfo(*this);
}

void RandomLfo::SetFrequency(float hz)
{
    increment = PhaseIncrement(hz, 4294967296.0L);
    frequency = sampleRate / float(0xFFFFFFFFu / increment);
}
