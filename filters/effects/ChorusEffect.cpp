// Process runs on the audio thread.
#include "filters/effects/Effects.h"

#include <cstring>

#include "filters/effects/LfoTick.h"

ChorusEffect::ChorusEffect()
{
    for (SineLfo& l : lfo)
        l.SetControlStep(1);
}

void ChorusEffect::Reset()
{
    std::memset(ring, 0, sizeof(ring));
    writeIndex = 0;
    for (SineLfo& l : lfo)
        l.Trigger();
    phaseOffset = 0.25f;
    for (float& s : smoothing)
        s = 0.0f;
}

void ChorusEffect::SetSampleRate(float rate)
{
    SendEffect::SetSampleRate(rate);
    for (SineLfo& l : lfo)
        l.SetSampleRate(rate);
}

void ChorusEffect::UpdateSampleRate(float rate)
{
    SendEffect::UpdateSampleRate(rate);
    for (SineLfo& l : lfo)
        l.StoreSampleRate(rate);
}

void ChorusEffect::SetParameters(float delayMs, float depth, float hz, float phase)
{
    tapLength = TapLength(delayMs);
    halfLength = tapLength >> 1;
    const float intensity = Intensity(75.0f, depth, tapLength);
    for (SineLfo& l : lfo) {
        l.SetFrequency(hz);
        l.SetIntensity(intensity, false);
    }
    phaseOffset = 0.25f * phase;
    SetLfoPhase(lfo[1], WrapPhase(LfoPhase(lfo[0]) + phaseOffset));
    const float third = WrapPhase(LfoPhase(lfo[2]) + 0.015);
    SetLfoPhase(lfo[2], third);
    SetLfoPhase(lfo[3], WrapPhase(double(third) + phaseOffset));
}

void ChorusEffect::Process()
{
    if (!IsEnabled())
        return;
    const int32_t n = frameCount;
    double base[2] = {double(((writeIndex - tapLength) & kMask) + n),
                      double(((writeIndex - halfLength) & kMask) + n)};
    const float g = inputGain;
    const float ret = returnLevel;
    for (int32_t i = 0; i < n; ++i) {
        ring[writeIndex][0] = g * left[i];
        ring[writeIndex][1] = g * right[i];
        for (int voice = 0; voice < 4; ++voice) {
            SineLfo& l = lfo[voice];
            const float v = TickLfo(l);
            const double p = base[voice >> 1] + 2.0 * double(l.halfDepth) * double(v);
            const int column = voice & 1;
            const float read = ReadRing(p, n, column);
            float& prev = smoothing[voice];
            const float y = prev + 0.95f * (read - prev) + 1e-28f;
            prev = y;
            output[column][i] += ret * y;
        }
        writeIndex = (writeIndex + 1) & kMask;
        base[0] += 1.0;
        base[1] += 1.0;
    }
}
