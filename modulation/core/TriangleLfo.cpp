#include "modulation/core/TriangleLfo.h"

#include <cmath>
#include <new>

TriangleLfo::TriangleLfo()
{
    smoothing = 0.025f;
    factoryType = kFactoryType;
}

void TriangleLfo::SetSampleRate(float hz)
{
    Modulator::SetSampleRate(hz);
    value = -1.0f;
    output = -1.0f;
    position = 0;
    slope = std::fabs(slope);
}

void TriangleLfo::Trigger()
{
    Lfo::Trigger();
    value = -1.0f;
    output = -1.0f;
    position = 0;
    slope = std::fabs(slope);
    controlCounter = 0;
}

void TriangleLfo::SetPosition(const ModulatorPosition& where)
{
    const uint32_t p = Low32((long double)where.position * 4294967296.0L);
    slope = std::copysign(slope, (p & 0x80000000u) ? -1.0f : 1.0f);
    position = p & 0x7FFFFFFFu;
    float v = float(4.0 * where.position - 1.0);
    if (v > 1.0f)
        v = 2.0f - v;
    value = v;
    output = v;
}

void TriangleLfo::GetPosition(ModulatorPosition& where)
{
    const uint32_t half = std::signbit(slope) ? 0x80000000u : 0u;
    where.position = double(half | position) * (1.0 / 4294967296.0);
}

void TriangleLfo::CopySettingsFrom(const Modulator& other)
{
    const auto& source = static_cast<const TriangleLfo&>(other);
    CopyCommonSettings(source);
    if (rateInput == nullptr) {
        increment = source.increment;
        slope = std::copysign(source.slope, slope);
        PlaceValue();
    }
}

void TriangleLfo::CopyStateFrom(const Modulator& other)
{
    const auto& source = static_cast<const TriangleLfo&>(other);
    CopyFade(source);
    value = source.value;
    position = source.position;
    output = source.output;
    // The direction belongs to the state: without it the wave would leave [-1, 1].
    slope = std::copysign(slope, source.slope);
}

float TriangleLfo::CurrentValue() const
{
    return GainOf(output, intensity, halfDepth);
}

TriangleLfo::StepState TriangleLfo::CurrentStepState() const
{
    StepState s;
    s.fadeGain = fadeGain;
    s.fadePhase = fadePhase;
    s.fadeStep[0] = fadeStep[0];
    s.fadeStep[1] = fadeStep[1];
    s.fadeIncrement[0] = fadeIncrement[0];
    s.fadeIncrement[1] = fadeIncrement[1];
    s.value = value;
    s.slope = slope;
    s.output = output;
    s.smoothing = smoothing;
    s.position = position;
    s.increment = increment;
    return s;
}

Modulator* TriangleLfo::CloneInto(void* place) const
{
    return new (place) TriangleLfo(*this);
}

void TriangleLfo::SetFrequency(float hz)
{
    increment = PhaseIncrement(hz, 4294967296.0L);
    const uint32_t nh = 0x80000000u / increment;
    const uint32_t nf = 0xFFFFFFFFu / increment;
    frequency = sampleRate / float(nf);
    slope = std::copysign(2.0f / float(nh), slope);
    PlaceValue();
}

void TriangleLfo::PlaceValue()
{
    if (increment == 0)
        return;
    const uint32_t m = StepsToTurn(position, increment);
    value = std::copysign(1.0f, slope) - float(m) * slope;
}
