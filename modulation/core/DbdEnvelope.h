#pragma once

#include <cstdint>

#include "modulation/core/Envelope.h"

// The decay–break–decay pitch envelope (factory type 8): a ratio that starts at 2^a (a the
// intensity), moves geometrically to 2^(a·breakLevel) over decay 1, on to 1 over decay 2, and then
// stays exactly 1. Only MultiplyControl renders and advances it; the amplitude operations do
// nothing, CombineUnipolar and AddToControl store 0 as the first writer. No release.
//
// A stage lasts until its 32-bit counter, advanced per sample by the stage's increment, reaches
// 2^31. Stages: 0 decay 1, 1 decay 2, 2 finished.
class DbdEnvelope : public Envelope
{
public:
    static constexpr int32_t kFactoryType = 8;
    static constexpr uint32_t kStageEnd = 0x80000000u; // 2^31

    DbdEnvelope();
    DbdEnvelope(const DbdEnvelope&) = default;

    void SetSmoothing(float) override {}
    // Decay 1, break and decay 2 into the monitor's row of the slot (no valid flag).
    void PublishDisplayState(VoiceMonitor* owner, int slotIndex) override;
    // The base, then no stage ends until the derived values are applied again.
    void SetSampleRate(float hz) override;
    // The envelope body; recompute: the stage multipliers follow the new amount.
    void SetIntensity(float amount, bool recompute) override;
    void Trigger() override;
    void Release(uint32_t) override {}
    bool IsFinished() const override { return stage == 2; }
    void SetPosition(const ModulatorPosition& position) override;
    void GetPosition(ModulatorPosition& position) override;
    void CopyStateFrom(const Modulator& other) override;
    void ModulateMono(float*, int) override {}
    void ModulateStereo(StereoBuffers*, int) override {}
    void CombineUnipolar(float* control, int count, int step, bool first) override;
    void AddToControl(float* control, int count, int step, bool first) override;
    void MultiplyControl(float* control, int count, bool first) override;
    float CurrentValue() const override { return 0.0f; }
    Modulator* CloneInto(void* place) const override;

    // The derived values (GUI thread, or the note-time update): breakLevel = displayBreak =
    // 3 × the break value, with the stage multipliers at the present stage lengths; a decay (1 or
    // 2) of ms gives its display time, stage length, counter increment and stage multiplier.
    // Apply the intensity, the break, decay 1, then decay 2.
    void SetBreak(float breakValue);
    void SetDecay(int decay, float ms);

    double stageValue[3] = {};
    double stageMultiplier[3] = {1.0, 1.0, 1.0};
    int32_t stage = 0;
    uint32_t stageCounter = 0;
    uint32_t stageIncrement[3] = {};
    float breakLevel = 0.0f;
    float lastOutput = 0.0f;
    float stageStartValue[2] = {};
    uint32_t stageLength[2] = {1, 1};
    float displayDecay1 = 0.0f;
    float displayBreak = 0.0f;
    float displayDecay2 = 0.0f;

private:
    // The multipliers of stages 0 and 1 from the intensity, the break and the stage lengths.
    void UpdateMultipliers();
    // First writer of a control buffer that this envelope does not drive: 0 at every output.
    static void ZeroOutputs(float* control, int count, int step, bool first);
};
