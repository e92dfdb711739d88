#pragma once

#include <cstdint>

#include "modulation/core/Envelope.h"
#include "modulation/core/ModulatorRender.h"

struct AhdsrLaneRecord;

// The attack-hold-decay-sustain-release envelope (factory type 7). Each stage s keeps a double
// accumulator that its multiplier moves per step; the value is (accumulator − 0.075) × scale + base,
// so decay and release run from 1.075 down to exactly 0.075 over the stage's length and end on
// their target instead of approaching it. A stage lasts until its 32-bit counter, advanced by the
// stage's increment per step, reaches 2^31: increment 2^31 is one step, 0 never ends.
//
// Stages: 0 attack, 1 hold, 2 decay, 3 sustain, 4 release, 5 done. The raw value of the latest
// step is the base's `value`.
class AhdsrEnvelope : public RenderedModulator<AhdsrEnvelope, Envelope>
{
public:
    static constexpr int32_t kFactoryType = 7;
    static constexpr int kStages = 6;
    static constexpr int kAttack = 0;
    static constexpr int kHold = 1;
    static constexpr int kDecay = 2;
    static constexpr int kSustain = 3;
    static constexpr int kRelease = 4;
    static constexpr int kDone = 5;
    static constexpr uint32_t kStageEnd = 0x80000000u;  // 2^31
    // A product at or above this magnitude absorbs the 1e-28 addend of a step exactly (it is
    // below half a unit in the last place), so a run whose accumulator stays above it may leave
    // the addend out.
    static constexpr double kAddendAbsorbed = 0x1p-38;

    AhdsrEnvelope();
    AhdsrEnvelope(const AhdsrEnvelope&) = default;

    // Five floats (attack, hold, decay ms, sustain level, release ms) into the monitor's row of
    // the slot, which then reads as valid.
    void PublishDisplayState(VoiceMonitor* owner, int slotIndex) override;
    // The base, then the tables back to their defaults (they must be applied again).
    void SetSampleRate(float hz) override;
    void Trigger() override;
    void Release(uint32_t delaySamples) override;
    bool IsReleased() const override { return released != 0; }
    void SetReleased(bool value) override { released = value ? 1 : 0; }
    bool IsFinished() const override { return stage == kDone; }
    void SetPosition(const ModulatorPosition& position) override;
    void GetPosition(ModulatorPosition& position) override;
    void CopyStateFrom(const Modulator& other) override;
    float CurrentValue() const override;
    // Note-off is ignored and the sustain lasts one step.
    void SetNoteOffLessMode(bool enabled) override;

    // The tables from the settings. Call SetAttackCurve before SetStageTime(kAttack, ...): the
    // attack's multiplier depends on the curve. Times are saturated to what a 32-bit sample
    // count holds (not a number and 0 or less give 0); a non-finite curve or sustain counts as 0.
    void SetSustain(float level);
    void SetAttackCurve(float curving);
    // One of attack, hold, decay and release: its display time, increments and multipliers.
    void SetStageTime(int stageIndex, float ms);

    // Render support (RenderedModulator).
    void ComputeRaw(float* raw, int count, int step);
    // ComputeRaw at step 1 that also multiplies left[i] (and right[i] unless right is null) by
    // the amplitude value of raw[i] as the values are made: the amplitude operations in one pass.
    void ComputeGains(float* raw, float* left, float* right, int count);

    double attackRatio = 0.0;
    double accumulator[kStages] = {};
    double stepMultiplier[kStages] = {0.0, 1.0, 0.0, 1.0, 0.0, 1.0};
    double sampleMultiplier[kStages] = {0.0, 1.0, 0.0, 1.0, 0.0, 1.0};
    float stageBase[kStages] = {};
    float stageScale[kStages] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    int32_t stage = 0;
    uint32_t stageCounter = 0;
    uint32_t stageIncrement[kStages] = {};
    uint32_t stepIncrement[kStages] = {};
    uint32_t sampleIncrement[kStages] = {};
    float sustainLevel = 0.0f;
    double attackScale = 1.0;
    double attackStart = 0.0;
    double attackBase = 0.0;
    float displayAttack = 0.0f;
    float displayHold = 0.0f;
    float displayDecay = 0.0f;
    float displaySustain = 0.0f;
    float displayRelease = 0.0f;
    uint8_t released = 0;
    uint8_t started = 0;
    uint8_t noteOffLess = 0;

    // The steps AhdsrLanes made ahead for this copy in the present engine block; the next
    // per-sample render takes or drops them. A copy never inherits them.
    struct PreparedLink
    {
        const AhdsrLaneRecord* record = nullptr;
        PreparedLink() = default;
        PreparedLink(const PreparedLink&) {}
        PreparedLink& operator=(const PreparedLink&)
        {
            record = nullptr;
            return *this;
        }
    };
    PreparedLink prepared;

private:
    // The prepared steps of a per-sample render of count samples, when the record is of this
    // block and starts from the present state: the state moves past them, *steps is their
    // number and the answer their raw values; else null (the render steps as usual). Drops the
    // record either way.
    const float* TakePrepared(int count, int* steps);
    // One step of the current stage with the per-step tables; answers the value before it.
    float StepOnce();
    // Steps of the current stage, one per entry of raw (count > 0), up to count or to the step
    // that ends the stage, whichever comes first; answers the steps made. The values and the
    // state are those of as many StepOnce calls. apply receives the values as they are made
    // (see the sinks in the source file).
    template <class Apply>
    int StepRun(float* raw, int count, Apply apply);
    // One per-sample step of the catch-up after a partial control span.
    void SampleStep();
    void Advance(uint32_t increment);
};
