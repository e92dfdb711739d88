// Process runs on the audio thread.
#include "filters/effects/Effects.h"

#include <cmath>
#include <new>

namespace {
void ShapeBlock(float* buffer, int32_t frames, float shape)
{
    const float d = (0.5f + shape) * 8.0f;
    for (int32_t i = 0; i < frames; ++i) {
        const float x = buffer[i];
        if (d >= 5.0f) {
            const float t = std::min(std::fabs(x * (d - 4.0f)), 1.0f);
            buffer[i] = std::copysign(2.0f * t - t * t, x);
        } else if (d < 4.0f) {
            const float a = 0.975f * d + 0.1f;
            buffer[i] = (a * x + x * x * x) / (1.0f + a);
        } else {
            const float g = d - 4.0f;
            const float t = std::min(std::fabs(x), 1.0f);
            buffer[i] = std::copysign(2.0f * t - t * t, x) * g + (1.0f - g) * x;
        }
    }
}
} // namespace

void ShaperEffect::Process()
{
    if (order == 0)
        return;
    float* channels[2] = {left, right};
    auto run = [&](int32_t offset, int32_t frames) {
        for (float* channel : channels)
            if (channel != nullptr)
                ShapeBlock(channel + offset, frames, shape);
    };
    if (shapeInput == nullptr)
        run(0, frameCount);
    else
        ForEachControlChunk(
            [&](int32_t index) { shape = std::clamp(baseShape + 0.5f * shapeInput[index], -0.5f, 0.5f); }, run);
    OutputStage();
}

void ShaperEffect::Assign(const InsertEffect& source)
{
    InsertEffect::Assign(source);
    const auto& other = static_cast<const ShaperEffect&>(source);
    baseShape = other.baseShape;
    if (!HasModulation())
        shape = other.shape;
}

EffectProcessor* ShaperEffect::CloneInto(void* place) const
{
    return new (place) ShaperEffect(*this);
}
