#pragma once

#include <cstdint>

#include "modulation/core/RateModulator.h"

// The step modulator (factory type 10): up to 32 step values played at a step rate, looping or
// once, each new value approached by a one-pole glide (`smoothing`, 0.015 per sample).
//
// The clock is integer: `phase` holds the step index in bits 26..30 and the fraction below. Per
// sample the position is ANDed with the mask of its step (all ones for an active step, the wrap
// mask at index numSteps, which folds it back into step 0 with its fraction), the glide moves
// toward that step's value, and the position advances by `increment` while the next index is
// active or the sequence loops (`runMask` all ones).
//
// `intensity` holds half the amount a: the amplitude outputs are 1 + a·m − |a|, the unipolar one
// a·m + |a| + b, the additive and exponent ones 2·a·m. With neither cache nor intensity input,
// MultiplyControl glides on the per-step pitch factors (`stepFactors`) and writes the glided
// factor itself.
class ArpeggModulator : public RateModulator
{
public:
    static constexpr int32_t kFactoryType = 10;
    static constexpr int kSteps = 32;
    static constexpr int kStepShift = 26;

    ArpeggModulator();
    ArpeggModulator(const ArpeggModulator&) = default;

    void SetSmoothing(float coefficient) override { smoothing = coefficient; }
    // The base, then the sequence restarts at step 0 (the increment stays).
    void SetSampleRate(float hz) override;
    // baseIntensity = amount; a = amount / 2; offsetMagnitude = |a|; unipolarOffset = 1 − 2|a|
    // for an "intensity_upper" target, else 0. The pitch factors stay.
    void SetIntensity(float amount, bool flag) override;
    // Step 0 from its start; `output` stays, so the first step is glided to.
    void Trigger() override { phase = 0; }
    void Release(uint32_t) override {}
    // A factor on the rate of the next SetFrequency.
    void SetControlStep(int step) override { stepSamples = float(step); }
    // position = the fraction of the whole sequence, 0..1.
    void SetPosition(const ModulatorPosition& position) override;
    void GetPosition(ModulatorPosition& position) override;
    // bypass, the set amount and rateNorm; the amount unless the intensity is modulated, the
    // increment unless the rate is; steps 0..31 of the values, factors and masks; runMask.
    void CopySettingsFrom(const Modulator& other) override;
    // phase and output.
    void CopyStateFrom(const Modulator& other) override;
    void ModulateMono(float* audio, int count) override;
    void ModulateStereo(StereoBuffers* pair, int count) override;
    void CombineUnipolar(float* control, int count, int step, bool first) override;
    void AddToControl(float* control, int count, int step, bool first) override;
    void MultiplyControl(float* control, int count, bool first) override;
    // The amplitude gain of the present output: 1 + a·output − |a|.
    float CurrentValue() const override { return 1.0f + intensity * output - offsetMagnitude; }
    int Category() const override { return 2; }
    Modulator* CloneInto(void* place) const override;
    // increment = 2^26 × hz × stepSamples / sampleRate truncated toward zero, held to 0..2^26
    // (at most one step per sample, so the position never runs past the wrap mask); a rate that
    // is not a number stops the clock.
    void SetFrequency(float hz) override;

    // baseIntensity = amount; a = amount / 2; the pitch factor 2^(value × amount) of every active
    // step (the count is set first). Pitch factors hold their exponent to ±64 octaves, not a
    // number counting as 0.
    void SetPitchIntensity(float amount);
    void SetSingleTrigger(bool on) { runMask = on ? 0 : -1; }
    // Index 0..31; others are ignored.
    void SetStep(int index, float value);
    // The value and its pitch factor 2^(value × 2a).
    void SetPitchStep(int index, float value);
    // count held to 1..32: masks 0..count − 1 active, the wrap mask at index count.
    void SetNumSteps(int count);

    float offsetMagnitude = 0.0f;
    float unipolarOffset = 0.0f;
    float stepSamples = 1.0f;
    float stepValues[kSteps] = {};
    float stepFactors[kSteps] = {};
    uint32_t wrapMasks[kSteps + 1] = {};
    int16_t numSteps = 0;
    float output = 0.0f;
    uint32_t phase = 0;
    int32_t runMask = 0;
    int32_t increment = 0;

private:
    // One sample of the clock and glide toward targets[step]; answers the new output.
    float Advance(const float* targets)
    {
        const uint32_t p = phase & wrapMasks[phase >> kStepShift];
        const uint32_t index = p >> kStepShift;
        output = output + (targets[index] - output) * smoothing;
        const uint32_t active = uint32_t(int32_t(wrapMasks[index + 1]) >> 31);
        phase = p + ((active | uint32_t(runMask)) & uint32_t(increment));
        return output;
    }

    template <class Apply>
    void Run(int count, int span, bool pitchPath, Apply apply);
};
