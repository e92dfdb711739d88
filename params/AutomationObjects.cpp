// The automation classes: which parameter ids an assignment may target, what each class writes
// into the instrument or group, and what it refreshes afterwards. Apply runs on the audio
// thread inside the engine's audio scope, so nothing here allocates or waits: a holder that an
// earlier failure left empty stays empty.

#include "params/AutomationObjects.h"

#include <bit>
#include <cmath>
#include <new>

#include "engine/core/SamplerEngine.h"
#include "engine/core/Voice.h"
#include "filters/Filters.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "engine/core/ParamCurve.h"
#include "params/ParamFields.h"
#include "params/SharedField.h"

namespace {

// A group filter whose object the record's type asks for but which an earlier failure left
// empty is not created again here.
void RefreshGroupFilter(Group& group)
{
    if (group.filter.type != FilterType::kNone && group.filterSlot.GetObject() == nullptr)
        return;
    (void)SetFilterType(group.filter, group.filterSlot, group.sampleRate, nullptr);
}

// The group's insert templates match their records: every present record has its object and
// no absent one has any, so that a rebuild only reapplies settings.
bool GroupInsertKindsMatch(const Group& group)
{
    const InsertSettingsHead* records[Group::kInsertSlots] = {&group.compressor, &group.inverter, &group.lofi,
                                                             &group.shaper, &group.stereo, nullptr,
                                                             &group.distortion};
    for (int i = 0; i < Group::kInsertSlots; ++i) {
        if (records[i] == nullptr)
            continue;
        const bool present = records[i]->executionOrder > 0;
        if (present != (group.insertSlots[i].GetObject() != nullptr))
            return false;
    }
    return true;
}

// Every modulator slot whose kind has a class holds its object, as the last build left it: a
// rebuild then keeps kinds and allocates nothing. A holder emptied by a failed build is not
// retried here.
bool ModulatorHoldersFilled(const Group& group)
{
    for (int i = 0; i < GroupSettings::kModulators; ++i) {
        const int32_t kind = group.modulators[i].kind;
        const bool wantsObject = kind >= ModKind::kLfo && kind <= ModKind::kGlide;
        if (wantsObject && group.moduleSlots[i].GetObject() == nullptr)
            return false;
    }
    return true;
}

int32_t UsedTargets(const ModAssignmentList& list)
{
    const int32_t n = LoadShared(list.targetCount);
    return n < 0 ? 0 : (n > ModAssignmentList::kMaxTargets ? ModAssignmentList::kMaxTargets : n);
}

void WriteIntensities(ModAssignmentList& list, float value)
{
    const int32_t n = UsedTargets(list);
    for (int32_t t = 0; t < n; ++t)
        StoreShared(list.targets[t].intensity, value);
}

using param_fields::FilterField;
using param_fields::InsertField;
using param_fields::SendField;
using param_fields::ModulatorField;

void Write(float* field, float value)
{
    if (field != nullptr)
        StoreShared(*field, value);
}

// The resolved target of one call.
struct Target
{
    Instrument* instrument = nullptr;
    Group* group = nullptr; // null at the instrument level
};

bool Resolve(const AutObj& object, bool needsGroup, Target& target)
{
    if (object.engine == nullptr)
        return false;
    target.instrument = object.engine->GetInstrument(object.slot);
    if (target.instrument == nullptr)
        return false;
    if (object.groupIdx >= 0) {
        target.group = object.engine->GetGroup(object.slot, object.groupIdx);
        if (target.group == nullptr)
            return false;
    }
    return !needsGroup || target.group != nullptr;
}

// Classes that act on a group or on the instrument: filter and the six inserts.
template <AutClass C>
void ApplyEitherLevel(AutObj& o, const Target& t)
{
    if (t.group != nullptr) {
        Group& g = *t.group;
        if constexpr (C == AutClass::kFilter) {
            Write(FilterField(g.filter, o.paramId), o.value);
            RefreshGroupFilter(g);
        } else {
            Write(InsertField(g, o.paramId), o.value);
            if (GroupInsertKindsMatch(g))
                (void)g.BuildInsertEffects();
        }
        o.engine->RequestModulationRefresh(-1, -1);
        return;
    }
    Instrument& i = *t.instrument;
    if constexpr (C == AutClass::kFilter)
        Write(FilterField(i.fxFilter.filter, o.paramId), o.value);
    else
        Write(InsertField(i, o.paramId), o.value);
    o.engine->UpdateInstrumentInserts(o.slot);
}

void ApplyGrain(AutObj& o, Group& g)
{
    GrainSettings& grain = g.grain;
    switch (o.paramId) {
    case 30: StoreShared(grain.smooth, o.value); break;
    case 31: StoreShared(grain.formantShift, o.value); break;
    case 32: StoreShared(grain.speed, o.value); break;
    case 33: StoreShared(grain.grainLength, o.value); break;
    case 34: StoreShared(grain.sliceAttack, o.value); break;
    case 35: StoreShared(grain.sliceRelease, o.value); break;
    default: break; // 36
    }
    // Only an existing object takes the settings again; an emptied holder stays empty.
    if (g.playbackEngineSlot.GetObject() != nullptr)
        (void)g.RebuildPlaybackEngine();
    o.engine->RequestModulationRefresh(-1, -1);
}

void ApplySendLevels(AutObj& o, Instrument& i, Group& g)
{
    SendLevels& s = g.sendLevels;
    switch (o.paramId) {
    case 109: StoreShared(s.chorus, o.value); break;
    case 110: StoreShared(s.flanger, o.value); break;
    case 111: StoreShared(s.phaser, o.value); break;
    case 112: StoreShared(s.reverb, o.value); break;
    case 113: StoreShared(s.delay, o.value); break;
    default: break;
    }
    i.UpdateGroupFxFlags();
    const float levels[kVoiceSendCount] = {s.delay, s.chorus, s.flanger, s.phaser, s.reverb};
    for (Voice* voice : o.engine->voicePool.voicesByIndex) {
        if (voice == nullptr || voice->active.load(std::memory_order_acquire) == 0 ||
            voice->slot.load(std::memory_order_relaxed) != o.slot ||
            voice->groupIndex.load(std::memory_order_relaxed) != o.groupIdx)
            continue;
        for (int k = 0; k < kVoiceSendCount; ++k)
            voice->sendLevels[k] = levels[k];
    }
}

void ApplyAmp(AutObj& o, const Target& t)
{
    if (t.group != nullptr) {
        float* fields[3] = {&t.group->volume, &t.group->pan, &t.group->tune};
        Write(fields[o.paramId - 116], o.value);
    } else {
        float* fields[3] = {&t.instrument->masterVolume, &t.instrument->masterPan, &t.instrument->masterTune};
        Write(fields[o.paramId - 116], o.value);
    }
    o.engine->UpdateVoiceLevels(o.slot, o.groupIdx, -1);
}

void ApplyModulator(AutObj& o, Group& g, bool routing)
{
    if (routing) {
        if (o.modIdx >= GroupSettings::kRoutings)
            return;
        WriteIntensities(g.routings[o.modIdx], o.value);
    } else {
        if (o.modIdx >= GroupSettings::kModulators)
            return;
        ModSlot& slot = g.modulators[o.modIdx];
        if (o.paramId == 152)
            WriteIntensities(slot, o.value);
        else
            Write(ModulatorField(slot, o.paramId), o.value);
    }
    // The rebuild keeps every held object (and so allocates nothing) while all holders are
    // as the last build left them; envelopes restart with it.
    if (ModulatorHoldersFilled(g)) {
        (void)g.BuildAllModulators();
        if (routing)
            (void)g.BuildAllRoutingSources();
    }
    o.engine->RequestModulationRefresh(-1, -1);
}

} // namespace

