// Building a group's modulator slots and routing entries into the objects of its 48 holders
// (0..15 the slots, 16..47 the entries). Loader or GUI thread.
#include <cmath>
#include <new>

#include "model/Group.h"
#include "modulation/core/AhdsrEnvelope.h"
#include "modulation/core/ArpeggModulator.h"
#include "modulation/core/DbdEnvelope.h"
#include "modulation/core/EnvFollowModulator.h"
#include "modulation/core/Ev8Envelope.h"
#include "modulation/core/GlideModulator.h"
#include "modulation/core/Lfo.h"
#include "modulation/core/ModTargetNames.h"
#include "modulation/core/Modulator.h"
#include "modulation/core/ModulatorFactory.h"
#include "modulation/core/MultiLfo.h"
#include "modulation/core/RoutingSourceModulator.h"

namespace {

// Factory types of the LFO record's shapes 0 sine, 1 rectangle, 2 triangle, 3 sawtooth,
// 4 random, 5 multi.
constexpr int32_t kLfoFactoryType[6] = {5, 3, 6, 4, 1, 2};
constexpr int32_t kEnvelopeFactoryType[3] = {7, 9, 8}; // ahdsr, ev8, dbd
constexpr int32_t kArpeggFactoryType = 10;
constexpr int32_t kEnvFollowFactoryType = 11;
constexpr int32_t kGlideFactoryType = 12;
constexpr int32_t kRoutingSourceFactoryType = 13;

// The bounds of a rate that the LFO shapes and the step modulator run with; a rate of 0 would
// divide by zero in their phase steps and a negative or NaN rate gives a NaN normalized rate.
constexpr float kMinRateHz = 0.02f;
constexpr float kMaxRateHz = 210.0f;

// A breakpoint index held to −1..31 (−1: no stage).
int32_t ClampStageIndex(int32_t index)
{
    return index < -1 ? -1 : (index >= Ev8Envelope::kStages ? Ev8Envelope::kStages - 1 : index);
}

Modulator* HeldModulator(const ModuleSlot& holder)
{
    return holder.Get<Modulator>();
}

// The held object when it is of the requested factory type: settings never reach an object of
// another class.
Modulator* HeldOfType(const ModuleSlot& holder, int32_t type)
{
    Modulator* m = HeldModulator(holder);
    return m != nullptr && m->factoryType == type ? m : nullptr;
}

// "intensity_upper" as the one assignment.
bool UpperIntensityOnly(const ModAssignmentList& list)
{
    return list.targetCount == 1 && list.targets[0].target == ModTarget::kIntensityUpper;
}

// The rate as a control value: x = (ln(8 r) + 2.74) / 10.695 × 4 − 2 (in double, stored as
// float), limited to ±2 through its exponent, then (2 + x) / 4. 1 Hz gives 0.4506.
float NormalizedRate(float hz)
{
    float x = float((std::log(8.0 * double(hz)) + double(2.74f)) / double(10.695f) * 4.0 - 2.0);
    if (!(std::fabs(x) < 2.0f))
        x = std::signbit(x) ? -2.0f : 2.0f;
    return (2.0f + x) * 0.25f;
}

// The slot's rate (tempo-synced when its note value is on) held to kMinRateHz..kMaxRateHz, a
// rate that is not a number counting as the lowest.
float ClampedRate(const ModSlot& slot, float tempo)
{
    float rate = slot.noteValue_frequency.ToRateHzClamped(slot.frequency, tempo, kMinRateHz, kMaxRateHz);
    if (!(rate >= kMinRateHz))
        rate = kMinRateHz; // NaN too
    if (rate > kMaxRateHz)
        rate = kMaxRateHz;
    return rate;
}

} // namespace

int32_t Group::GetModulatorSource(const ModAssignment& assignment) const
{
    if (assignment.target != ModTarget::kIntensity && assignment.target != ModTarget::kIntensityUpper)
        return 0;
    const int index = assignment.targetModIdx;
    if (index < 0 || index >= kModulators)
        return 0;
    const Modulator* m = HeldModulator(moduleSlots[index]);
    return m != nullptr ? m->Category() : 0;
}

