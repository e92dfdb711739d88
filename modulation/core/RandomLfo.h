#pragma once

#include "modulation/core/Lfo.h"

// The random shape (factory type 1): a linear congruential generator draws every step into the
// slot that is not the present target; the target is `valueA` in the first half of the cycle
// (bit 31 of `phase` clear) and `valueB` in the second, so a new level takes over at each
// half cycle. `output` follows the target through one-pole smoothing.
class RandomLfo : public Lfo
{
public:
    static constexpr int32_t kFactoryType = 1;

    RandomLfo();
    RandomLfo(const RandomLfo&) = default;

    // Reseeds from the millisecond clock; the phase to 0; `output` kept.
    void SetSampleRate(float hz) override;
    void Trigger() override;
    // position = the phase in cycles; stage = the generator state.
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
    // increment = low32(q × 2^32).
    void SetFrequency(float hz) override;

    float valueA = 0.0f;
    float valueB = 0.0f;
    uint32_t generator = 0;
    uint32_t phase = 0;
    uint32_t increment = 1;
    float output = 0.0f;

private:
    void Reseed();
};
