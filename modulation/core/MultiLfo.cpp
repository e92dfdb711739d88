#include "modulation/core/MultiLfo.h"

#include <cmath>
#include <new>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

MultiLfo::MultiLfo()
{
    smoothing = 0.015f;
    factoryType = kFactoryType;
}

void MultiLfo::ResetWaves()
{
    rectPhase = 0;
    rectValue = -1.0f;
    sine = 0.0;
    cosine = 1.0;
    triValue = -1.0f;
    output = -1.0f;
    triPosition = 0;
    triSlope = std::fabs(triSlope);
    generator = Seed();
    randomA = Draw(generator);
    randomB = Draw(generator);
}

void MultiLfo::SetSampleRate(float hz)
{
    Modulator::SetSampleRate(hz);
    ResetWaves();
    output = 0.0f;
    pulseThreshold = 0x40000000u;
}

void MultiLfo::SetIntensity(float amount, bool flag)
{
    Lfo::SetIntensity(amount, flag);
    UpdateMixGain();
}

void MultiLfo::Trigger()
{
    Lfo::Trigger();
    ResetWaves();
}

void MultiLfo::SetPosition(const ModulatorPosition& position)
{
    const double p = position.position;
    const uint32_t whole = Low32((long double)p * 4294967296.0L);
    uint32_t rect = whole >> 1;
    if ((rect - pulseThreshold) & 0x80000000u)
        rect |= 0x80000000u;
    rectPhase = rect;
    rectValue = std::copysign(rectValue, (rect & 0x80000000u) ? -1.0f : 1.0f);
    triSlope = std::copysign(triSlope, (whole & 0x80000000u) ? -1.0f : 1.0f);
    float v = float(4.0 * p - 1.0);
    if (v > 1.0f)
        v = 2.0f - v;
    triValue = v;
    output = v;
    triPosition = whole & 0x7FFFFFFFu;
    const double a = 2.0 * kPi * (1.0 - p);
    sine = std::sin(a);
    cosine = std::cos(a);
    generator = uint32_t(position.stage);
}

void MultiLfo::GetPosition(ModulatorPosition& position)
{
    const uint32_t half = std::signbit(triSlope) ? 0x80000000u : 0u;
    position.position = double(half | triPosition) * (1.0 / 4294967296.0);
    position.stage = int32_t(generator);
}

void MultiLfo::CopySettingsFrom(const Modulator& other)
{
    const auto& source = static_cast<const MultiLfo&>(other);
    CopyCommonSettings(source);
    pulseWidth = source.pulseWidth;
    if (intensityInput == nullptr) {
        mixGain = source.mixGain;
        mixOffset = source.mixOffset;
    }
    if (rateInput == nullptr) {
        sineCoefficient = source.sineCoefficient;
        increment = source.increment;
        triSlope = std::copysign(source.triSlope, triSlope);
        PlaceTriangle();
    }
    if (pulseWidthInput == nullptr)
        pulseThreshold = source.pulseThreshold;
    levelSine = source.levelSine;
    levelRectangle = source.levelRectangle;
    levelTriangle = source.levelTriangle;
    levelSawtooth = source.levelSawtooth;
    levelRandom = source.levelRandom;
}

void MultiLfo::CopyStateFrom(const Modulator& other)
{
    const auto& source = static_cast<const MultiLfo&>(other);
    CopyFade(source);
    sine = source.sine;
    cosine = source.cosine;
    rectValue = source.rectValue;
    rectPhase = source.rectPhase;
    randomA = source.randomA;
    randomB = source.randomB;
    generator = source.generator;
    output = source.output;
    // The triangle is also the master phase of the sawtooth and the random wave.
    triValue = source.triValue;
    triPosition = source.triPosition;
    triSlope = std::copysign(triSlope, source.triSlope);
}

float MultiLfo::CurrentValue() const
{
    return GainOf(output, mixGain, mixOffset);
}

Modulator* MultiLfo::CloneInto(void* place) const
{
    return new (place) MultiLfo(*this);
}

void MultiLfo::SetFrequency(float hz)
{
    increment = PhaseIncrement(hz, 4294967296.0L);
    const uint32_t nf = 0xFFFFFFFFu / increment;
    frequency = sampleRate / float(nf);
    const uint32_t nh = 0x80000000u / increment;
    triSlope = std::copysign(2.0f / float(nh), triSlope);
    PlaceTriangle();
    const double sr = double(sampleRate);
    sineCoefficient = 2.0 * std::sin(kPi * (sr / (2.0 * double(nh))) / sr);
}

void MultiLfo::SetPulseWidth(float w)
{
    pulseWidth = w;
    pulseThreshold = PulseThreshold(w);
}

void MultiLfo::SetLevels(float sineLevel, float rectangle, float triangle, float sawtooth, float random)
{
    levelSine = sineLevel;
    levelRectangle = rectangle;
    levelTriangle = triangle;
    levelSawtooth = sawtooth;
    levelRandom = random;
    UpdateMixGain();
}

void MultiLfo::UpdateMixGain()
{
    float sum = std::fabs(levelSine) + std::fabs(levelRectangle) + std::fabs(levelTriangle) +
                std::fabs(levelSawtooth) + std::fabs(levelRandom);
    if (!(sum >= 1.0f))
        sum = 1.0f;
    mixGain = intensity / sum;
    mixOffset = std::fabs(mixGain);
    rangeOffset = intensityUpperTarget ? 1.0f - 2.0f * mixOffset : 0.0f;
}

void MultiLfo::PlaceTriangle()
{
    if (increment == 0)
        return;
    const uint32_t m = StepsToTurn(triPosition, increment);
    triValue = std::copysign(1.0f, triSlope) - float(m) * triSlope;
}