bool Group::BuildModulator(ModSlot& slot, ModuleSlot& holder, bool* changed, bool* released)
{
    bool localChanged = false;
    bool localReleased = false;
    bool& wasChanged = changed != nullptr ? *changed : localChanged;
    bool& wasReleased = released != nullptr ? *released : localReleased;
    wasChanged = false;
    wasReleased = false;
    const Modulator* before = HeldModulator(holder);
    const bool heldBefore = before != nullptr;
    const int32_t userCount = heldBefore ? before->userCount : 0;

    // The factory type the slot asks for; 0 releases, -1 means no class exists for the slot's
    // settings (the object is released too, so none of another class keeps playing for it).
    int32_t type = 0;
    bool ok = true;
    switch (slot.kind) {
    case ModKind::kNone: type = 0; break;
    case ModKind::kLfo: type = slot.LFO.type >= 0 && slot.LFO.type < 6 ? kLfoFactoryType[slot.LFO.type] : -1; break;
    case ModKind::kEnvelope:
        type = slot.Envelope.type >= 0 && slot.Envelope.type < 3 ? kEnvelopeFactoryType[slot.Envelope.type] : -1;
        break;
    case ModKind::kArpegg: type = slot.Arpegg.type == 0 ? kArpeggFactoryType : -1; break;
    case ModKind::kEnvFollow: type = slot.EnvFollow.type == 0 ? kEnvFollowFactoryType : -1; break;
    case ModKind::kGlide: type = kGlideFactoryType; break;
    case ModKind::kXSync: type = -1; break;
    default: type = 0; break; // unknown kinds: nothing plays, and the build succeeds
    }
    if (type < 0) {
        CreateModulator(*this, holder, 0, &wasChanged);
        ok = false;
    } else {
        ok = CreateModulator(*this, holder, type, &wasChanged);
    }

    Modulator* object = type > 0 ? HeldOfType(holder, type) : nullptr;
    if (object != nullptr) {
        // The intensity setters read this flag, so it is in place before the settings.
        object->intensityUpperTarget = UpperIntensityOnly(slot) ? 1 : 0;
        switch (slot.kind) {
        case ModKind::kLfo:
            ApplyLfoSettings(slot, *static_cast<Lfo*>(object));
            if (wasChanged)
                object->Trigger();
            break;
        case ModKind::kEnvelope:
            ApplyEnvelopeSettings(slot, *object);
            object->Trigger();
            break;
        case ModKind::kArpegg:
            if (wasChanged)
                object->Trigger();
            ApplyArpeggSettings(slot, *static_cast<ArpeggModulator*>(object));
            break;
        case ModKind::kEnvFollow:
            ApplyEnvFollowSettings(slot, *static_cast<EnvFollowModulator*>(object));
            break;
        case ModKind::kGlide:
            ApplyGlideSettings(slot, *static_cast<GlideModulator*>(object));
            if (wasChanged)
                object->Trigger();
            break;
        default:
            break;
        }
        if ((object->kind == Modulator::kKindEnvelope || object->kind == Modulator::kKindLfo ||
             object->kind == Modulator::kKindStep) &&
            slot.retrigger == 0)
            object->AllocateBuffer();
    }

    if (Modulator* held = HeldModulator(holder)) {
        if (wasChanged)
            held->userCount = userCount;
        held->intensityUpperTarget = UpperIntensityOnly(slot) ? 1 : 0;
    }
    wasReleased = heldBefore && HeldModulator(holder) == nullptr;
    return ok;
}

