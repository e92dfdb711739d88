#pragma once

#include <cstdint>

#include "modulation/core/ModulatableModulator.h"
#include "modulation/core/ModulatorRender.h"

// The envelope follower (factory type 11, kind 4): the loudness of the voice's own first-channel
// audio as a value m in 0..1. Per input sample a detector rectifies gain × x (limited to 1), a
// peak stage takes a higher level at once and lets a lower one decay by `decayCoefficient`, and
// the output rises toward full scale by `attackCoefficient` until it meets the peak, which it
// follows down at once.
//
// The render operations read the audio bound by SetInputSignal, one sample per detector step.
// For a pitch target the resample loop binds one float cell instead, writes each output frame
// into it and asks FactorAt for that frame's factor, so the follower bends the pitch of the very
// signal it measures. The amplitude outputs multiply by 1 − (m·a + b), the unipolar one is
// m·a + b, the additive one m·a, the exponent m·a·ln 2.
class EnvFollowModulator : public RenderedModulator<EnvFollowModulator, ModulatableModulator>
{
public:
    static constexpr int32_t kFactoryType = 11;

    EnvFollowModulator();
    EnvFollowModulator(const EnvFollowModulator& other) = default;

    // The base, then the default coefficients: level 0.5 over 25 ms (attack) and 750 ms (decay).
    void SetSampleRate(float hz) override;
    // intensity = baseIntensity = amount; the offset as for the envelopes.
    void SetIntensity(float amount, bool flag) override;
    // Peak and output to 0: every note starts from silence.
    void Trigger() override;
    void Release(uint32_t) override {}
    void SetControlStep(int) override {}
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    // bypass and the set amount; the amount and offset unless the intensity is modulated; the
    // coefficients and the gain.
    void CopySettingsFrom(const Modulator& other) override;
    // Peak and output.
    void CopyStateFrom(const Modulator& other) override;
    void SetInputSignal(const float* audio) override { input = audio; }
    float CurrentValue() const override { return outputLevel * intensity + offset; }

    // Audio thread. The pitch factor of block frame `index` from the value of the bound cell:
    // 2^(m × intensity) by the series, exactly 1.0 when negligible. Frame 0 binds the block's
    // buffers, so that the block's run is either its computing call or a replay of the values
    // an earlier target stored; no intensity refresh, no counter.
    virtual float FactorAt(int index);

    // The settings of a type-A slot: adaptionSpeed (held to 0..1, not a number counting as 0),
    // the coefficients at the stored rate from the attack and decay times (ms), the gain.
    void ApplySettings(float attackMs, float decayMs, float level, float inputGain);
    // The samples of a time: sampleRate × ms × 0.001 truncated, at least 1, saturating (not a
    // number counts as 0).
    uint32_t SamplesOf(float ms) const;

    // Render support (RenderedModulator).
    void ComputeRaw(float* raw, int count, int step);
    float AmplitudeValue(float m) const { return 1.0f - (m * intensity + offset); }
    float UnipolarValue(float m) const { return m * intensity + offset; }
    float AdditiveValue(float m) const { return m * intensity; }
    float ExponentArgument(float m) const { return m * intensity * ln2; }

    float offset = 0.0f;
    float gain = 0.0f;
    float peakLevel = 0.0f;
    float outputLevel = 0.0f;
    float attackCoefficient = 0.0f;
    float decayCoefficient = 0.0f;
    float adaptionSpeed = 0.0f;
    const float* input = nullptr;

private:
    // One detector step on input sample x; answers the new outputLevel.
    float Detect(float x);
    // Both coefficients from adaptionSpeed.
    void SetCoefficients(float attackMs, float decayMs);
};
