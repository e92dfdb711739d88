// SamplerEngine's reads of the automatable ids 2..158: a guard on what the id reads, then the
// raw value, its normalized form or its display text. Raw reads load the fields that automation
// stores on the audio thread with relaxed atomic loads and write nothing.

#include <cmath>

#include "engine/core/SamplerEngine.h"
#include "filters/Filters.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "params/ParamFields.h"
#include "params/ParamReads.h"
#include "params/SharedField.h"

namespace {

constexpr int32_t kPhaserFilter = 11;
constexpr int32_t kVowelBFilter = 13;

// How the text of an id is made when it is not the range text of the value.
enum class TextForm {
    Range,      // T of the value
    Number,     // T-num of the value
    Hundredths, // T-num of 100 × the value
};

// One read: the field (null when the guard fails), its text form and, for tempo-synced values,
// the sync record with its conversion.
struct FieldRead
{
    const float* field = nullptr;
    TextForm text = TextForm::Range;
    const NoteValueSync* sync = nullptr;
    SyncConversion conversion = SyncConversion::TimeClamped;
};

class AutomatableReader
{
public:
    AutomatableReader(SamplerEngine& engine, const ParamReadContext& context, ParamMode mode,
                      int32_t slot, int32_t group)
        : engine(engine), context(context), mode(mode), slot(slot), groupIndex(group)
    {
    }

    ParamValue Read(int32_t id)
    {
        if (id >= 2 && id <= 26)
            return ReadFilter(id);
        if (id >= 30 && id <= 36)
            return ReadGrain(id);
        if (id >= 40 && id <= 67)
            return ReadInsert(id);
        if (id >= 72 && id <= 105)
            return ReadSend(id);
        if (id >= 109 && id <= 118)
            return ReadLevels(id);
        if (id >= 122 && id <= 154)
            return ReadModulator(id);
        if (id == 158)
            return context.routing != nullptr ? ReadIntensity(*context.routing, id) : ParamValue::Zero();
        return ParamValue::Zero();
    }

private:
    ParamValue Number(float value)
    {
        return ParamValue::Text(NumberText(engine.paramTextBuffer, sizeof engine.paramTextBuffer, value));
    }

    // The common dispatch: Raw the value, Normalized N or N-sync, Text as the form says.
    ParamValue Finish(int32_t id, const FieldRead& read)
    {
        if (read.field == nullptr)
            return ParamValue::Zero();
        const float value = LoadShared(*read.field);
        switch (mode) {
        case ParamMode::Raw:
            return ParamValue::Float(value);
        case ParamMode::Normalized:
            if (read.sync != nullptr)
                return ParamValue::Float(NormalizeSyncedParameter(engine.paramRanges, id, value, *read.sync,
                                                                  read.conversion, engine.tempo.load()));
            return ParamValue::Float(NormalizeParameter(engine.paramRanges, id, value));
        case ParamMode::Text:
            switch (read.text) {
            case TextForm::Range: return ParamValue::Text(RangeText(engine.paramRanges, id, value));
            case TextForm::Number: return Number(value);
            case TextForm::Hundredths: return Number(100.0f * value);
            }
            break;
        }
        return ParamValue::Zero();
    }

    // A value computed for Text only; Raw and Normalized read the field.
    ParamValue FinishWithText(int32_t id, const float* field, float textValue)
    {
        if (mode == ParamMode::Text)
            return Number(textValue);
        return Finish(id, FieldRead{field});
    }

    FilterSettings* Filter()
    {
        if (context.group != nullptr)
            return &context.group->filter;
        return context.instrument != nullptr ? &context.instrument->fxFilter.filter : nullptr;
    }