bool Group::BuildRoutingSource(RoutingEntry& entry, ModuleSlot& holder, RoutingTable& record, bool* changed,
                               bool* released)
{
    bool localChanged = false;
    bool localReleased = false;
    bool& wasChanged = changed != nullptr ? *changed : localChanged;
    bool& wasReleased = released != nullptr ? *released : localReleased;
    wasChanged = false;
    wasReleased = false;
    record.intensity = 1.0f;
    record.destination = 0;
    record.value = 1.0f;
    record.source = 0;
    record.ccNumber = 0;

    bool ok = true;
    if (entry.active == 0) {
        ok = CreateModulator(*this, holder, 0, &wasChanged);
    } else if (entry.active == 1) {
        const ModAssignment& first = entry.targets[0];
        bool low = first.target < 38;
        if (first.target == ModTarget::kIntensity || first.target == ModTarget::kIntensityUpper)
            low = GetModulatorSource(first) == 2;
        const bool noteConstant = entry.source >= RoutingSource::kKeyPos && entry.source <= RoutingSource::kRlsTrigCounter;
        const bool bipolar = entry.source == RoutingSource::kPitchBend || entry.source == RoutingSource::kKeyPos;

        if (noteConstant || (entry.UsedCount() == 1 && !low)) {
            // The note-on code and the note-time update read the record; no object runs.
            CreateModulator(*this, holder, 0, &wasChanged);
            wasChanged = entry.source != RoutingSource::kNone;
            record.intensity = first.intensity;
            record.destination = first.target;
            record.targetModIdx = uint8_t(first.targetModIdx);
            record.source = entry.source;
            record.ccNumber = entry.ccNumber;
            record.ccIndex = entry.ccIndex;
            if (entry.hasTable) {
                if (!entry.tableBuilt) {
                    entry.FillDefaultTable(bipolar);
                    entry.tableBuilt = 1;
                }
                if (record.lookup == nullptr)
                    record.lookup = new (std::nothrow) float[RoutingEntry::kTableSize];
                if (record.lookup == nullptr)
                    return false;
                for (int i = 0; i < RoutingEntry::kTableSize; ++i)
                    record.lookup[i] = entry.table[i];
            } else {
                delete[] record.lookup;
                record.lookup = nullptr;
            }
            return true;
        }

        const bool heldBefore = HeldModulator(holder) != nullptr;
        ok = CreateModulator(*this, holder, kRoutingSourceFactoryType, &wasChanged);
        if (wasChanged)
            wasReleased = heldBefore && HeldModulator(holder) == nullptr;
        // The entry's table is made once, and its edited values are kept from then on.
        if (entry.hasTable && !entry.tableBuilt) {
            entry.FillDefaultTable(bipolar);
            entry.tableBuilt = 1;
        }
        if (Modulator* object = HeldOfType(holder, kRoutingSourceFactoryType)) {
            object->intensityUpperTarget = UpperIntensityOnly(entry) ? 1 : 0;
            if (!ApplyRoutingSourceSettings(entry, *static_cast<RoutingSourceModulator*>(object)))
                ok = false;
        }
    }
    // active 2 and above: the entry is left as it is.

    // An entry left without an object (switched off, or its object could not be made) gets its
    // default table again when it next runs with one.
    if (!holder.IsAllocated())
        entry.tableBuilt = 0;
    if (Modulator* held = HeldModulator(holder))
        held->intensityUpperTarget = UpperIntensityOnly(entry) ? 1 : 0;
    return ok;
}

bool Group::BuildModulatorAt(int32_t index, bool* changed)
{
    bool localChanged = false;
    bool& wasChanged = changed != nullptr ? *changed : localChanged;
    wasChanged = false;
    if (index < 0 || index >= kModulators)
        return false;
    bool released = false;
    return BuildModulator(modulators[index], moduleSlots[index], &wasChanged, &released);
}

bool Group::BuildRoutingSourceAt(int32_t index, bool* changed)
{
    bool localChanged = false;
    bool& wasChanged = changed != nullptr ? *changed : localChanged;
    wasChanged = false;
    if (index < 0 || index >= kRoutings)
        return false;
    bool released = false;
    return BuildRoutingSource(routings[index], moduleSlots[kModulators + index], routingTable[index], &wasChanged,
                              &released);
}

