#pragma once

#include "modulation/core/Lfo.h"

// The multi shape (factory type 2): five waves from one master phase (sine, rectangle, triangle,
// sawtooth and random), mixed with five levels and smoothed. `triPosition` counts the half cycle
// to 2^31 and the sign of `triSlope` tells the half; the rectangle runs its own phase word like
// the rectangle shape. The mix is applied with `mixGain` = intensity / max(Σ|level|, 1).
class MultiLfo : public Lfo
{
public:
    static constexpr int32_t kFactoryType = 2;

    MultiLfo();
    MultiLfo(const MultiLfo&) = default;

    // The waves reset, `output` 0 and the pulse threshold back to one half.
    void SetSampleRate(float hz) override;
    void SetIntensity(float amount, bool flag) override;
    void Trigger() override;
    // position = the master phase in cycles; stage = the generator state.
    void SetPosition(const ModulatorPosition& position) override;
    void GetPosition(ModulatorPosition& position) override;
    void CopySettingsFrom(const Modulator& other) override;
    // The wave state, the triangle's value, position and direction included.
    void CopyStateFrom(const Modulator& other) override;
    void ModulateMono(float* audio, int count) override;
    void ModulateStereo(StereoBuffers* pair, int count) override;
    void CombineUnipolar(float* control, int count, int step, bool first) override;
    void AddToControl(float* control, int count, int step, bool first) override;
    void MultiplyControl(float* control, int count, bool first) override;
    float CurrentValue() const override;
    Modulator* CloneInto(void* place) const override;
    void SetFrequency(float hz) override;
    void SetPulseWidth(float w) override;

    // sine, rectangle, triangle, sawtooth, random.
    void SetLevels(float sine, float rectangle, float triangle, float sawtooth, float random);
    // mixGain, mixOffset and rangeOffset from the intensity and the levels.
    void UpdateMixGain();

    float pulseWidth = 0.5f;
    float levelSine = 0.0f;
    float levelRectangle = 0.0f;
    float levelTriangle = 0.0f;
    float levelSawtooth = 0.0f;
    float levelRandom = 0.0f;
    float mixGain = 0.0f;
    float mixOffset = 0.0f;
    double sine = 0.0;
    double cosine = 1.0;
    double sineCoefficient = 0.0;
    uint32_t pulseThreshold = 0x40000000u;
    uint32_t rectPhase = 0;
    float rectValue = -1.0f;
    float randomA = 0.0f;
    float randomB = 0.0f;
    uint32_t generator = 0;
    float triValue = -1.0f;
    float triSlope = 1.0f;
    uint32_t triPosition = 0;
    uint32_t increment = 1;
    float output = 0.0f;

private:
    void ResetWaves();
    void PlaceTriangle();
};