AutClass AutClassOf(int32_t id)
{
    if (id >= 2 && id <= 27)
        return AutClass::kFilter;
    if (id >= 30 && id <= 36)
        return AutClass::kGrain;
    if (id >= 40 && id <= 42)
        return AutClass::kDistortion;
    if (id >= 45 && id <= 49)
        return AutClass::kLoFi;
    if (id >= 52 && id <= 53)
        return AutClass::kStereo;
    if (id == 56)
        return AutClass::kInverter;
    if (id >= 59 && id <= 60)
        return AutClass::kShaper;
    if (id >= 63 && id <= 67)
        return AutClass::kCompressor;
    if (id >= 72 && id <= 75)
        return AutClass::kChorus;
    if (id >= 78 && id <= 83)
        return AutClass::kFlanger;
    if (id >= 86 && id <= 90)
        return AutClass::kPhaser;
    if (id >= 93 && id <= 98)
        return AutClass::kReverb;
    if (id >= 101 && id <= 105)
        return AutClass::kDelay;
    if (id >= 109 && id <= 113)
        return AutClass::kSendLevels;
    if (id >= 116 && id <= 118)
        return AutClass::kAmp;
    if (id >= 122 && id <= 127)
        return AutClass::kEnvelope;
    if (id >= 130 && id <= 132)
        return AutClass::kDbd;
    if (id == 135)
        return AutClass::kGlide;
    if (id >= 138 && id <= 143)
        return AutClass::kLfo;
    if (id >= 146 && id <= 149)
        return AutClass::kEnvFollow;
    if (id >= 152 && id <= 154)
        return AutClass::kIntMod;
    if (id == 158)
        return AutClass::kExtMod;
    return AutClass::kNone;
}

