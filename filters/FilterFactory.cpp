// The factory: configuration on the GUI thread under the engine edit lock.
#include <utility>

#include "filters/Filters.h"

namespace {

constexpr int32_t kKindOfType[19] = {
    FilterKind::kNone,    FilterKind::kLp1Pole,       FilterKind::kHp1Pole,   FilterKind::kLp2Pole,
    FilterKind::kHp2Pole, FilterKind::kBp2Pole,       FilterKind::kLp4Pole,   FilterKind::kHp4Pole,
    FilterKind::kBp4Pole, FilterKind::kBr4Pole,       FilterKind::kLp6Pole,   FilterKind::kPhaser,
    FilterKind::kVowelA,  FilterKind::kVowelB,        FilterKind::kSampleAndHold,
    FilterKind::kVersatile, FilterKind::kEq1Band,     FilterKind::kEq2Band,   FilterKind::kEq3Band};

template <class T>
int Construct(ModuleSlot& slot)
{
    return slot.block.Create<T>();
}

using CreateFunction = int (*)(ModuleSlot&);

// The creation function of a kind, null for a kind without a class.
CreateFunction CreatorOf(int32_t kind)
{
    switch (kind) {
    case FilterKind::kLp1Pole: return &CreateLp1PoleFilter;
    case FilterKind::kHp1Pole: return &CreateHp1PoleFilter;
    case FilterKind::kHp2Pole: return &CreateHp2PoleFilter;
    case FilterKind::kLp2Pole: return &CreateLp2PoleFilter;
    case FilterKind::kBp2Pole: return &CreateBp2PoleFilter;
    case FilterKind::kBp4Pole: return &CreateBp4PoleFilter;
    case FilterKind::kBr4Pole: return &CreateBr4PoleFilter;
    case FilterKind::kLp4Pole: return &CreateLp4PoleFilter;
    case FilterKind::kHp4Pole: return &CreateHp4PoleFilter;
    case FilterKind::kVowelA: return &CreateVowelAFilter;
    case FilterKind::kVowelB: return &CreateVowelBFilter;
    case FilterKind::kLp6Pole: return &CreateLp6PoleFilter;
    case FilterKind::kPhaser: return &CreatePhaserFilter;
    case FilterKind::kSampleAndHold: return &CreateSampleAndHoldFilter;
    case FilterKind::kVersatile: return &CreateVersatileFilter;
    case FilterKind::kEq1Band: return &CreateEq1BandFilter;
    case FilterKind::kEq2Band: return &CreateEq2BandFilter;
    case FilterKind::kEq3Band: return &CreateEq3BandFilter;
    default: return nullptr;
    }
}

// Creates kind in the slot's empty block at the rate; a kind without a class ends like a failed
// allocation, so the slot keeps no type it cannot hold.
int CreateInSlot(ModuleSlot& slot, int32_t kind, float rate)
{
    const CreateFunction create = CreatorOf(kind);
    if (create == nullptr)
        return kMemoryNotAllocated;
    const int code = create(slot);
    if (code != kMemoryOk || !slot.IsAllocated())
        return code != kMemoryOk ? code : kMemoryOutOfMemory;
    FilterProcessor* filter = slot.Get<FilterProcessor>();
    filter->SetSampleRate(rate);
    filter->kind = kind;
    return kMemoryOk;
}

} // namespace

