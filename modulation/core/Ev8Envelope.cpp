#include "modulation/core/Ev8Envelope.h"

#include <cmath>

namespace {

constexpr float kSmoothing = 0.1f;
// The reference travel of the time shortening runs from −1.05 or +1.05.
constexpr double kTravel = 1.05;

} // namespace

Ev8Envelope::Ev8Envelope()
{
    tracksRelease = 1;
    smoothing = 0.2f;
    factoryType = kFactoryType;
}

void Ev8Envelope::Trigger()
{
    released = 0;
    noteOffLess = 0;
    rampIncrement = 0.0f;
    nextStage = -1;
    const int last = LastStage();
    if (last < 0) {
        // No stages: a constant 0 that reports finished.
        currentLevel = rampValue = smoothedValue = 0.0f;
        stageFactor = 1.0f;
        stageAddend = 0.0f;
        stepsLeft = 65535;
        finished = 1;
        stepCountdown = 0;
        return;
    }
    currentLevel = rampValue = smoothedValue = stages[last].level;
    EnterStage(-1);
    finished = 0;
    stepCountdown = 0;
}

void Ev8Envelope::Release(uint32_t)
{
    JumpToRelease();
    shared->SetReleased(true);
}

void Ev8Envelope::JumpToRelease()
{
    if (released)
        return;
    released = 1;
    nextStage = loopEnd + 1;
    stepsLeft = 1;
}

void Ev8Envelope::SetControlStep(int step)
{
    if (step <= 1) {
        controlStep = 32;
        controlStepInverse = 1.0f / 32.0f;
        controlRate = 0;
    } else {
        controlStep = step;
        controlStepInverse = 1.0f / float(step);
        controlRate = 1;
    }
}

void Ev8Envelope::SetStage(int index, float timeMs, float level, float shape)
{
    if (index < 0 || index >= kStages)
        return;
    Ev8Stage& entry = stages[index];
    entry.time = 0.001f * (timeMs >= 1.0f ? timeMs : 1.0f);
    entry.level = level > -1e-12f && level < 1e-12f ? 1e-12f : level;
    double s = double(shape);
    if (s == 0.0 || s != s)
        s = 0.5;
    s = s < 0.001 ? 0.001 : (s > 0.999 ? 0.999 : s);
    const double q = s <= 0.5 ? 2.0 * s * s : s * (4.0 - 2.0 * s) - 1.0;
    const double root = 1.0 / q - 1.0;
    entry.slope = float(root * root);
}

void Ev8Envelope::EnterStage(int n)
{
    const int last = LastStage();
    if (last < 0 || n > last) {
        Finish();
        return;
    }
    const double level = double(currentLevel);
    const bool start = n < 0;
    if (start)
        n = 0;
    double target = double(stages[n].level);
    double ratio = double(stages[n].slope);
    double time = double(stages[n].time);
    if (start && time > 0.1) {
        // Start phase: 5 ms towards the last stage's level (after Trigger, the level itself).
        target = double(stages[last].level);
        ratio = 1.0;
        time = 0.005;
        n = -1;
    } else if (n == loopEnd + 1) {
        // The part of the stage still ahead, against a full travel along the same curve.
        if (level == target) {
            time = 0.0;
        } else if (level < target && level > -kTravel && target > -kTravel) {
            if (ratio < 1.0)
                time *= 1.0 - std::log(1.0 + (ratio - 1.0) * (level + kTravel) / (target + kTravel)) / std::log(ratio);
            else
                time *= (target - level) / (target + kTravel);
        } else if (level > target && level < kTravel && target < kTravel) {
            if (ratio < 1.0)
                time *= 1.0 - std::log(1.0 + (ratio - 1.0) * (level - kTravel) / (target - kTravel)) / std::log(ratio);
            else
                time *= (level - target) / (kTravel - target);
        }
    }
    // Whole control steps; the rounding's remainder carries into the next stage. The count is
    // saturated at the packing width (not a number counting as 0).
    double x = time * double(sampleRate) * double(controlStepInverse) - double(stepCarry);
    if (!(x > 0.0))
        x = 0.0;
    int32_t steps;
    if (x + 0.5 >= double(kMaxStepsLeft)) {
        steps = kMaxStepsLeft;
        stepCarry = 0.0f;
    } else {
        steps = int32_t(x + 0.5);
        stepCarry = float(double(steps) - x);
    }
    if (steps == 0)
        steps = 1;
    stepsLeft = steps;
    double k = 1.0;
    double d;
    const bool curved = (ratio <= 0.99999 || ratio >= 1.00001) && ratio > 0.0;
    if (curved) {
        if (ratio * level > 1000.0)
            ratio = 1000.0 / level;
        else if (ratio * level < -1000.0)
            ratio = -1000.0 / level;
    }
    if (curved && ratio != 1.0) {
        k = std::pow(ratio, 1.0 / double(steps));
        d = (1.0 - k) * (target - level * ratio) / (1.0 - ratio);
    } else {
        d = (target - level) / double(steps);
    }
    if (d > -1e-30 && d < 1e-30)
        d = 0.0;
    stageFactor = float(k);
    stageAddend = float(d);
    nextStage = n == loopEnd && !noteOffLess ? loopStart + 1 : n + 1;
}

