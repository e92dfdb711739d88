// Process runs on the audio thread.
#include "filters/effects/Effects.h"

#include <cmath>
#include <new>

DistortionEffect::DistortionEffect()
{
    lowPass.kind = FilterKind::kLp1Pole;
    highPass.kind = FilterKind::kHp2Pole;
}

void DistortionEffect::Reset()
{
    lowPass.Reset();
    highPass.Reset();
}

void DistortionEffect::SetSampleRate(float rate)
{
    InsertEffect::SetSampleRate(rate);
    lowPass.SetSampleRate(rate);
    highPass.SetSampleRate(rate);
    // A fixed 15 Hz high-pass against DC.
    const double w = (15.0 / (0.5 * double(rate))) * (3.14159265358979323846 / 2.0);
    highPass.MapFromPrototype(HighPassWarp(w));
    type = 0;
}

void DistortionEffect::SetParameters(float driveValue, float damping, int32_t typeValue)
{
    // Drive 1.25 (transistor) and 4/3 (tube) divide by zero; the curves are defined on 0..1.
    drive = std::clamp(driveValue, 0.0f, 1.0f);
    type = typeValue;
    if (damping >= 0.0f)
        lowPass.SetParameters(std::clamp(1.0f - 0.4f * damping, 0.0f, 1.0f), 0.0f);
}

void DistortionEffect::Shape(float* buffer, int32_t frames) const
{
    const float d = drive;
    if (type == 1) {
        const float a = 48.0f * d - 72.0f;
        const float G = std::exp2(a / 6.0f);
        const float u = 0.000244140625f / G;
        const float p = -60.0f / (a + 12.0f);
        for (int32_t i = 0; i < frames; ++i) {
            const float x = buffer[i];
            if (x >= 0.0f) {
                if (x < 0.25f)
                    buffer[i] = x > 0.000244140625f ? 0.25f * std::pow(4.0f * x, 1.0f / p) : x / u;
            } else {
                const float z = -x;
                if (z <= 0.25f)
                    buffer[i] = z >= G ? -0.25f * std::pow(4.0f * z, p) : -z * u;
            }
        }
        return;
    }
    const float k = 1.5f * d + 1.0f;
    const float wp = d < 0.25f ? 0.0f : (0.5625f - (1.0f - d) * (1.0f - d)) * 1.7777778f;
    const float wn = d > 0.75f ? 1.0f : (0.5625f - (0.75f - d) * (0.75f - d)) * 1.7777778f;
    for (int32_t i = 0; i < frames; ++i) {
        const float x = buffer[i];
        if (x >= 0.0f) {
            const float t = x * (k + x) / (x * x + (k - 1.0f) * x + 1.0f);
            const float s = 1.0f - std::min(t, 1.0f);
            buffer[i] = x * (1.0f - wp) + (1.0f - s * s * s) * wp;
        } else {
            const float t = (k - x) * x / (x * x - (k - 1.0f) * x + 1.0f);
            const float v = std::max(t, -1.0f);
            buffer[i] = x * (1.0f - wn) + v * v * v * wn;
        }
    }
}

void DistortionEffect::Process()
{
    if (order == 0)
        return;
    float* channels[2] = {left, right};
    auto run = [&](int32_t offset, int32_t frames) {
        for (int c = 0; c < 2 && channels[c] != nullptr; ++c) {
            Shape(channels[c] + offset, frames);
            if (c == 1)
                lowPass.SwapChannelState();
            lowPass.Process(channels[c] + offset, frames);
            if (c == 1)
                lowPass.SwapChannelState();
        }
    };
    if (driveInput == nullptr) {
        run(0, frameCount);
    } else {
        ForEachControlChunk(
            [&](int32_t index) {
                SetParameters(baseDrive + (1.0f - baseDrive) * driveInput[index], -1.0f, type);
            },
            run);
    }
    highPass.Process(left, frameCount);
    if (right != nullptr) {
        highPass.SwapChannelState();
        highPass.Process(right, frameCount);
        highPass.SwapChannelState();
    }
    OutputStage();
}

void DistortionEffect::Assign(const InsertEffect& source)
{
    InsertEffect::Assign(source);
    const auto& other = static_cast<const DistortionEffect&>(source);
    baseDrive = other.baseDrive;
    if (!HasModulation())
        drive = other.drive;
    type = other.type;
    lowPass.CopySettingsFrom(other.lowPass);
}

EffectProcessor* DistortionEffect::CloneInto(void* place) const
{
    return new (place) DistortionEffect(*this);
}
