#include "modulation/core/ArpeggModulator.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kStepUnits = 67108864.0; // 2^26, one step of the position

// 2^x for a step's pitch factor, x held to ±64 octaves and not a number counting as 0, so that
// a huge or undefined step value or amount from a file gives a finite factor.
float PitchFactor(float x)
{
    double octaves = double(x);
    if (octaves != octaves)
        octaves = 0.0;
    return float(std::pow(2.0, std::clamp(octaves, -64.0, 64.0)));
}

} // namespace

ArpeggModulator::ArpeggModulator()
{
    kind = kKindStep;
    smoothing = 0.015f;
    factoryType = kFactoryType;
}

void ArpeggModulator::SetSampleRate(float hz)
{
    Modulator::SetSampleRate(hz);
    phase = 0;
}

void ArpeggModulator::SetIntensity(float amount, bool)
{
    baseIntensity = amount;
    intensity = amount * 0.5f;
    offsetMagnitude = std::fabs(amount * 0.5f);
    unipolarOffset = intensityUpperTarget ? 1.0f - 2.0f * offsetMagnitude : 0.0f;
}

void ArpeggModulator::SetPosition(const ModulatorPosition& position)
{
    double x = position.position;
    if (!(x >= 0.0))
        x = 0.0; // NaN too
    if (x > 1.0)
        x = 1.0;
    phase = uint32_t(double(numSteps) * kStepUnits * x);
}

void ArpeggModulator::GetPosition(ModulatorPosition& position)
{
    position.position = numSteps > 0 ? double(phase) / (double(numSteps) * kStepUnits) : 0.0;
}

void ArpeggModulator::CopySettingsFrom(const Modulator& other)
{
    const auto& source = static_cast<const ArpeggModulator&>(other);
    bypass = source.bypass;
    baseIntensity = source.baseIntensity;
    rateNorm = source.rateNorm;
    if (intensityInput == nullptr) {
        intensity = source.intensity;
        offsetMagnitude = source.offsetMagnitude;
    }
    if (rateInput == nullptr)
        increment = source.increment;
    for (int i = 0; i < kSteps; ++i) {
        stepValues[i] = source.stepValues[i];
        stepFactors[i] = source.stepFactors[i];
        wrapMasks[i] = source.wrapMasks[i];
    }
    runMask = source.runMask;
}

void ArpeggModulator::CopyStateFrom(const Modulator& other)
{
    const auto& source = static_cast<const ArpeggModulator&>(other);
    phase = source.phase;
    output = source.output;
}

Modulator* ArpeggModulator::CloneInto(void* place) const
{
    return new (place) ArpeggModulator(*this);
}

void ArpeggModulator::SetFrequency(float hz)
{
    const double units = kStepUnits / ((1.0 / (double(hz) * double(stepSamples))) * double(sampleRate));
    if (!(units > 0.0))
        increment = 0; // NaN too
    else
        increment = units >= kStepUnits ? int32_t(kStepUnits) : int32_t(units);
}

void ArpeggModulator::SetPitchIntensity(float amount)
{
    baseIntensity = amount;
    intensity = amount * 0.5f;
    for (int i = 0; i < kSteps && wrapMasks[i] == 0xFFFFFFFFu; ++i)
        stepFactors[i] = PitchFactor(stepValues[i] * amount);
}

void ArpeggModulator::SetStep(int index, float value)
{
    if (index < 0 || index >= kSteps)
        return;
    stepValues[index] = value;
}

void ArpeggModulator::SetPitchStep(int index, float value)
{
    if (index < 0 || index >= kSteps)
        return;
    stepValues[index] = value;
    stepFactors[index] = PitchFactor(value * intensity * 2.0f);
}

void ArpeggModulator::SetNumSteps(int count)
{
    count = std::clamp(count, 1, kSteps);
    numSteps = int16_t(count);
    for (int i = 0; i < count; ++i)
        wrapMasks[i] = 0xFFFFFFFFu;
    wrapMasks[count] = (~(uint32_t(count) << kStepShift) | 0x83FFFFFFu) & 0x7FFFFFFFu;
}

