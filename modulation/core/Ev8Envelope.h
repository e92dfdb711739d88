#pragma once

#include <cstdint>

#include "modulation/core/Envelope.h"
#include "modulation/core/ModulatorRender.h"

// One entry of the breakpoint envelope's table.
struct Ev8Stage
{
    float time = 0.0f;  // seconds, from the level the stage starts at
    float level = 0.0f; // target level at the end of the stage
    float slope = 0.0f; // curve ratio C: 1 straight, others an exponential segment
};

// The breakpoint envelope (factory type 9): up to 32 stages, each a target level, a time and a
// curve; stages loopStart + 1 .. loopEnd repeat while the note is held; note-off continues with
// stage loopEnd + 1 up to releaseEnd, after which the envelope is finished and holds its level.
//
// The level moves once per control step by the recurrence level × stageFactor + stageAddend; in
// between, a ramp reaches the new level over the control step and a one-pole smoother (0.1) gives
// the output m. In control-rate mode (SetControlStep other than 1) each output of a control
// operation at that step is one control step with no ramp.
class Ev8Envelope : public RenderedModulator<Ev8Envelope, Envelope>
{
public:
    static constexpr int32_t kFactoryType = 9;
    static constexpr int kStages = 32;
    // The widest stepsLeft that the position's stage word packs (26 bits).
    static constexpr int32_t kMaxStepsLeft = (1 << 26) - 1;

    Ev8Envelope();
    Ev8Envelope(const Ev8Envelope&) = default;

    void SetSmoothing(float) override {}
    void Trigger() override;
    // JumpToRelease, then the prototype records the release; the delay plays no part.
    void Release(uint32_t delaySamples) override;
    bool IsReleased() const override { return released != 0; }
    void SetReleased(bool value) override { released = value ? 1 : 0; }
    // 1: interpolating, a control step every 32 samples; n: control-rate, one step of n samples.
    void SetControlStep(int step) override;
    bool IsFinished() const override { return finished != 0; }
    // Position: currentLevel; stage word: nextStage in bits 26..30, stepsLeft in bits 0..25;
    // extra1 and extra2: stageFactor and stageAddend.
    void SetPosition(const ModulatorPosition& position) override;
    void GetPosition(ModulatorPosition& position) override;
    void SyncToTime(int) override {}
    void CopySettingsFrom(const Modulator& other) override;
    void CopyStateFrom(const Modulator& other) override;
    // The unsmoothed ramp with intensity and offset.
    float CurrentValue() const override { return rampValue * intensity + offset; }
    void SetNoteOffLessMode(bool enabled) override { noteOffLess = enabled ? 1 : 0; }

    // Note-off: at the next control step the running stage takes one last step, then stage
    // loopEnd + 1 starts from the level reached. Only the first call after Trigger acts.
    void JumpToRelease();
    // Enters stage n from currentLevel (a negative n is a start: the start phase or stage 0).
    void EnterStage(int n);

    // Stage entry index (0..31, others ignored) from the settings: time ms (at least 1; not a
    // number counting as 1), the level (a magnitude below 1e-12 becomes 1e-12), the shape s
    // (0 or not a number counts as 0.5; held to 0.001..0.999) as the curve ratio
    // (1/(2s²) − 1)² for s ≤ 0.5 and (1/(s(4 − 2s) − 1) − 1)² above.
    void SetStage(int index, float timeMs, float level, float shape);

    // Render support (RenderedModulator).
    void ComputeRaw(float* raw, int count, int step);

    Ev8Stage stages[kStages] = {};
    uint8_t finished = 0;
    uint8_t controlRate = 0;
    int32_t controlStep = 32;
    int32_t stepCountdown = 0;
    float controlStepInverse = 1.0f / 32.0f;
    int32_t loopEnd = 0;
    int32_t loopStart = 0;
    int32_t releaseEnd = 0;
    float currentLevel = 0.0f;
    float rampValue = 0.0f;
    float rampIncrement = 0.0f;
    float smoothedValue = 0.0f;
    int32_t stepsLeft = 0;
    float stepCarry = 0.0f;
    int32_t nextStage = 0;
    float stageFactor = 0.0f;
    float stageAddend = 0.0f;
    uint8_t released = 0;
    uint8_t noteOffLess = 0;

private:
    // One step of the level recurrence; at the stage's end the finish or the next stage.
    void ControlStep();
    // One sample of the value sequence: a control step when due, the ramp, the smoother.
    void SampleAdvance();
    // Holds the level from now on and reports finished.
    void Finish();
    // The table index of the last stage, or −1 for a table without stages.
    int LastStage() const { return releaseEnd < 0 ? -1 : (releaseEnd >= kStages ? kStages - 1 : releaseEnd); }
};
