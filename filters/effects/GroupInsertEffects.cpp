// The group's insert templates from its records.
#include "filters/effects/Effects.h"

#include "model/Group.h"
#include "platform/memory/AudioSideMark.h"

namespace {
template <class Effect, class Settings>
bool BuildOne(Group& group, int slotIndex, int32_t type, const Settings& settings, bool* changed)
{
    ModuleSlot& slot = group.insertSlots[slotIndex];
    const bool used = settings.executionOrder > 0;
    if (IsAudioSideThread()) {
        // Nothing is made or released here: only a template of the record's type takes it.
        if (used && slot.typeCode == type && slot.IsAllocated())
            ApplyTo(settings, *slot.Get<Effect>());
        return true;
    }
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
    ReapplyOne<LoFiEffect>(*this, GroupInsertSlot::kLoFi, lofi, rate);
    ReapplyOne<CompressorEffect>(*this, GroupInsertSlot::kCompressor, compressor, rate);
    ReapplyOne<InverterEffect>(*this, GroupInsertSlot::kInverter, inverter, rate);
    ReapplyOne<StereoEffect>(*this, GroupInsertSlot::kStereo, stereo, rate);
    ReapplyOne<ShaperEffect>(*this, GroupInsertSlot::kShaper, shaper, rate);
    ReapplyOne<DistortionEffect>(*this, GroupInsertSlot::kDistortion, distortion, rate);
}

bool Group::BuildInsertEffects(bool* changed)
{
    return BuildOne<LoFiEffect>(*this, GroupInsertSlot::kLoFi, EffectType::kLoFi, lofi, changed) &&
           BuildOne<CompressorEffect>(*this, GroupInsertSlot::kCompressor, EffectType::kCompressor, compressor, changed) &&
           BuildOne<InverterEffect>(*this, GroupInsertSlot::kInverter, EffectType::kInverter, inverter, changed) &&
           BuildOne<StereoEffect>(*this, GroupInsertSlot::kStereo, EffectType::kStereo, stereo, changed) &&
           BuildOne<ShaperEffect>(*this, GroupInsertSlot::kShaper, EffectType::kShaper, shaper, changed) &&
           BuildOne<DistortionEffect>(*this, GroupInsertSlot::kDistortion, EffectType::kDistortion, distortion, changed);
}