    ParamValue ReadFilter(int32_t id)
    {
        FilterSettings* filter = Filter();
        if (filter == nullptr)
            return ParamValue::Zero();
        const int32_t type = LoadShared(filter->type);
        const bool eq = type >= FilterType::kEq1Band && type <= FilterType::kEq3Band;
        const float* field = param_fields::FilterField(*filter, id);
        if (field == nullptr)
            return ParamValue::Zero();
        if (id == 2 || id == 3) {
            if (type == 0 || eq)
                return ParamValue::Zero();
            if (id == 3 || mode != ParamMode::Text)
                return Finish(id, FieldRead{field});
            if (type >= kPhaserFilter && type <= kVowelBFilter)
                return Number(100.0f * LoadShared(*field));
            if (type == FilterType::kVersatile)
                return Number(VersatileText(id));
            return Number(engine.GetFilterDisplayCutoff(slot, context.group != nullptr ? groupIndex : -1));
        }
        if (id <= 15) {
            if (type != FilterType::kVersatile)
                return ParamValue::Zero();
            return FinishWithText(id, field, VersatileText(id));
        }
        return eq ? Finish(id, FieldRead{field}) : ParamValue::Zero();
    }

    // The versatile texts come from the values the filter object derived; 0 without one.
    float VersatileText(int32_t id) const
    {
        const auto* filter = static_cast<const FilterProcessor*>(context.filterObject);
        const auto* versatile = dynamic_cast<const VersatileFilter*>(filter);
        if (versatile == nullptr)
            return 0.0f;
        switch (id) {
        case 2:
            return versatile->radiansPerHertz != 0.0f ? versatile->frequency[0] / versatile->radiansPerHertz : 0.0f;
        case 5: return versatile->shiftB;
        case 6: return versatile->shiftC;
        case 7: return versatile->stageResonance[1];
        case 8: return versatile->stageResonance[2];
        case 9: return versatile->typeBase[0];
        case 10: return versatile->typeBase[1];
        case 11: return versatile->typeBase[2];
        case 12: return 100.0f * versatile->amount[0];
        case 13: return 100.0f * versatile->amount[1];
        case 14: return 100.0f * versatile->amount[2];
        case 15: return 20.0f * std::log10(versatile->level);
        default: return 0.0f;
        }
    }

    ParamValue ReadGrain(int32_t id)
    {
        if (context.group == nullptr)
            return ParamValue::Zero();
        GrainSettings& grain = context.group->grain;
        const int32_t type = LoadShared(grain.type);
        const bool grainMode = type == PlaybackMode::kPitchGrain || type == 2;
        switch (id) {
        case 30: return grainMode ? Finish(id, FieldRead{&grain.smooth}) : ParamValue::Zero();
        case 31: return grainMode ? Finish(id, FieldRead{&grain.formantShift}) : ParamValue::Zero();
        case 32: {
            if (!grainMode && type != PlaybackMode::kSliceGrain && type != 5)
                return ParamValue::Zero();
            const bool synced = grain.noteValue_speed.enabled != 0;
            return Finish(id, FieldRead{&grain.speed, synced ? TextForm::Number : TextForm::Hundredths,
                                        &grain.noteValue_speed, SyncConversion::TimeScaled});
        }
        case 33: return grainMode ? Finish(id, FieldRead{&grain.grainLength}) : ParamValue::Zero();
        case 34:
            return type == PlaybackMode::kSliceGrain ? Finish(id, FieldRead{&grain.sliceAttack}) : ParamValue::Zero();
        case 35:
            return type == PlaybackMode::kSliceGrain ? Finish(id, FieldRead{&grain.sliceRelease}) : ParamValue::Zero();
        case 36: {
            if (type != 5)
                return ParamValue::Zero();
            const float size = float(LoadShared(grain.transientSize));
            return Finish(id, FieldRead{&size});
        }
        default: return ParamValue::Zero();
        }
    }