bool AutClassNeedsGroup(AutClass c)
{
    switch (c) {
    case AutClass::kGrain:
    case AutClass::kSendLevels:
    case AutClass::kEnvelope:
    case AutClass::kDbd:
    case AutClass::kGlide:
    case AutClass::kLfo:
    case AutClass::kEnvFollow:
    case AutClass::kIntMod:
    case AutClass::kExtMod:
        return true;
    default:
        return false;
    }
}

int32_t AutClassModuleLimit(AutClass c)
{
    switch (c) {
    case AutClass::kEnvelope:
    case AutClass::kDbd:
    case AutClass::kGlide:
    case AutClass::kLfo:
    case AutClass::kEnvFollow:
    case AutClass::kIntMod:
        return GroupSettings::kModulators;
    case AutClass::kExtMod:
        return GroupSettings::kRoutings;
    default:
        return 0; // the module index is not used
    }
}

template <AutClass C>
void AutObjOf<C>::Apply()
{
    Target t;
    if (!Resolve(*this, AutClassNeedsGroup(C), t))
        return;
    if constexpr (C == AutClass::kFilter || C == AutClass::kDistortion || C == AutClass::kLoFi ||
                  C == AutClass::kStereo || C == AutClass::kInverter || C == AutClass::kShaper ||
                  C == AutClass::kCompressor) {
        ApplyEitherLevel<C>(*this, t);
    } else if constexpr (C == AutClass::kChorus || C == AutClass::kFlanger || C == AutClass::kPhaser ||
                         C == AutClass::kReverb || C == AutClass::kDelay) {
        Write(SendField(*t.instrument, paramId), value);
        engine->UpdateInstrumentSends(slot, true);
    } else if constexpr (C == AutClass::kGrain) {
        ApplyGrain(*this, *t.group);
    } else if constexpr (C == AutClass::kSendLevels) {
        ApplySendLevels(*this, *t.instrument, *t.group);
    } else if constexpr (C == AutClass::kAmp) {
        ApplyAmp(*this, t);
    } else if constexpr (C == AutClass::kExtMod) {
        ApplyModulator(*this, *t.group, true);
    } else {
        ApplyModulator(*this, *t.group, false);
    }
}

template <AutClass C>
AutObj* MakeAutObj()
{
    return new (std::nothrow) AutObjOf<C>;
}

