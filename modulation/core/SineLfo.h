#pragma once

#include "modulation/core/Lfo.h"

// The sine shape (factory type 5): a coupled-form oscillator, per update
// sinState −= rotation × cosState, then cosState += rotation × sinState (with the new sine), and
// `value` following the sine part through one-pole smoothing. The five render operations come
// with the LFO kernels. The modulated send effects construct it directly as their modulation
// oscillator.
class SineLfo : public Lfo
{
public:
    static constexpr int32_t kFactoryType = 5;

    SineLfo();
    SineLfo(const SineLfo&) = default;

    // The base, then the oscillator to phase 0 (rotation is kept).
    void SetSampleRate(float hz) override;
    // Fade and oscillator restart.
    void Trigger() override;
    // position = the phase in cycles 0..1.
    void SetPosition(const ModulatorPosition& position) override;
    void GetPosition(ModulatorPosition& position) override;
    // bypass, rateNorm and the set amount; the intensity unless it is modulated, the rotation
    // unless the rate is.
    void CopySettingsFrom(const Modulator& other) override;
    // Fade and oscillator state.
    void CopyStateFrom(const Modulator& other) override;
    void ModulateMono(float* audio, int count) override;
    void ModulateStereo(StereoBuffers* pair, int count) override;
    void CombineUnipolar(float* control, int count, int step, bool first) override;
    void AddToControl(float* control, int count, int step, bool first) override;
    void MultiplyControl(float* control, int count, bool first) override;
    float CurrentValue() const override;
    Modulator* CloneInto(void* place) const override;
    // frequency = hz × controlStep; rotation = 2 sin(π × frequency / sampleRate).
    void SetFrequency(float hz) override;

    float sinState = 0.0f;
    float cosState = 1.0f;
    float rotation = 0.0f;
};
