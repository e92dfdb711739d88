// Process runs on the audio thread.
#include "filters/effects/Effects.h"

#include <cstring>

void DelayEffect::Reset()
{
    std::memset(ring, 0, sizeof(ring));
    readIndex = writeIndex = 0;
    damping = 1.0f;
    feedback = 0.0f;
    panning = 0.0f;
    tapLeft = tapRight = 0.0f;
}

void DelayEffect::SetParameters(float ms, float feedbackValue, float dampingValue, float panningValue)
{
    const double frames = ClampForInteger(double(sampleRate) * double(ms) * 0.001, 0.0, double(kMask));
    writeIndex = (readIndex + int32_t(frames)) & kMask;
    damping = 1.0f - 0.7f * std::clamp(dampingValue, 0.0f, 1.0f);
    feedback = 0.98f * std::clamp(feedbackValue, 0.0f, 1.0f);
    panning = std::clamp(panningValue, 0.0f, 1.0f);
}

void DelayEffect::Process()
{
    if (!IsEnabled())
        return;
    const float g = inputGain;
    const float ret = returnLevel;
    const float F = feedback;
    const float A = (1.0f - panning) * F;
    const float B = panning * F;
    const float D = damping;
    float* outL = output[0];
    float* outR = output[1];
    int32_t w = writeIndex;
    int32_t r = readIndex;
    float yL = tapLeft;
    float yR = tapRight;
    for (int32_t i = 0; i < frameCount; ++i) {
        float* slot = ring[w];
        slot[0] = F * g * left[i];
        slot[1] = A * g * right[i];
        outL[i] += ret * yL;
        outR[i] += ret * yR;
        slot[0] += A * yL;
        slot[1] += A * yR;
        slot[0] += B * yR;
        slot[1] += B * yL;
        yL = yL + 1e-28f + D * (ring[r][0] - yL);
        yR = yR + 1e-28f + D * (ring[r][1] - yR);
        w = (w + 1) & kMask;
        r = (r + 1) & kMask;
    }
    writeIndex = w;
    readIndex = r;
    tapLeft = yL;
    tapRight = yR;
}