// Per call, with span s = 1 for the per-sample operations and s = step for the control ones,
// output k is the value of sample k·s:
// 1. bind the block buffers; with an intensity input on a modulator of several targets, one
//    refresh from its element 0;
// 2. replay: output k from the stored value at sample k·s with the call's own amounts, the
//    intensity ticks and the counter; nothing else moves;
//    (the apply step learns whether m is a pitch factor of the pitch path);
// 3. compute: every sample advances the clock and glide (and is stored when caching); output k
//    is applied, then on a control tick the rate and then the intensity take their next
//    elements, so a new setting acts from the next sample on.
template <class Apply>
void ArpeggModulator::Run(int count, int span, bool pitchPath, Apply apply)
{
    BindBlockBuffers();
    if (intensityInput != nullptr && multiTarget)
        RefreshIntensity(intensityInput[0]);
    count = std::clamp(count, 0, kBufferSamples);
    int t = 0;
    if (readBuffer != nullptr) {
        for (int k = 0, i = 0; i < count; ++k, i += span) {
            apply(k, readBuffer[i], false);
            if (intensityInput != nullptr) {
                if (TicksIn(uint32_t(span)))
                    RefreshIntensity(intensityInput[t++]);
                controlCounter += uint32_t(span);
            }
        }
        return;
    }
    // The pitch path glides on the factors, and only without a cache or intensity input.
    const bool factors = pitchPath && writeBuffer == nullptr && intensityInput == nullptr;
    const float* targets = factors ? stepFactors : stepValues;
    float* store = writeBuffer;
    const bool counting = rateInput != nullptr || intensityInput != nullptr;
    for (int k = 0, i = 0; i < count; ++k, i += span) {
        const int end = std::min(i + span, count);
        for (int j = i; j < end; ++j) {
            const float m = Advance(targets);
            if (store != nullptr)
                store[j] = m;
            if (j == i)
                apply(k, m, factors);
        }
        if (counting) {
            if (TicksIn(uint32_t(span))) {
                if (rateInput != nullptr)
                    UpdateRate(rateInput[t]);
                if (intensityInput != nullptr)
                    RefreshIntensity(intensityInput[t]);
                ++t;
            }
            controlCounter += uint32_t(span);
        }
    }
    PrepareBlock();
}

void ArpeggModulator::ModulateMono(float* audio, int count)
{
    Run(count, 1, false, [&](int k, float m, bool) { audio[k] *= 1.0f + intensity * m - offsetMagnitude; });
}

void ArpeggModulator::ModulateStereo(StereoBuffers* pair, int count)
{
    float* left = pair->left;
    float* right = pair->right;
    Run(count, 1, false, [&](int k, float m, bool) {
        const float gain = 1.0f + intensity * m - offsetMagnitude;
        left[k] *= gain;
        right[k] *= gain;
    });
}

void ArpeggModulator::CombineUnipolar(float* control, int count, int step, bool first)
{
    step = std::max(step, 1);
    Run(count, step, false, [&](int k, float m, bool) {
        const float u = intensity * m + offsetMagnitude + unipolarOffset;
        control[k] = first ? u : 1.0f - (1.0f - control[k]) * (1.0f - u);
    });
}

void ArpeggModulator::AddToControl(float* control, int count, int step, bool first)
{
    step = std::max(step, 1);
    Run(count, step, false, [&](int k, float m, bool) {
        const float v = 2.0f * intensity * m;
        control[k] = first ? v : control[k] + v;
    });
}

void ArpeggModulator::MultiplyControl(float* control, int count, bool first)
{
    // On the pitch path m is the glided factor itself.
    Run(count, 1, true, [&](int k, float m, bool factor) {
        const float f = factor ? m : Pow2Series(m * intensity * twoLn2);
        control[k] = first ? f : control[k] * f;
    });
}