AutObj* CreateAutObj(AutClass c)
{
    switch (c) {
    case AutClass::kFilter: return MakeAutObj<AutClass::kFilter>();
    case AutClass::kGrain: return MakeAutObj<AutClass::kGrain>();
    case AutClass::kDistortion: return MakeAutObj<AutClass::kDistortion>();
    case AutClass::kLoFi: return MakeAutObj<AutClass::kLoFi>();
    case AutClass::kStereo: return MakeAutObj<AutClass::kStereo>();
    case AutClass::kInverter: return MakeAutObj<AutClass::kInverter>();
    case AutClass::kShaper: return MakeAutObj<AutClass::kShaper>();
    case AutClass::kCompressor: return MakeAutObj<AutClass::kCompressor>();
    case AutClass::kChorus: return MakeAutObj<AutClass::kChorus>();
    case AutClass::kFlanger: return MakeAutObj<AutClass::kFlanger>();
    case AutClass::kPhaser: return MakeAutObj<AutClass::kPhaser>();
    case AutClass::kReverb: return MakeAutObj<AutClass::kReverb>();
    case AutClass::kDelay: return MakeAutObj<AutClass::kDelay>();
    case AutClass::kSendLevels: return MakeAutObj<AutClass::kSendLevels>();
    case AutClass::kAmp: return MakeAutObj<AutClass::kAmp>();
    case AutClass::kEnvelope: return MakeAutObj<AutClass::kEnvelope>();
    case AutClass::kDbd: return MakeAutObj<AutClass::kDbd>();
    case AutClass::kGlide: return MakeAutObj<AutClass::kGlide>();
    case AutClass::kLfo: return MakeAutObj<AutClass::kLfo>();
    case AutClass::kEnvFollow: return MakeAutObj<AutClass::kEnvFollow>();
    case AutClass::kIntMod: return MakeAutObj<AutClass::kIntMod>();
    case AutClass::kExtMod: return MakeAutObj<AutClass::kExtMod>();
    default: return nullptr;
    }
}

AutObj* AutomationList::Add(SamplerEngine* engine, int32_t paramId, int32_t type, int32_t slot,
                            int32_t groupIdx, int32_t modIdx)
{
    const AutClass c = AutClassOf(paramId);
    if (c == AutClass::kNone || (AutClassNeedsGroup(c) && groupIdx < 0))
        return nullptr;
    const int32_t module = modIdx < 0 ? 0 : modIdx;
    const int32_t limit = AutClassModuleLimit(c);
    if (limit > 0 && module >= limit)
        return nullptr;
    if (Find(paramId, type, modIdx) != nullptr)
        Remove(paramId, type, modIdx);
    const int32_t index = FreeIndex();
    if (index < 0)
        return nullptr;
    AutObj* object = CreateAutObj(c);
    if (object == nullptr)
        return nullptr;
    object->Curve().InitFromDescriptor(paramId);
    object->paramId = paramId;
    object->engine = engine;
    object->groupIdx = groupIdx;
    object->slot = slot;
    object->modIdx = module;
    object->type = type;
    object->enabled = 1;
    object->applied = 0;
    objects[index] = object;
    if (index == count)
        ++count;
    UpdateFlags();
    return object;
}

void AutObj::SetDelayMs(float ms)
{
    delayMS = ms;
    const double blocks =
        double(ms) * 0.001 * double(engine != nullptr ? engine->sampleRate : 0.0f) / 512.0;
    if (!(blocks > 0.0) || !std::isfinite(blocks))
        smoothing = 1.0f;
    else
        smoothing = float(1.0 - std::exp(std::log(0.01) / blocks));
    Curve().smoothing = smoothing;
}

void AutObj::SendFeedback(float v)
{
    const ParamCurve& curve = Curve();
    fedValue = v;
    takeoverDir = v > curve.normalized ? 2 : (v < curve.normalized ? 1 : 0);
    if (engine == nullptr)
        return;
    if (type == kTypeHostAutomation) {
        // The host interface carries an int: the float's bits travel unchanged.
        engine->NotifyHostAutomation(midiCC, std::bit_cast<int32_t>(v));
        return;
    }
    if (type != kTypeMidiController || midiCC < 0 || midiCC > 127)
        return;
    int32_t channel = 0;
    if (const Instrument* instrument = engine->GetInstrument(slot)) {
        channel = instrument->midiChannel;
        if (channel == -1) {
            const Group* group = engine->GetGroup(slot, groupIdx);
            channel = group != nullptr ? group->midiChannel : 0;
        }
    }
    // Channels 17..32 (the slots of the second port) go out as 1..16 on every port.
    const int32_t status = channel >= 1 ? 0xB0 | ((channel - 1) & 0x0F) : 0xB0;
    const double scaled = std::trunc(double(v) * 127.0);
    const int32_t data = !(scaled > 0.0) ? 0 : (scaled >= 127.0 ? 127 : int32_t(scaled));
    engine->SendMidiOut(status, midiCC, data);
}