int CreateLp1PoleFilter(ModuleSlot& slot) { return Construct<Lp1PoleFilter>(slot); }
int CreateHp1PoleFilter(ModuleSlot& slot) { return Construct<Hp1PoleFilter>(slot); }
int CreateLp2PoleFilter(ModuleSlot& slot) { return Construct<Lp2PoleFilter>(slot); }
int CreateHp2PoleFilter(ModuleSlot& slot) { return Construct<Hp2PoleFilter>(slot); }
int CreateBp2PoleFilter(ModuleSlot& slot) { return Construct<Bp2PoleFilter>(slot); }
int CreateLp4PoleFilter(ModuleSlot& slot) { return Construct<Lp4PoleFilter>(slot); }
int CreateHp4PoleFilter(ModuleSlot& slot) { return Construct<Hp4PoleFilter>(slot); }
int CreateBp4PoleFilter(ModuleSlot& slot) { return Construct<Bp4PoleFilter>(slot); }
int CreateBr4PoleFilter(ModuleSlot& slot) { return Construct<Br4PoleFilter>(slot); }
int CreateLp6PoleFilter(ModuleSlot& slot) { return Construct<Lp6PoleFilter>(slot); }
int CreateVowelAFilter(ModuleSlot& slot) { return Construct<VowelAFilter>(slot); }
int CreateVowelBFilter(ModuleSlot& slot) { return Construct<VowelBFilter>(slot); }
int CreatePhaserFilter(ModuleSlot& slot) { return Construct<PhaserFilter>(slot); }
int CreateSampleAndHoldFilter(ModuleSlot& slot) { return Construct<SampleAndHoldFilter>(slot); }

int32_t FilterKindOfType(int32_t type)
{
    if (type < 0 || type > 18)
        return -1;
    return kKindOfType[type];
}

bool CreateFilter(ModuleSlot& slot, int32_t kind, float rate, bool* replaced)
{
    const ModuleSwitchResult result =
        slot.Switch(kind, [kind, rate](ModuleSlot& s) { return CreateInSlot(s, kind, rate); });
    if (replaced != nullptr)
        *replaced = result.changed;
    return result.ok;
}

bool SetFilterType(FilterSettings& settings, ModuleSlot& slot, float rate, bool* changed)
{
    if (changed != nullptr)
        *changed = false;
    const int32_t kind = FilterKindOfType(settings.type);
    if (kind < 0)
        return false;
    if (!CreateFilter(slot, kind, rate, changed))
        return false;
    if (FilterProcessor* filter = slot.Get<FilterProcessor>())
        ApplyFilterParams(settings, *filter);
    return true;
}

void ApplyFilterParams(const FilterSettings& settings, FilterProcessor& filter)
{
    if (filter.isBandFilter != 0) {
        auto& eq = static_cast<EqFilter&>(filter);
        const float bands[EqFilter::kMaxBands][3] = {
            {settings.freq_1, settings.bandWidth_1, settings.gain_1},
            {settings.freq_2, settings.bandWidth_2, settings.gain_2},
            {settings.freq_3, settings.bandWidth_3, settings.gain_3}};
        for (int32_t b = 0; b < eq.bandCount && b < EqFilter::kMaxBands; ++b)
            eq.SetBand(b, bands[b][0], bands[b][1], bands[b][2]);
    } else {
        if (filter.kind == FilterKind::kSampleAndHold)
            static_cast<SampleAndHoldFilter&>(filter).holdParameter = settings.sampleAndHoldFactor;
        filter.SetParameters(settings.cutoff, settings.resonance);
        if (filter.kind == FilterKind::kVersatile)
            static_cast<VersatileFilter&>(filter).ApplyStageSettings(settings);
    }
    filter.executionOrder = settings.executionOrder;
    filter.bypass = settings.bypass;
}

void FilterSlot::SetKind(int32_t kind)
{
    const FilterProcessor* held = Current();
    if (held != nullptr && held->kind == kind)
        return;
    if (held != nullptr) {
        spare.Release();
    } else {
        current.block.Swap(spare.block);
        std::swap(current.typeCode, spare.typeCode);
    }
    spare.typeCode = 0;
    if (kind >= FilterKind::kFirst && kind <= FilterKind::kLast &&
        CreateInSlot(spare, kind, sampleRate) == kMemoryOk)
        spare.typeCode = kind;
    // The new object (or nothing) becomes current; the previous one stays alive in the spare.
    current.block.Swap(spare.block);
    std::swap(current.typeCode, spare.typeCode);
}
