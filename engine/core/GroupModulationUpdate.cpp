// Note-time modulation of a group's objects from its routing records. Runs on the audio thread
// between voice renders: no lock, no allocation; the modulation rules use no library exponential.
// It lives with the engine because it also drives the group's playback engine; it writes into
// the objects of the filters, the effects and the modulators below it.
#include <algorithm>
#include <cmath>

#include "filters/Filters.h"
#include "filters/effects/Effects.h"
#include "model/Group.h"
#include "modulation/core/AhdsrEnvelope.h"
#include "modulation/core/ArpeggModulator.h"
#include "modulation/core/DbdEnvelope.h"
#include "modulation/core/Ev8Envelope.h"
#include "modulation/core/Lfo.h"
#include "modulation/core/ModulationScratch.h"
#include "modulation/core/RateCurve.h"
#include "modulation/core/RateModulator.h"

namespace {

bool IsNoteConstant(uint8_t source)
{
    return source >= RoutingSource::kKeyPos && source <= RoutingSource::kRlsTrigCounter;
}

// x·f³, f = 1 − (1 − v)·a for a ≥ 0, 1 + a·v for a < 0: the time and level rule.
float CubicRule(float x, float v, float a)
{
    const float f = a >= 0.0f ? 1.0f - (1.0f - v) * a : 1.0f + a * v;
    return x * f * f * f;
}

// x moves toward 1 by v·a (a ≥ 0) or toward 0 by (1 − v)·|a| (a < 0).
float PullRule(float x, float v, float a)
{
    return a >= 0.0f ? x + v * a * (1.0f - x) : x + (1.0f - v) * a * x;
}

float ClampUnit(float x)
{
    if (x >= 1.0f)
        return 1.0f;
    if (x <= -1.0f)
        return -1.0f;
    return x;
}

float ProductRule(float x, float v, float a)
{
    return a >= 0.0f ? ClampUnit(x * v * a) : ClampUnit(x * (1.0f - v) * -a);
}

float UpperRule(float x, float v, float a)
{
    const float f = a >= 0.0f ? 1.0f - (1.0f - v) * a : 1.0f + a * v;
    return ClampUnit(x * f);
}

// Modulated times and normalized values: NaN counts as 0, so that no conversion to a count sees it.
float NotBelowZero(float x)
{
    return x > 0.0f ? x : 0.0f;
}

float ClampZeroOne(float x)
{
    if (!(x > 0.0f))
        return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

// The playback object of slice_grain, which has a speed factor and no grain length.
constexpr int32_t kSliceCursorType = 0x23;

template <class Settings>
Settings& Take(Settings& copy, uint8_t& taken, const Settings& stored)
{
    if (!taken) {
        copy = stored;
        taken = 1;
    }
    return copy;
}

template <class Effect>
Effect* InsertOf(ModuleSlot& holder, int32_t type)
{
    return holder.typeCode == type ? holder.Get<Effect>() : nullptr;
}

// Cutoff (4) and resonance (5) of a filter that is not an EQ.
void ModulateFilter(int code, float v, float a, FilterProcessor& filter, FilterSettings& copy)
{
    if (filter.isBandFilter)
        return;
    float& x = code == 4 ? copy.cutoff : copy.resonance;
    x = PullRule(x, v, a);
    filter.SetParameters(copy.cutoff, copy.resonance);
    if (code == 5 && filter.kind == FilterKind::kVersatile) {
        // Stages B and C follow stage A's new resonance in place of their own.
        auto& versatile = static_cast<VersatileFilter&>(filter);
        const float r = ClampZeroOne(copy.resonance);
        versatile.SetStageResonance(1, r, true);
        versatile.SetStageResonance(2, r, true);
        versatile.UpdateGainCompensation();
    }
}

// The versatile filter's shifts (24), stage types (25) and stage amounts (26).
void ModulateVersatile(int code, float v, float a, VersatileFilter& filter, FilterSettings& copy)
{
    switch (code) {
    case 24:
        copy.shiftB = PullRule(copy.shiftB, v, a);
        copy.shiftC = PullRule(copy.shiftC, v, a);
        filter.SetShifts(ClampZeroOne(copy.shiftB), ClampZeroOne(copy.shiftC));
        filter.UpdateGainCompensation();
        break;
    case 25: {
        float* types[] = {&copy.typeA, &copy.typeB, &copy.typeC};
        for (int stage = 0; stage < 3; ++stage) {
            *types[stage] = PullRule(*types[stage], v, a);
            filter.SetStageType(stage, ClampZeroOne(*types[stage]), true);
        }
        break;
    }
    default: {
        float* amounts[] = {&copy.bypA, &copy.bypB, &copy.bypC};
        for (int stage = 0; stage < 3; ++stage) {
            *amounts[stage] = PullRule(*amounts[stage], v, a);
            filter.SetStageAmount(stage, ClampZeroOne(*amounts[stage]), true);
        }
        filter.UpdateGainCompensation();
        break;
    }
    }
}

// An EQ band's frequency, bandwidth or gain (15..23); only the bands the filter has are sent.
void ModulateEqBand(int code, float v, float a, EqFilter& filter, FilterSettings& copy)
{
    float* bands[3][3] = {{&copy.freq_1, &copy.bandWidth_1, &copy.gain_1},
                          {&copy.freq_2, &copy.bandWidth_2, &copy.gain_2},
                          {&copy.freq_3, &copy.bandWidth_3, &copy.gain_3}};
    float& x = *bands[(code - 15) / 3][(code - 15) % 3];
    switch ((code - 15) % 3) {
    case 0: x = NotBelowZero(CubicRule(x, v, a)); break;
    case 1: x = PullRule(x, v, a); break;
    default: x = CubicRule(x, v, a); break;
    }
    const int count = filter.kind - FilterKind::kEq1Band + 1;
    for (int band = 0; band < count && band < 3; ++band)
        filter.SetBand(band, *bands[band][0], *bands[band][1], *bands[band][2]);
}

void WriteLoFi(const LoFiSettings& copy, LoFiEffect& effect)
{
    // Both the base and the current fields, so that a modulated clone and a plain one agree.
    // Bits stop at the edit range's 15.1: a huge intensity made 2^bits infinite and the output
    // NaN. NaN bits count as below 1 and leave the step alone.
    const float bits = copy.bits > 15.1f ? 15.1f : copy.bits;
    effect.baseBits = bits;
    effect.SetBits(bits);
    effect.baseDownSample = copy.downSample;
    effect.SetDownSample(copy.downSample);
    if (copy.noiseColor >= 0.0f)
        effect.noiseColor = 1.0f - 0.9f * ClampZeroOne(copy.noiseColor);
    effect.baseNoiseLevel = effect.noiseLevel = copy.noiseLevel;
}

// The filter, grain and insert destinations: a note-constant source, an object in the holder.
void ModulateGroupObject(Group& group, int32_t code, float v, float a, ModulationScratch& scratch)
{
    if (code == 4 || code == 5 || (code >= 15 && code <= 26)) {
        auto* filter = group.filterSlot.Get<FilterProcessor>();
        if (filter == nullptr)
            return;
        if (code == 4 || code == 5) {
            ModulateFilter(code, v, a, *filter,
                           Take(scratch.filterValues, scratch.filterValuesTaken, group.filter));
        } else if (code >= 24) {
            if (filter->kind == FilterKind::kVersatile)
                ModulateVersatile(code, v, a, static_cast<VersatileFilter&>(*filter),
                                  Take(scratch.versatileValues, scratch.versatileValuesTaken, group.filter));
        } else if (filter->isBandFilter) {
            ModulateEqBand(code, v, a, static_cast<EqFilter&>(*filter),
                           Take(scratch.filterRecord, scratch.filterRecordTaken, group.filter));
        }
        return;
    }
    if (code == 7 || code == 8) {
        if (!group.playbackEngineSlot.IsAllocated())
            return;
        GrainSettings& copy = Take(scratch.grain, scratch.grainTaken, group.grain);
        if (code == 7) {
            // The slice cursor has no grain length: its value stays as it was.
            if (group.playbackEngineSlot.typeCode == kSliceCursorType)
                return;
            copy.grainLength = NotBelowZero(CubicRule(copy.grainLength, v, a));
        } else {
            copy.speed = ProductRule(copy.speed, v, a);
        }
        group.ModulatePlaybackEngine(code, copy);
        return;
    }
    switch (code) {
    case 32:
        if (auto* effect = InsertOf<DistortionEffect>(group.insertSlots[GroupInsertSlot::kDistortion], EffectType::kDistortion)) {
            DistortionSettings& copy = Take(scratch.distortion, scratch.distortionTaken, group.distortion);
            copy.drive = PullRule(copy.drive, v, a);
            const float damping = copy.damping >= 0.0f ? std::min(copy.damping, 1.0f) : -1.0f;
            effect->SetParameters(float(ClampForInteger(copy.drive, 0.0, 1.0)), damping, copy.type);
            effect->baseDrive = effect->drive;
        }
        break;
    case 33:
        if (auto* effect = InsertOf<StereoEffect>(group.insertSlots[GroupInsertSlot::kStereo], EffectType::kStereo)) {
            StereoSettings& copy = Take(scratch.stereo, scratch.stereoTaken, group.stereo);
            copy.spread = PullRule(copy.spread, v, a);
            // Limited to the edit range -1..1: a NaN intensity would reach the audio.
            effect->spread = effect->baseSpread = 0.5f + 0.5f * float(ClampForInteger(copy.spread, -1.0, 1.0));
        }
        break;
    case 34:
        if (auto* effect = InsertOf<ShaperEffect>(group.insertSlots[GroupInsertSlot::kShaper], EffectType::kShaper)) {
            ShaperSettings& copy = Take(scratch.shaper, scratch.shaperTaken, group.shaper);
            copy.shape = PullRule(copy.shape, v, a);
            // Below -0.5 the curve's denominator reaches zero.
            effect->shape = effect->baseShape = float(ClampForInteger(copy.shape, -0.5, 0.5));
        }
        break;
    case 35:
    case 36:
    case 37:
        if (auto* effect = InsertOf<LoFiEffect>(group.insertSlots[GroupInsertSlot::kLoFi], EffectType::kLoFi)) {
            LoFiSettings& copy = Take(scratch.lofi, scratch.lofiTaken, group.lofi);
            if (code == 35)
                copy.bits = 1.0f + 15.0f * PullRule((copy.bits - 1.0f) * (1.0f / 15.0f), v, a);
            else if (code == 36)
                copy.downSample = 15950.0f * PullRule((copy.downSample - 50.0f) * (1.0f / 15950.0f), v, a) + 50.0f;
            else
                copy.noiseLevel = PullRule(copy.noiseLevel, v, a);
            WriteLoFi(copy, *effect);
        }
        break;
    default: break;
    }
}

// The factory type of the object that a modulator-setting code (42..97) acts on.
int32_t SettingOwnerType(int code)
{
    if (code <= 46)
        return AhdsrEnvelope::kFactoryType;
    if (code <= 49)
        return DbdEnvelope::kFactoryType;
    if (code <= 65)
        return Ev8Envelope::kFactoryType;
    return ArpeggModulator::kFactoryType;
}

// The two-slope decays and break (47..49), the breakpoint stages 0..7 (50..65: levels, then
// times) and the step values (66..97), in the scratch copy and the object; `stored` is the
// group's own slot record.
void ModulateSlotSetting(int code, float v, float a, ModSlot& slot, const ModSlot& stored, Modulator& object)
{
    EnvelopeSettings& e = slot.Envelope;
    if (code <= 49) {
        auto& dbd = static_cast<DbdEnvelope&>(object);
        if (code == 48) {
            e.breakLevel = ProductRule(e.breakLevel, v, a);
            dbd.SetBreak(e.breakLevel);
        } else if (code == 47) {
            dbd.SetDecay(1, e.decay1 = NotBelowZero(CubicRule(e.decay1, v, a)));
        } else {
            dbd.SetDecay(2, e.decay2 = NotBelowZero(CubicRule(e.decay2, v, a)));
        }
        return;
    }
    if (code <= 65) {
        const int stage = (code - 50) % 8;
        if (code <= 57)
            e.level[stage] = ClampZeroOne(CubicRule(e.level[stage], v, a));
        else
            e.time[stage] = NotBelowZero(CubicRule(e.time[stage], v, a));
        static_cast<Ev8Envelope&>(object).SetStage(stage, e.time[stage], e.level[stage], e.slope[stage]);
        return;
    }
    const int step = code - 66;
    float& x = slot.Arpegg.steps[step];
    x = ProductRule(x, v, a);
    if (x != x)
        x = 0.0f; // a source value that is not a number leaves the step neutral
    auto& arpegg = static_cast<ArpeggModulator&>(object);
    if (stored.targetCount == 1 && stored.targets[0].target == ModTarget::kPitch)
        arpegg.SetPitchStep(step, x);
    else
        arpegg.SetStep(step, x);
}

} // namespace

void Group::UpdateModulation(bool releaseVelocityOnly, ModulationScratch& scratch)
{
    scratch.Clear();
    for (const RoutingTable& record : routingTable) {
        if (record.source == RoutingSource::kNone ||
            (record.source == RoutingSource::kReleaseVelocity) != releaseVelocityOnly)
            continue;
        const int code = record.destination;
        const bool intensityCode = code == ModTarget::kIntensity || code == ModTarget::kIntensityUpper;
        const bool rateOrWidth = code == 13 || code == 14;
        const bool ahdsrCode = code >= 42 && code <= 46;
        const bool settingCode = code >= 42 && code <= 97;
        // The filter, grain and insert codes act on the group's objects. The rest are per-voice
        // destinations, which ModulateGroupObject passes over.
        if (!intensityCode && !rateOrWidth && !settingCode) {
            if (IsNoteConstant(record.source))
                ModulateGroupObject(*this, code, record.value, record.intensity, scratch);
            continue;
        }
        const int index = record.targetModIdx;
        if (index >= kModulators)
            continue;
        ModuleSlot& holder = moduleSlots[index];
        Modulator* object = holder.Get<Modulator>();
        if (settingCode && (holder.typeCode != SettingOwnerType(code) || object == nullptr ||
                            object->factoryType != SettingOwnerType(code)))
            continue;
        if (!scratch.taken[index]) {
            scratch.slots[index] = modulators[index];
            scratch.taken[index] = 1;
        }
        ModSlot& slot = scratch.slots[index];
        const float a = record.intensity;
        const float v = record.value;

        if (intensityCode) {
            if (object == nullptr || (object->kind != Modulator::kKindEnvelope && !IsNoteConstant(record.source)))
                continue;
            const int n = slot.UsedCount();
            for (int k = 0; k < n; ++k) {
                float& x = slot.targets[k].intensity;
                x = code == ModTarget::kIntensity ? ProductRule(x, v, a) : UpperRule(x, v, a);
            }
            if (n == 1) {
                const float i0 = slot.targets[0].intensity;
                const bool dbd = slot.kind == ModKind::kEnvelope && slot.Envelope.type == 2;
                object->SetIntensity(dbd ? i0 * 3.0f : i0, true);
            }
            continue;
        }

        if (rateOrWidth) {
            if (object == nullptr || !IsNoteConstant(record.source))
                continue;
            if (code == 13) {
                auto* rated = object->reportsRate ? dynamic_cast<RateModulator*>(object) : nullptr;
                if (rated == nullptr)
                    continue;
                const float x = ClampZeroOne(PullRule(slot.frequencyNorm, v, a));
                slot.frequencyNorm = x;
                rated->rateNorm = x;
                // The rate from its control value: exp(10.695 x − 2.74) / 8, without a clamp.
                rated->SetFrequency(RateFromControl(x));
            } else {
                auto* lfo = object->hasPulseWidth ? dynamic_cast<Lfo*>(object) : nullptr;
                if (lfo == nullptr)
                    continue;
                const float x = PullRule(slot.pulseWidth, v, a);
                slot.pulseWidth = x;
                lfo->SetPulseWidth(x);
            }
            continue;
        }

        if (!ahdsrCode) {
            ModulateSlotSetting(code, v, a, slot, modulators[index], *object);
            continue;
        }

        auto& ahdsr = static_cast<AhdsrEnvelope&>(*object);
        EnvelopeSettings& e = slot.Envelope;
        switch (code) {
        case 42: ahdsr.SetStageTime(AhdsrEnvelope::kAttack, e.attack = NotBelowZero(CubicRule(e.attack, v, a))); break;
        case 43: ahdsr.SetStageTime(AhdsrEnvelope::kHold, e.hold = NotBelowZero(CubicRule(e.hold, v, a))); break;
        case 44: ahdsr.SetStageTime(AhdsrEnvelope::kDecay, e.decay = NotBelowZero(CubicRule(e.decay, v, a))); break;
        case 45:
            // The copy keeps the unlimited product; only the object's level is limited.
            e.sustain = CubicRule(e.sustain, v, a);
            ahdsr.SetSustain(ClampZeroOne(e.sustain));
            break;
        case 46:
            ahdsr.SetStageTime(AhdsrEnvelope::kRelease, e.release = NotBelowZero(CubicRule(e.release, v, a)));
            break;
        default: break;
        }
    }
}