bool Group::BuildAllModulators(bool* anyChanged)
{
    bool any = false;
    for (int i = 0; i < kModulators; ++i) {
        bool changed = false;
        BuildModulatorAt(i, &changed);
        any = any || changed;
    }
    if (anyChanged != nullptr)
        *anyChanged = any;
    return true;
}

bool Group::BuildAllRoutingSources(bool* anyChanged)
{
    bool any = false;
    for (int i = 0; i < kRoutings; ++i) {
        bool changed = false;
        BuildRoutingSourceAt(i, &changed);
        any = any || changed;
    }
    if (anyChanged != nullptr)
        *anyChanged = any;
    return true;
}

void Group::ApplyLfoSettings(ModSlot& slot, Lfo& lfo)
{
    lfo.bypass = slot.bypass;
    const float rate = ClampedRate(slot, tempo);
    lfo.SetFrequency(rate);
    const float norm = NormalizedRate(rate);
    lfo.rateNorm = norm;
    slot.frequencyNorm = norm;
    lfo.SetDelay(slot.LFO.noteValue_delay.ToTimeMsClamped(slot.LFO.delay, tempo, 0.0f, 5000.0f));
    if (slot.targetCount == 1)
        lfo.SetIntensity(slot.targets[0].intensity, false);
    lfo.SetPulseWidth(slot.pulseWidth);
    if (auto* multi = dynamic_cast<MultiLfo*>(&lfo)) {
        const LfoSettings& l = slot.LFO;
        multi->SetLevels(l.levelSine, l.levelRectangle, l.levelTriangle, l.levelSawtooth, l.levelRandom);
    }
}

void Group::ApplyEnvelopeSettings(const ModSlot& slot, Modulator& envelope)
{
    envelope.bypass = slot.bypass;
    envelope.SetControlStep(ControlStepForTarget(slot));
    const EnvelopeSettings& e = slot.Envelope;
    if (e.type == 2 && envelope.factoryType == DbdEnvelope::kFactoryType) {
        auto& dbd = static_cast<DbdEnvelope&>(envelope);
        if (slot.targetCount == 1)
            dbd.SetIntensity(3.0f * slot.targets[0].intensity, false);
        dbd.SetBreak(e.breakLevel);
        dbd.SetDecay(1, e.notevalue_decay1.ToTimeMsClamped(e.decay1, tempo, 0.0f, 25000.0f));
        dbd.SetDecay(2, e.notevalue_decay2.ToTimeMsClamped(e.decay2, tempo, 0.0f, 25000.0f));
        return;
    }
    if (e.type == 1 && envelope.factoryType == Ev8Envelope::kFactoryType) {
        auto& ev8 = static_cast<Ev8Envelope&>(envelope);
        if (slot.targetCount == 1)
            ev8.SetIntensity(slot.targets[0].intensity, false);
        // The indices are held to the table, whatever wrote the record. Loop points beyond
        // releaseEnd stay: they mean a loop that is never reached.
        const int32_t releaseEnd = ClampStageIndex(e.releaseEnd);
        for (int i = 0; i <= releaseEnd; ++i)
            ev8.SetStage(i, e.notevalue_grid.ToTimeMsClamped(e.time[i], tempo, 0.0f, 40000.0f), e.level[i], e.slope[i]);
        ev8.loopStart = ClampStageIndex(e.loopStart);
        ev8.loopEnd = ClampStageIndex(e.loopEnd);
        ev8.releaseEnd = releaseEnd;
        return;
    }
    if (e.type != 0 || envelope.factoryType != AhdsrEnvelope::kFactoryType)
        return;
    auto& ahdsr = static_cast<AhdsrEnvelope&>(envelope);
    if (slot.targetCount == 1)
        ahdsr.SetIntensity(slot.targets[0].intensity, false);
    ahdsr.SetSustain(e.sustain);
    ahdsr.SetAttackCurve(e.atkCurving);
    ahdsr.SetStageTime(AhdsrEnvelope::kAttack, e.notevalue_attack.ToTimeMsClamped(e.attack, tempo, 0.0f, 15000.0f));
    ahdsr.SetStageTime(AhdsrEnvelope::kHold, e.notevalue_hold.ToTimeMsClamped(e.hold, tempo, 0.0f, 15000.0f));
    const float decay = e.notevalue_decay.ToTimeMsClamped(e.decay, tempo, 0.0f, 25000.0f);
    ahdsr.SetStageTime(AhdsrEnvelope::kDecay, decay);
    // Without a note-off the release takes the decay's time.
    const float release =
        e.noteOffLessMode ? decay : e.notevalue_release.ToTimeMsClamped(e.release, tempo, 0.0f, 25000.0f);
    ahdsr.SetStageTime(AhdsrEnvelope::kRelease, release);
    ahdsr.SetNoteOffLessMode(e.noteOffLessMode != 0);
}

