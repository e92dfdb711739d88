#include "modulation/core/GlideModulator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

GlideModulator::GlideModulator()
{
    kind = kKindGlide;
    factoryType = kFactoryType;
}

void GlideModulator::SetIntensity(float amount, bool)
{
    intensity = amount;
    baseIntensity = amount;
    UpdateSignedIntensity();
}

void GlideModulator::UpdateSignedIntensity()
{
    const float s = keyDistance >= 0 ? -intensity : intensity;
    signedIntensity = s;
    if (s >= 0.0f)
        glideOffset = intensityUpperTarget ? 1.0f - s : 0.0f;
    else
        glideOffset = intensityUpperTarget ? -1.0f : -s;
}

double GlideModulator::PrepareGlide(int32_t lastKey, int32_t key, double carriedTime)
{
    const int32_t previous = lastKey < 0 ? key : lastKey;
    const int32_t d = int32_t(uint8_t(previous)) - key;
    keyDistance = d;
    // The exponent is held to ±64 octaves (not a number: none), so that a huge or undefined
    // amount from a file gives a finite ratio.
    double octaves = double(d) * double(intensity) / 12.0;
    if (octaves != octaves)
        octaves = 0.0;
    octaves = std::clamp(octaves, -64.0, 64.0);
    const double ratio = std::exp2(octaves);

    double time = carriedTime;
    if (glideMode == kModeTime)
        time = double(glideTime);
    else if (glideMode == kModeSpeed)
        time = double(glideTime) * double(std::abs(d));

    // Truncated toward zero; a length beyond int32 (an unclamped stored time) is the longest
    // glide, and a time that is not a number none.
    const double length = time * 0.001 * double(sampleRate);
    int32_t n = 0;
    if (length >= double(INT32_MAX))
        n = INT32_MAX;
    else if (length > double(INT32_MIN))
        n = int32_t(length);
    samplesLeft = n;

    if (n <= 0) {
        ratioMultiplier = 1.0f;
        glideRatio = 1.0f;
        progressIncrement = 0.0f;
    } else {
        ratioMultiplier = float(std::pow(ratio, -1.0 / double(n)));
        glideRatio = float(ratio);
        progressIncrement = float(1.0 / double(n));
    }
    UpdateSignedIntensity();
    glideProgress = 0.0f;
    return time;
}

Modulator* GlideModulator::CloneInto(void* place) const
{
    return new (place) GlideModulator(*this);
}

int GlideModulator::BeginRender(int count, bool ratio)
{
    if (count < 0)
        count = 0;
    if (count > kBufferSamples)
        count = kBufferSamples;
    BindBlockBuffers();
    if (readBuffer != nullptr) {
        samplesLeft = snapshotSamplesLeft;
        if (ratio)
            glideRatio = snapshotRatio;
        else
            glideProgress = snapshotProgress;
    } else if (writeBuffer != nullptr) {
        snapshotSamplesLeft = samplesLeft;
        snapshotRatio = glideRatio;
        snapshotProgress = glideProgress;
    }
    return count;
}

template <class Output>
void GlideModulator::WalkProgress(int count, int step, Output output)
{
    const int advanced = samplesLeft > 0 ? (samplesLeft < count ? samplesLeft : count) : 0;
    float p = glideProgress;
    for (int i = 0; i < count; ++i) {
        if (i % step == 0)
            output(i, p);
        if (i < advanced)
            p += progressIncrement;
    }
    glideProgress = p;
    samplesLeft -= advanced;
}

void GlideModulator::ModulateMono(float* audio, int count)
{
    count = BeginRender(count, false);
    const float s = signedIntensity;
    const float b = glideOffset;
    WalkProgress(count, 1, [&](int i, float p) { audio[i] *= 1.0f - (p * s + b); });
    PrepareBlock();
}

void GlideModulator::ModulateStereo(StereoBuffers* pair, int count)
{
    count = BeginRender(count, false);
    const float s = signedIntensity;
    const float b = glideOffset;
    float* left = pair->left;
    float* right = pair->right;
    WalkProgress(count, 1, [&](int i, float p) {
        const float g = 1.0f - (p * s + b);
        left[i] *= g;
        right[i] *= g;
    });
    PrepareBlock();
}

void GlideModulator::CombineUnipolar(float* control, int count, int step, bool first)
{
    if (step < 1)
        step = 1;
    count = BeginRender(count, false);
    const float s = signedIntensity;
    const float b = glideOffset;
    WalkProgress(count, step, [&](int i, float p) {
        const float m = p * s + b;
        float& y = control[i / step];
        y = first ? m : 1.0f - (1.0f - y) * (1.0f - m);
    });
    PrepareBlock();
}

void GlideModulator::AddToControl(float* control, int count, int step, bool first)
{
    if (step < 1)
        step = 1;
    count = BeginRender(count, false);
    const float s = signedIntensity;
    WalkProgress(count, step, [&](int i, float p) {
        const float m = 2.0f * s * p;
        float& y = control[i / step];
        y = first ? m : y + m;
    });
    PrepareBlock();
}

void GlideModulator::MultiplyControl(float* control, int count, bool first)
{
    count = BeginRender(count, true);
    const int advanced = samplesLeft > 0 ? (samplesLeft < count ? samplesLeft : count) : 0;
    float r = glideRatio;
    for (int i = 0; i < count; ++i) {
        control[i] = first ? r : control[i] * r;
        if (i < advanced)
            r *= ratioMultiplier;
    }
    glideRatio = r;
    samplesLeft -= advanced;
    PrepareBlock();
}
