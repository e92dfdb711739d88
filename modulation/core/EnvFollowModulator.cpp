#include "modulation/core/EnvFollowModulator.h"

#include <cmath>

#include "modulation/core/Envelope.h"
#include "modulation/core/RateCurve.h"

namespace {

constexpr float kDefaultLevel = 0.5f;
constexpr float kDefaultAttackMs = 25.0f;
constexpr float kDefaultDecayMs = 750.0f;

} // namespace

EnvFollowModulator::EnvFollowModulator()
{
    kind = kKindEnvFollow;
    factoryType = kFactoryType;
    intensityInputMultiplies = 0;
}

void EnvFollowModulator::SetSampleRate(float hz)
{
    Modulator::SetSampleRate(hz);
    adaptionSpeed = kDefaultLevel;
    SetCoefficients(kDefaultAttackMs, kDefaultDecayMs);
}

void EnvFollowModulator::SetIntensity(float amount, bool)
{
    intensity = amount;
    baseIntensity = amount;
    offset = Envelope::OffsetFor(amount, intensityUpperTarget != 0);
}

void EnvFollowModulator::Trigger()
{
    peakLevel = 0.0f;
    outputLevel = 0.0f;
}

void EnvFollowModulator::CopySettingsFrom(const Modulator& other)
{
    const auto& source = static_cast<const EnvFollowModulator&>(other);
    bypass = source.bypass;
    baseIntensity = source.baseIntensity;
    if (intensityInput == nullptr) {
        intensity = source.intensity;
        offset = source.offset;
    }
    attackCoefficient = source.attackCoefficient;
    decayCoefficient = source.decayCoefficient;
    gain = source.gain;
}

void EnvFollowModulator::CopyStateFrom(const Modulator& other)
{
    const auto& source = static_cast<const EnvFollowModulator&>(other);
    peakLevel = source.peakLevel;
    outputLevel = source.outputLevel;
}

uint32_t EnvFollowModulator::SamplesOf(float ms) const
{
    const double length = double(sampleRate) * double(ms) * double(0.001f);
    uint32_t n = 0;
    if (length >= 4294967295.0)
        n = 0xFFFFFFFFu;
    else if (length > 0.0)
        n = uint32_t(length); // NaN fails both tests
    return n == 0 ? 1u : n;
}

void EnvFollowModulator::SetCoefficients(float attackMs, float decayMs)
{
    attackCoefficient = float(std::pow(double(adaptionSpeed), 1.0 / double(SamplesOf(attackMs))));
    decayCoefficient = float(std::pow(double(adaptionSpeed), 1.0 / double(SamplesOf(decayMs))));
}

void EnvFollowModulator::ApplySettings(float attackMs, float decayMs, float level, float inputGain)
{
    // Above 1 the peak would grow in quiet passages instead of decaying.
    adaptionSpeed = level > 0.0f ? (level < 1.0f ? level : 1.0f) : 0.0f;
    SetCoefficients(attackMs, decayMs);
    gain = inputGain;
}

float EnvFollowModulator::Detect(float x)
{
    // The rectified input, limited to 1; infinities and NaN give 1.
    const float s = Saturate2(float(2.0f * gain * x));
    const float h = std::fabs(0.5f * s);
    // Peak stage: a higher level at once, a lower one by decay but never below the input.
    if (h - peakLevel >= 0.0f) {
        peakLevel = h;
    } else {
        const float decayed = peakLevel * decayCoefficient;
        peakLevel = h - decayed >= 0.0f ? h : decayed;
    }
    // Output stage: toward full scale by the attack until it meets the peak; down at once.
    if (outputLevel - peakLevel < 0.0f) {
        const float risen = 1.0f - (1.0f - outputLevel) * attackCoefficient;
        outputLevel = risen - peakLevel < 0.0f ? risen : peakLevel;
    } else {
        outputLevel = peakLevel;
    }
    return outputLevel;
}

void EnvFollowModulator::ComputeRaw(float* raw, int count, int)
{
    // The detector runs on every sample whatever the step; without a bound input it hears
    // silence.
    const float* in = input;
    for (int i = 0; i < count; ++i)
        raw[i] = Detect(in != nullptr ? *in++ : 0.0f);
    input = in;
}

float EnvFollowModulator::FactorAt(int index)
{
    if (index == 0)
        BindBlockBuffers();
    const bool inBlock = index >= 0 && index < kBufferSamples;
    if (readBuffer != nullptr && inBlock)
        return Pow2Series(ExponentArgument(readBuffer[index]));
    const float m = Detect(input != nullptr ? *input : 0.0f);
    if (writeBuffer != nullptr && inBlock)
        writeBuffer[index] = m;
    return Pow2Series(ExponentArgument(m));
}
