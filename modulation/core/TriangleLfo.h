#pragma once

#include "modulation/core/Lfo.h"

// The triangle shape (factory type 6): `value` moves by `slope` per step, whose sign is the
// direction; `position` counts the half cycle to 2^31, where the direction turns. `output`
// follows the value through one-pole smoothing.
class TriangleLfo : public Lfo
{
public:
    static constexpr int32_t kFactoryType = 6;

    TriangleLfo();
    TriangleLfo(const TriangleLfo&) = default;

    void SetSampleRate(float hz) override;
    // Also restarts the control counter.
    void Trigger() override;
    void SetPosition(const ModulatorPosition& position) override;
    void GetPosition(ModulatorPosition& position) override;
    void CopySettingsFrom(const Modulator& other) override;
    // The wave state with its direction.
    void CopyStateFrom(const Modulator& other) override;
    void ModulateMono(float* audio, int count) override;
    void ModulateStereo(StereoBuffers* pair, int count) override;
    void CombineUnipolar(float* control, int count, int step, bool first) override;
    void AddToControl(float* control, int count, int step, bool first) override;
    void MultiplyControl(float* control, int count, bool first) override;
    float CurrentValue() const override;
    Modulator* CloneInto(void* place) const override;
    // increment = low32(q × 2^32); |slope| = 2 / (2^31 / increment), direction kept; the value
    // re-placed so that it reaches ±1 at the next turn.
    void SetFrequency(float hz) override;

    // Everything one generator step reads (the fade, the wave and its smoothing), as a step
    // leaves it.
    struct StepState
    {
        float fadeGain;
        uint32_t fadePhase;
        float fadeStep[2];
        uint32_t fadeIncrement[2];
        float value;
        float slope;
        float output;
        float smoothing;
        uint32_t position;
        uint32_t increment;
    };
    // Steps made ahead for the engine block: `steps` generator steps lead from `from` to `to`,
    // and `pairs` (null: not made) holds the pairs they store, laid out as the block buffers.
    // A render whose steps are exactly these (the same count from the same bits, no rate input)
    // takes them instead of stepping; every render drops the record (steps 0: none).
    struct PreparedSteps
    {
        int32_t steps = 0;
        StepState from{};
        StepState to{};
        const float* pairs = nullptr;
    };

    StepState CurrentStepState() const;

    float value = -1.0f;
    float slope = 1.0f;
    uint32_t position = 0;
    uint32_t increment = 1;
    float output = -1.0f;
    PreparedSteps prepared;

private:
    void PlaceValue();
};