void Ev8Envelope::Finish()
{
    stageFactor = 1.0f;
    stageAddend = 0.0f;
    finished = 1;
    stepsLeft = 65535;
}

inline void Ev8Envelope::ControlStep()
{
    --stepsLeft;
    currentLevel = currentLevel * stageFactor + stageAddend;
    if (stepsLeft <= 0) {
        if (nextStage > releaseEnd || nextStage >= kStages)
            Finish();
        else
            EnterStage(nextStage);
    }
}

inline void Ev8Envelope::SampleAdvance()
{
    if (stepCountdown <= 0) {
        stepCountdown = controlStep;
        ControlStep();
        rampIncrement = (currentLevel - rampValue) * controlStepInverse;
    }
    --stepCountdown;
    rampValue += rampIncrement;
    smoothedValue += (rampValue - smoothedValue) * kSmoothing;
}

void Ev8Envelope::ComputeRaw(float* raw, int count, int step)
{
    if (!controlRate || step <= 1 || step != controlStep) {
        // Per sample, whatever the step: the envelope advances exactly count samples and every
        // sample's value is stored.
        for (int i = 0; i < count; ++i) {
            SampleAdvance();
            raw[i] = smoothedValue;
        }
        return;
    }
    // Control-rate mode: one control step per full span, its value over the span; a final
    // partial span of r samples shows the present value, then advances r samples, so that the
    // envelope moves exactly count samples.
    int i = 0;
    for (; i + step <= count; i += step) {
        ControlStep();
        rampValue = currentLevel;
        smoothedValue += (currentLevel - smoothedValue) * kSmoothing;
        for (int j = 0; j < step; ++j)
            raw[i + j] = smoothedValue;
    }
    if (i < count) {
        const float v = smoothedValue;
        for (int j = i; j < count; ++j)
            raw[j] = v;
        for (int j = i; j < count; ++j)
            SampleAdvance();
    }
}

void Ev8Envelope::SetPosition(const ModulatorPosition& position)
{
    const uint32_t word = uint32_t(position.stage);
    const double level = position.position;
    currentLevel = std::isfinite(level) ? float(level) : 0.0f;
    nextStage = int32_t((word >> 26) & 31u);
    stepsLeft = int32_t(word & uint32_t(kMaxStepsLeft));
    stageFactor = position.extra1;
    stageAddend = position.extra2;
}

void Ev8Envelope::GetPosition(ModulatorPosition& position)
{
    position.position = double(currentLevel);
    position.stage = int32_t((uint32_t(nextStage) << 26) | (uint32_t(stepsLeft) & uint32_t(kMaxStepsLeft)));
    position.extra1 = stageFactor;
    position.extra2 = stageAddend;
}

void Ev8Envelope::CopySettingsFrom(const Modulator& other)
{
    if (other.factoryType != kFactoryType)
        return;
    const auto& source = static_cast<const Ev8Envelope&>(other);
    bypass = source.bypass;
    for (int i = 0; i <= source.LastStage(); ++i)
        stages[i] = source.stages[i];
    releaseEnd = source.releaseEnd;
    loopStart = source.loopStart;
    loopEnd = source.loopEnd;
    controlStep = source.controlStep;
    controlStepInverse = source.controlStepInverse;
    controlRate = source.controlRate;
}

void Ev8Envelope::CopyStateFrom(const Modulator& other)
{
    if (other.factoryType != kFactoryType)
        return;
    const auto& source = static_cast<const Ev8Envelope&>(other);
    currentLevel = source.currentLevel;
    rampIncrement = source.rampIncrement;
    rampValue = source.rampValue;
    smoothedValue = source.smoothedValue;
    stepsLeft = source.stepsLeft;
    stageFactor = source.stageFactor;
    stageAddend = source.stageAddend;
    stepCountdown = source.stepCountdown;
    nextStage = source.nextStage;
}
