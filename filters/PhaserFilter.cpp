// The phaser: its coefficient update and recursion run on the audio thread, its display curve on
// the GUI thread.
#include <cmath>
#include <new>
#include <numbers>

#include "filters/Filters.h"

namespace {

constexpr float kBias = 1e-28f;

} // namespace

FilterProcessor* PhaserFilter::CloneInto(void* place) const { return new (place) PhaserFilter(*this); }

void PhaserFilter::ComputeResponse(float* out, int32_t count) const
{
    const double c = currentCutoff;
    const double depth = 2.0 * double(resonance) + 0.5;
    for (int32_t i = 0; i < count; ++i)
        out[i] = float(depth * std::sin(1.6 * std::numbers::pi * (1.0 - c) +
                                        std::numbers::pi * (5.0 * c + 2.0) * i / count) +
                       2.0);
}

void PhaserFilter::SetSampleRate(float rate)
{
    FilterProcessor::SetSampleRate(rate);
    Reset();
    tickCounter = 0;
}

void PhaserFilter::Reset()
{
    for (int i = 0; i < 8; ++i)
        history1[i] = history2[i] = 0.0f;
    currentCutoff = targetCutoff;
}

void PhaserFilter::UpdateCoefficients(double c, double r)
{
    // The all-pass frequency runs exponentially from 0.02 to 0.35 (in samples, whatever the rate);
    // 0.05431093007467753 is 1 / (Exp6(3) - 1).
    const double f = (Exp6(3.0 * Clamp01(c)) - 1.0) * 0.05431093007467753 * 0.32999999999999996 + 0.02;
    working.allpassCoefficient = float((1.0 - f) / (1.0 + f));
    working.feedback = float(Clamp01(r) * 0.85);
}

void PhaserFilter::Run(float* buffer, int32_t frames)
{
    const float a = working.allpassCoefficient;
    const float g = working.feedback;
    float in[4];
    float out[4];
    for (int k = 0; k < 4; ++k) {
        in[k] = history1[k];
        out[k] = history1[4 + k];
    }
    for (int32_t i = 0; i < frames; ++i) {
        const float x = buffer[i];
        float u = x + g * out[3];
        for (int k = 0; k < 4; ++k) {
            const float y = a * (u + out[k]) - in[k];
            in[k] = u + kBias;
            out[k] = y + kBias;
            u = out[k];
        }
        buffer[i] = float(0.5 * double(u) + 0.5 * double(x)); // u is the last stage's output plus the bias
    }
    for (int k = 0; k < 4; ++k) {
        history1[k] = in[k];
        history1[4 + k] = out[k];
    }
}