void Group::ApplyArpeggSettings(ModSlot& slot, ArpeggModulator& arpegg)
{
    const ArpeggSettings& a = slot.Arpegg;
    arpegg.bypass = slot.bypass;
    arpegg.SetNumSteps(a.numSteps);
    arpegg.SetSingleTrigger(a.singleTrigger != 0);
    const float rate = ClampedRate(slot, tempo);
    arpegg.SetFrequency(rate);
    const float norm = NormalizedRate(rate);
    arpegg.rateNorm = norm;
    slot.frequencyNorm = norm;
    // The steps in use; the object holds the count to 1..32.
    const int steps = arpegg.numSteps;
    if (slot.targetCount == 1 && slot.targets[0].target == ModTarget::kPitch && slot.retrigger != 0) {
        arpegg.SetPitchIntensity(slot.targets[0].intensity);
        for (int i = 0; i < steps; ++i)
            arpegg.SetPitchStep(i, a.steps[i]);
        return;
    }
    if (slot.targetCount == 1)
        arpegg.SetIntensity(slot.targets[0].intensity, false);
    for (int i = 0; i < steps; ++i)
        arpegg.SetStep(i, a.steps[i]);
}

void Group::ApplyEnvFollowSettings(const ModSlot& slot, EnvFollowModulator& follower)
{
    const EnvFollowSettings& f = slot.EnvFollow;
    follower.bypass = slot.bypass;
    follower.ApplySettings(f.attack, f.decay, f.adaptionSpeed, f.gain);
    if (slot.targetCount == 1)
        follower.SetIntensity(slot.targets[0].intensity, false);
}

void Group::ApplyGlideSettings(const ModSlot& slot, GlideModulator& glide)
{
    glide.bypass = slot.bypass;
    const GlideSettings& g = slot.Glide;
    // Another stored mode leaves mode and time as they are.
    if (g.type == 0 || g.type == 1) {
        glide.glideMode = g.type == 1 ? GlideModulator::kModeTime : GlideModulator::kModeSpeed;
        glide.glideTime = g.notevalue_coef.ToTimeMsClamped(g.coef, tempo, 0.0f, 25000.0f);
    }
    if (slot.targetCount == 1)
        glide.SetIntensity(slot.targets[0].intensity, false);
}

bool Group::ApplyRoutingSourceSettings(const RoutingEntry& entry, RoutingSourceModulator& source)
{
    source.bypass = entry.bypass;
    source.bipolar = entry.source == RoutingSource::kPitchBend || entry.source == RoutingSource::kKeyPos ? 1 : 0;
    if (entry.UsedCount() == 1)
        source.SetIntensity(entry.targets[0].intensity, false);
    source.SetSmoothingTime(entry.delay);
    if (!entry.hasTable) {
        source.FreeTable();
        return true;
    }
    if (!source.EnsureTable())
        return false;
    for (int i = 0; i < RoutingEntry::kTableSize; ++i)
        source.lookupTable[i] = entry.table[i];
    if (source.valueReceived)
        source.targetValue = source.lookupTable[0];
    return true;
}
