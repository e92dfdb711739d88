// Process runs on the audio thread.
#include "filters/effects/Effects.h"

#include <cmath>

#include "filters/effects/LfoTick.h"

PhaserEffect::PhaserEffect()
{
    for (SineLfo& l : lfo)
        l.SetControlStep(1);
}

void PhaserEffect::SetSampleRate(float rate)
{
    SendEffect::SetSampleRate(rate);
    for (SineLfo& l : lfo)
        l.SetSampleRate(rate);
    for (auto& channel : stages)
        for (Stage& s : channel)
            s = Stage{};
}

void PhaserEffect::SetParameters(float depthValue, float hz, float phase, float feedback)
{
    depth = depthValue;
    for (SineLfo& l : lfo) {
        l.SetFrequency(hz);
        l.SetIntensity(depthValue, false);
    }
    feedbackGain = 0.85f * std::clamp(feedback, 0.0f, 1.0f);
    phaseOffset = 0.25f * phase;
    SetLfoPhase(lfo[1], WrapPhase(LfoPhase(lfo[0]) + phaseOffset));
}

namespace {
// e^m by its eighth-order Taylor polynomial; 1 near 0.
float ExpTaylor(float m)
{
    if (std::fabs(m) < 1e-5f)
        return 1.0f;
    float term = 1.0f;
    float sum = 1.0f;
    for (int k = 1; k <= 8; ++k) {
        term *= m / float(k);
        sum += term;
    }
    return sum;
}
} // namespace

void PhaserEffect::Process()
{
    if (!IsEnabled())
        return;
    const float g = inputGain;
    const float ret = returnLevel;
    float* inputs[2] = {left, right};
    for (int32_t i = 0; i < frameCount; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
            SineLfo& l = lfo[channel];
            const float v = TickLfo(l);
            const float h = l.halfDepth;
            const float m = 3.0f * (h * v + std::fabs(h));
            const float e = ExpTaylor(m);
            const float a = (e - 1.0f) * 0.05431093007467753f * 0.3141666054725647f + 0.01916665956377983f;
            const float c = (1.0f - a) / (1.0f + a);
            Stage* stage = stages[channel];
            float x = g * inputs[channel][i] + feedbackGain * stage[3].previousOutput;
            for (int k = 0; k < 4; ++k) {
                const float y = (stage[k].previousOutput + x) * c - stage[k].previousInput;
                stage[k].previousOutput = y + 1e-28f;
                stage[k].previousInput = x + 1e-28f;
                x = y;
            }
            output[channel][i] += ret * x;
        }
    }
}
