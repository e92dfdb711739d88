// Process runs on the audio thread.
#include "filters/effects/Effects.h"

#include <new>
#include <utility>

void InverterEffect::Process()
{
    if (order == 0)
        return;
    if (phase != 0) {
        for (float* channel : {left, right})
            if (channel != nullptr)
                for (int32_t i = 0; i < frameCount; ++i)
                    channel[i] = -channel[i];
    }
    if (panorama != 0 && right != nullptr)
        for (int32_t i = 0; i < frameCount; ++i)
            std::swap(left[i], right[i]);
    OutputStage();
}

void InverterEffect::Assign(const InsertEffect& source)
{
    InsertEffect::Assign(source);
    const auto& other = static_cast<const InverterEffect&>(source);
    phase = other.phase;
    panorama = other.panorama;
}

EffectProcessor* InverterEffect::CloneInto(void* place) const
{
    return new (place) InverterEffect(*this);
}
