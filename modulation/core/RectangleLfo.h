#pragma once

#include "modulation/core/Lfo.h"

// The rectangle shape (factory type 3): bit 31 of `phase` is the polarity (set: −1), bits 0..30
// the position in a cycle of 2^31 units; the polarity is low from the cycle's start until the
// position reaches `pulseThreshold` (the pulse width × 2^31) and high after. `value` takes the
// polarity one step late; `output` follows it through one-pole smoothing.
class RectangleLfo : public Lfo
{
public:
    static constexpr int32_t kFactoryType = 3;

    RectangleLfo();
    RectangleLfo(const RectangleLfo&) = default;

    void SetSampleRate(float hz) override;
    void Trigger() override;
    // A position on the cycle of 2^31 units, with the polarity of that position.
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
    // increment = low32(q × 2^32) >> 1.
    void SetFrequency(float hz) override;
    void SetPulseWidth(float w) override;

    float pulseWidth = 0.5f;
    float value = -1.0f;
    uint32_t phase = 0;
    float output = -1.0f;
    uint32_t increment = 1;
    uint32_t pulseThreshold = 0x40000000u;
};
