#pragma once

#include "modulation/core/Lfo.h"

// The sawtooth shape (factory type 4): `value` falls from +1 by `slope` per step and jumps back
// when the phase word passes 2^31 (one cycle); `output` follows the value of the step before
// through one-pole smoothing. The render operations come with the LFO kernels.
class SawtoothLfo : public Lfo
{
public:
    static constexpr int32_t kFactoryType = 4;

    SawtoothLfo();
    SawtoothLfo(const SawtoothLfo&) = default;

    void SetSampleRate(float hz) override;
    void Trigger() override;
    // Position 0 is the middle of the falling ramp; the ramp restarts at position 0.5.
    void SetPosition(const ModulatorPosition& position) override;
    void GetPosition(ModulatorPosition& position) override;
    void CopySettingsFrom(const Modulator& other) override;
    void CopyStateFrom(const Modulator& other) override;
    void ModulateMono(float* audio, int count) override;
    void ModulateStereo(StereoBuffers* pair, int count) override;
    void CombineUnipolar(float* control, int count, int step, bool first) override;
    void AddToControl(float* control, int count, int step, bool first) override;
    void MultiplyControl(float* control, int count, bool first) override;
    float CurrentValue() const override;
    Modulator* CloneInto(void* place) const override;
    // increment = low32(q × 2^31), n = 2^31 / increment steps per cycle; slope −2 / (n + 1) and
    // the value re-placed on the new ramp at the present phase.
    void SetFrequency(float hz) override;

    float value = 1.0f;
    float slope = 0.0f;
    uint32_t phase = 0;
    float output = 1.0f;
    uint32_t increment = 1;

private:
    // The value that reaches −1 at the next wrap from the present phase.
    void PlaceValue();
};