    template <class Owner>
    ParamValue ReadInsertOf(Owner& owner, int32_t id)
    {
        const float* field = param_fields::InsertField(owner, id);
        if (field == nullptr || !InsertPresent(owner, id))
            return ParamValue::Zero();
        float value = LoadShared(*field);
        switch (id) {
        case 45:
        case 46: {
            // A lo-fi stage below 1 is off: its raw value reads as the largest setting.
            if (value < 1.0f)
                value = id == 45 ? 15.1f : 16000.0f;
            const bool off = id == 45 ? value > 15.0f : value >= 16000.0f;
            if (mode == ParamMode::Text && off)
                return ParamValue::Text("off");
            return Finish(id, FieldRead{&value});
        }
        case 52:
            if (mode == ParamMode::Text && value < -0.999f)
                return ParamValue::Text("mono");
            return Finish(id, FieldRead{field});
        case 66:
            return FinishWithText(id, field, 1.0f / value);
        default:
            return Finish(id, FieldRead{field});
        }
    }

    template <class Owner>
    static bool InsertPresent(const Owner& o, int32_t id)
    {
        auto on = [](const InsertSettingsHead& head) { return LoadShared(head.executionOrder) > 0; };
        if (id <= 42) return on(o.distortion);
        if (id <= 49) return on(o.lofi);
        if (id <= 53) return on(o.stereo);
        if (id <= 56) return on(o.inverter);
        if (id <= 60) return on(o.shaper);
        return on(o.compressor);
    }

    ParamValue ReadInsert(int32_t id)
    {
        if (context.group != nullptr)
            return ReadInsertOf(*context.group, id);
        return context.instrument != nullptr ? ReadInsertOf(*context.instrument, id) : ParamValue::Zero();
    }

    ParamValue ReadSend(int32_t id)
    {
        if (context.group != nullptr || context.instrument == nullptr)
            return ParamValue::Zero();
        Instrument& i = *context.instrument;
        FieldRead read{param_fields::SendField(i, id)};
        if (read.field == nullptr)
            return ParamValue::Zero();
        uint8_t present = 0;
        if (id <= 75) present = i.chorus.present;
        else if (id <= 83) present = i.flanger.present;
        else if (id <= 90) present = i.phaser.present;
        else if (id <= 98) present = i.reverb.present;
        else present = i.delay.present;
        if (LoadShared(present) == 0)
            return ParamValue::Zero();
        switch (id) {
        case 73: read = {read.field, TextForm::Number, &i.chorus.noteValue_speed, SyncConversion::RateClamped}; break;
        case 79: read = {read.field, TextForm::Number, &i.flanger.noteValue_speed, SyncConversion::RateClamped}; break;
        case 87: read = {read.field, TextForm::Number, &i.phaser.noteValue_speed, SyncConversion::RateHz}; break;
        case 101: read = {read.field, TextForm::Number, &i.delay.noteValue_time, SyncConversion::TimeMs}; break;
        default: break;
        }
        return Finish(id, read);
    }

    ParamValue ReadLevels(int32_t id)
    {
        if (Group* g = context.group) {
            switch (id) {
            case 109: return Finish(id, FieldRead{&g->sendLevels.chorus});
            case 110: return Finish(id, FieldRead{&g->sendLevels.flanger});
            case 111: return Finish(id, FieldRead{&g->sendLevels.phaser});
            case 112: return Finish(id, FieldRead{&g->sendLevels.reverb});
            case 113: return Finish(id, FieldRead{&g->sendLevels.delay});
            case 116: return Finish(id, FieldRead{&g->volume});
            case 117: return Finish(id, FieldRead{&g->pan});
            case 118: return Finish(id, FieldRead{&g->tune});
            default: return ParamValue::Zero();
            }
        }
        Instrument* i = context.instrument;
        if (i == nullptr)
            return ParamValue::Zero();
        switch (id) {
        case 116: return Finish(id, FieldRead{&i->masterVolume});
        case 117: return Finish(id, FieldRead{&i->masterPan});
        case 118: return Finish(id, FieldRead{&i->masterTune});
        default: return ParamValue::Zero();
        }
    }

