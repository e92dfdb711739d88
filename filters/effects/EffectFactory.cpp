// Creation of the group inserts and the record-to-processor conversions.
#include "filters/effects/Effects.h"

#include <cmath>

#include "model/Group.h"

namespace {
template <class T>
int CreateInsert(ModuleSlot& slot)
{
    return slot.block.Create<T>();
}

int CreateByType(ModuleSlot& slot, int32_t type)
{
    switch (type) {
    case EffectType::kDistortion: return CreateInsert<DistortionEffect>(slot);
    case EffectType::kLoFi: return CreateInsert<LoFiEffect>(slot);
    case EffectType::kCompressor: return CreateInsert<CompressorEffect>(slot);
    case EffectType::kFilter: return CreateInsert<FilterEffect>(slot);
    case EffectType::kShaper: return CreateInsert<ShaperEffect>(slot);
    case EffectType::kStereo: return CreateInsert<StereoEffect>(slot);
    case EffectType::kInverter: return CreateInsert<InverterEffect>(slot);
    default: return ModuleSlot::kNoModuleForType;
    }
}

// A value limited to low..high; NaN gives low.
float Limit(float value, float low, float high)
{
    return float(ClampForInteger(double(value), double(low), double(high)));
}

void ApplyHead(const InsertSettingsHead& settings, InsertEffect& effect)
{
    effect.order = settings.executionOrder;
    effect.outputLevel = settings.outLevel;
    effect.bypass = settings.bypass;
}
} // namespace

bool CreateEffectObject(float rate, ModuleSlot& slot, int32_t type, bool* changed)
{
    const ModuleSwitchResult result = slot.Switch(type, [type, rate](ModuleSlot& s) {
        const int code = CreateByType(s, type);
        if (code == kMemoryOk) {
            InsertEffect* effect = s.Get<InsertEffect>();
            effect->SetSampleRate(rate);
            effect->typeCode = type;
        }
        return code;
    });
    if (changed != nullptr)
        *changed = result.changed;
    return result.ok;
}

bool CreateEffectObject(const Group& group, ModuleSlot& slot, int32_t type, bool* changed)
{
    return CreateEffectObject(group.sampleRate, slot, type, changed);
}

void ApplyTo(const CompressorSettings& settings, CompressorEffect& effect)
{
    ApplyHead(settings, effect);
    effect.SetParameters(settings.threshold, settings.ratio, settings.attack, settings.release,
                         settings.stereoLink, settings.model);
}

void ApplyTo(const InverterSettings& settings, InverterEffect& effect)
{
    ApplyHead(settings, effect);
    effect.phase = settings.phase;
    effect.panorama = settings.panorama;
}

void ApplyTo(const LoFiSettings& settings, LoFiEffect& effect)
{
    ApplyHead(settings, effect);
    const float bits = settings.bits >= 1.0f && settings.bits < 15.0f ? settings.bits : 0.0f;
    const float downSample =
        settings.downSample >= 1.0f && settings.downSample < 15500.0f ? settings.downSample : 0.0f;
    effect.baseBits = bits;
    effect.SetBits(bits);
    effect.baseDownSample = downSample;
    effect.SetDownSample(downSample);
    effect.baseNoiseLevel = effect.noiseLevel = settings.noiseLevel;
    if (settings.noiseColor >= 0.0f)
        effect.noiseColor = 1.0f - 0.9f * Limit(settings.noiseColor, 0.0f, 1.0f);
}

void ApplyTo(const ShaperSettings& settings, ShaperEffect& effect)
{
    ApplyHead(settings, effect);
    effect.shape = effect.baseShape = Limit(settings.shape, -0.5f, 0.5f);
}

void ApplyTo(const StereoSettings& settings, StereoEffect& effect)
{
    ApplyHead(settings, effect);
    // Limited to the edit range -1..1: the record keeps what was stored.
    effect.spread = effect.baseSpread = 0.5f + 0.5f * Limit(settings.spread, -1.0f, 1.0f);
}

void ApplyTo(const DistortionSettings& settings, DistortionEffect& effect)
{
    ApplyHead(settings, effect);
    const float drive = Limit(settings.drive, 0.0f, 1.0f);
    effect.baseDrive = drive;
    effect.SetParameters(drive, Limit(settings.damping, 0.0f, 1.0f), settings.type);
}

void ApplyTo(const FilterInsertSettings& settings, FilterEffect& effect)
{
    ApplyHead(settings, effect);
    if (settings.filter.type == FilterType::kNone)
        effect.order = 0;
    if (settings.executionOrder <= 0)
        return;
    const int32_t kind = std::max(FilterKindOfType(settings.filter.type), 0);
    effect.slot.SetKind(kind);
    if (FilterProcessor* filter = effect.slot.Current())
        ApplyFilterParams(settings.filter, *filter);
}
