// The group's insert templates from its records.
#include "filters/effects/Effects.h"

#include "model/Group.h"

namespace {
// The slot of each insert in Group::insertSlots.
constexpr int kCompressorSlot = 0;
constexpr int kInverterSlot = 1;
constexpr int kLoFiSlot = 2;
constexpr int kShaperSlot = 3;
constexpr int kStereoSlot = 4;
constexpr int kDistortionSlot = 6;

template <class Effect, class Settings>
bool BuildOne(Group& group, int slotIndex, int32_t type, const Settings& settings, bool* changed)
{
    ModuleSlot& slot = group.insertSlots[slotIndex];
    const bool used = settings.executionOrder > 0;
    if (!CreateEffectObject(group, slot, used ? type : 0, changed))
        return false;
    if (used)
        ApplyTo(settings, *slot.Get<Effect>());
    return true;
}

template <class Effect, class Settings>
void ReapplyOne(Group& group, int slotIndex, const Settings& settings, float rate)
{
    ModuleSlot& slot = group.insertSlots[slotIndex];
    if (!slot.IsAllocated())
        return;
    Effect& effect = *slot.Get<Effect>();
    effect.UpdateSampleRate(rate);
    if (settings.executionOrder > 0)
        ApplyTo(settings, effect);
}
} // namespace

void Group::UpdateInsertSampleRate(float rate)
{
    ReapplyOne<LoFiEffect>(*this, kLoFiSlot, lofi, rate);
    ReapplyOne<CompressorEffect>(*this, kCompressorSlot, compressor, rate);
    ReapplyOne<InverterEffect>(*this, kInverterSlot, inverter, rate);
    ReapplyOne<StereoEffect>(*this, kStereoSlot, stereo, rate);
    ReapplyOne<ShaperEffect>(*this, kShaperSlot, shaper, rate);
    ReapplyOne<DistortionEffect>(*this, kDistortionSlot, distortion, rate);
}

bool Group::BuildInsertEffects(bool* changed)
{
    return BuildOne<LoFiEffect>(*this, kLoFiSlot, EffectType::kLoFi, lofi, changed) &&
           BuildOne<CompressorEffect>(*this, kCompressorSlot, EffectType::kCompressor, compressor, changed) &&
           BuildOne<InverterEffect>(*this, kInverterSlot, EffectType::kInverter, inverter, changed) &&
           BuildOne<StereoEffect>(*this, kStereoSlot, EffectType::kStereo, stereo, changed) &&
           BuildOne<ShaperEffect>(*this, kShaperSlot, EffectType::kShaper, shaper, changed) &&
           BuildOne<DistortionEffect>(*this, kDistortionSlot, EffectType::kDistortion, distortion, changed);
}