    ParamValue ReadModulator(int32_t id)
    {
        ModSlot* m = context.modSlot;
        if (m == nullptr)
            return ParamValue::Zero();
        const int32_t kind = LoadShared(m->kind);
        const int32_t envelopeType = LoadShared(m->Envelope.type);
        const float* field = param_fields::ModulatorField(*m, id);
        const bool ahdsr = kind == ModKind::kEnvelope && envelopeType == 0;
        const bool dbd = kind == ModKind::kEnvelope && envelopeType == 2;
        const SyncConversion time = SyncConversion::TimeClamped;
        EnvelopeSettings& e = m->Envelope;
        switch (id) {
        case 122:
        case 126:
            return ahdsr ? Finish(id, FieldRead{field}) : ParamValue::Zero();
        case 123: return ahdsr ? Finish(id, {field, TextForm::Number, &e.notevalue_attack, time}) : ParamValue::Zero();
        case 124: return ahdsr ? Finish(id, {field, TextForm::Number, &e.notevalue_hold, time}) : ParamValue::Zero();
        case 125: return ahdsr ? Finish(id, {field, TextForm::Number, &e.notevalue_decay, time}) : ParamValue::Zero();
        case 127: return ahdsr ? Finish(id, {field, TextForm::Number, &e.notevalue_release, time}) : ParamValue::Zero();
        case 130: return dbd ? Finish(id, {field, TextForm::Number, &e.notevalue_decay1, time}) : ParamValue::Zero();
        case 131: return dbd ? Finish(id, FieldRead{field}) : ParamValue::Zero();
        case 132: return dbd ? Finish(id, {field, TextForm::Number, &e.notevalue_decay2, time}) : ParamValue::Zero();
        case 135:
            return kind == ModKind::kGlide ? Finish(id, {field, TextForm::Number, &m->Glide.notevalue_coef, time})
                                           : ParamValue::Zero();
        case 138:
            return kind == ModKind::kLfo ? Finish(id, {field, TextForm::Number, &m->LFO.noteValue_delay, time})
                                         : ParamValue::Zero();
        case 139:
        case 140:
        case 141:
        case 142:
        case 143:
            return kind == ModKind::kLfo && LoadShared(m->LFO.type) == 5 ? Finish(id, FieldRead{field})
                                                                          : ParamValue::Zero();
        case 146:
        case 147:
        case 148:
        case 149:
            return kind == ModKind::kEnvFollow ? Finish(id, FieldRead{field}) : ParamValue::Zero();
        case 152: return ReadIntensity(*m, id);
        case 153:
            return Finish(id, {field, TextForm::Number, &m->noteValue_frequency, SyncConversion::RateClamped});
        case 154: return Finish(id, FieldRead{field});
        default: return ParamValue::Zero();
        }
    }

    // Ids 152 and 158: the intensity of assignment `sub` (0 outside 0..15); its text in
    // semitones for pitch and formant targets, in percent otherwise.
    ParamValue ReadIntensity(ModAssignmentList& list, int32_t id)
    {
        const int32_t sub = context.sub < 0 || context.sub > 15 ? 0 : context.sub;
        ModAssignment& assignment = list.targets[sub];
        const float* field = &assignment.intensity;
        if (mode != ParamMode::Text)
            return Finish(id, FieldRead{field});
        const int16_t target = LoadShared(assignment.target);
        const float scale = target == ModTarget::kPitch || target == 6 ? 12.0f : 100.0f;
        return Number(scale * LoadShared(*field));
    }

    SamplerEngine& engine;
    const ParamReadContext& context;
    ParamMode mode;
    int32_t slot;
    int32_t groupIndex;
};

} // namespace

ParamValue ReadAutomatableParameter(SamplerEngine& engine, const ParamReadContext& context, ParamMode mode,
                                    int32_t slot, int32_t group, int32_t id)
{
    if (mode != ParamMode::Raw && mode != ParamMode::Normalized && mode != ParamMode::Text)
        return ParamValue::Zero();
    return AutomatableReader(engine, context, mode, slot, group).Read(id);
}
