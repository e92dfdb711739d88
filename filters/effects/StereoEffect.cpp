// Process runs on the audio thread.
#include "filters/effects/Effects.h"

#include <new>

namespace {
void Widen(float* l, float* r, int32_t frames, float s)
{
    if (s >= 0.5f) {
        const float w = 2.0f * (s - 0.5f);
        for (int32_t i = 0; i < frames; ++i) {
            const float L = l[i];
            const float R = r[i];
            l[i] = L + w * (L - R);
            r[i] = R + w * (R - L);
        }
    } else {
        const float a = 0.5f - s;
        for (int32_t i = 0; i < frames; ++i) {
            const float L = l[i];
            const float R = r[i];
            l[i] = a * R + (1.0f - a) * L;
            r[i] = (1.0f - a) * R + a * L;
        }
    }
}
} // namespace

void StereoEffect::Process()
{
    if (order == 0)
        return;
    if (right != nullptr) {
        auto run = [&](int32_t offset, int32_t frames) {
            if (spread != 0.5f)
                Widen(left + offset, right + offset, frames, spread);
        };
        if (spreadInput == nullptr)
            run(0, frameCount);
        else
            ForEachControlChunk(
                [&](int32_t index) { spread = std::clamp(baseSpread + 0.5f * spreadInput[index], 0.0f, 1.0f); },
                run);
    }
    OutputStage();
}

void StereoEffect::Assign(const InsertEffect& source)
{
    InsertEffect::Assign(source);
    const auto& other = static_cast<const StereoEffect&>(source);
    baseSpread = other.baseSpread;
    if (!HasModulation())
        spread = other.spread;
}

EffectProcessor* StereoEffect::CloneInto(void* place) const
{
    return new (place) StereoEffect(*this);
}
