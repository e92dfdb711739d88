// Process runs on the audio thread.
#include "filters/effects/Effects.h"

#include <cstring>

#include "filters/effects/LfoTick.h"

FlangerEffect::FlangerEffect()
{
    for (SineLfo& l : lfo)
        l.SetControlStep(1);
}

void FlangerEffect::Reset()
{
    std::memset(ring, 0, sizeof(ring));
    writeIndex = 0;
    for (SineLfo& l : lfo)
        l.Trigger();
}

void FlangerEffect::SetSampleRate(float rate)
{
    SendEffect::SetSampleRate(rate);
    for (SineLfo& l : lfo)
        l.SetSampleRate(rate);
}

void FlangerEffect::UpdateSampleRate(float rate)
{
    SendEffect::UpdateSampleRate(rate);
    for (SineLfo& l : lfo)
        l.StoreSampleRate(rate);
}

void FlangerEffect::SetParameters(float colorMs, float depth, float hz, float phase, float feedback)
{
    tapLength = TapLength(colorMs);
    const float intensity = Intensity(50.0f, depth, tapLength);
    for (SineLfo& l : lfo) {
        l.SetFrequency(hz);
        l.SetIntensity(intensity, false);
    }
    feedbackGain = 0.95f * std::clamp(feedback, 0.0f, 1.0f);
    phaseOffset = 0.25f * phase;
    SetLfoPhase(lfo[1], WrapPhase(LfoPhase(lfo[0]) + phaseOffset));
}

void FlangerEffect::Process()
{
    if (!IsEnabled())
        return;
    const int32_t n = frameCount;
    double base = double(((writeIndex - tapLength) & kMask) + n);
    const float g = inputGain;
    const float ret = returnLevel;
    for (int32_t i = 0; i < n; ++i) {
        float* frame = ring[writeIndex];
        frame[0] = g * left[i];
        frame[1] = g * right[i];
        for (int column = 0; column < 2; ++column) {
            SineLfo& l = lfo[column];
            const float v = TickLfo(l);
            const double p = base + 2.0 * double(l.halfDepth) * double(v);
            const float y = ReadRing(p, n, column);
            output[column][i] += ret * y;
            frame[column] = frame[column] - y * feedbackGain + 1e-28f;
        }
        writeIndex = (writeIndex + 1) & kMask;
        base += 1.0;
    }
}
