#include "modulation/core/SineLfo.h"

#include <cmath>
#include <new>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

SineLfo::SineLfo()
{
    smoothing = 0.075f;
    factoryType = kFactoryType;
}

void SineLfo::SetSampleRate(float hz)
{
    Modulator::SetSampleRate(hz);
    sinState = 0.0f;
    cosState = 1.0f;
    value = 0.0f;
}

void SineLfo::Trigger()
{
    Lfo::Trigger();
    sinState = 0.0f;
    cosState = 1.0f;
    value = 0.0f;
}

void SineLfo::SetPosition(const ModulatorPosition& position)
{
    const double theta = 2.0 * kPi * (1.0 - position.position);
    sinState = float(std::sin(theta));
    cosState = float(std::cos(theta));
    value = sinState;
}

void SineLfo::GetPosition(ModulatorPosition& position)
{
    double theta;
    if (cosState >= 1.0f)
        theta = 0.0;
    else if (cosState <= -1.0f)
        theta = kPi;
    else
        theta = std::acos(double(cosState));
    if (rotation * sinState < 0.0f)
        theta = 2.0 * kPi - theta;
    double cycles = theta * 0.15915494309189535;
    cycles = cycles < 0.0 ? 0.0 : (cycles > 1.0 ? 1.0 : cycles);
    position.position = 1.0 - cycles;
}

void SineLfo::CopySettingsFrom(const Modulator& other)
{
    const auto& source = static_cast<const SineLfo&>(other);
    CopyCommonSettings(source);
    if (rateInput == nullptr)
        rotation = source.rotation;
}

void SineLfo::CopyStateFrom(const Modulator& other)
{
    const auto& source = static_cast<const SineLfo&>(other);
    CopyFade(source);
    sinState = source.sinState;
    cosState = source.cosState;
    value = source.value;
}

float SineLfo::CurrentValue() const
{
    return GainOf(value, intensity, halfDepth);
}

void SineLfo::SetFrequency(float hz)
{
    frequency = hz * controlStep;
    rotation = float(2.0 * std::sin(kPi * double(frequency) / double(sampleRate)));
}

Modulator* SineLfo::CloneInto(void* place) const
{
    return new (place) SineLfo(*this);
}
