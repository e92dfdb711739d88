#include "tests/patch/PatchModelComparer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "model/Model.h"
#include "model/RoutingSourceKeywords.h"
#include "modulation/core/ModTargetNames.h"
#include "model/ModulatorKeywords.h"
#include "samples/SampleData.h"

namespace notara::test {
namespace {

// The walk: a path of record names and the first difference found.
class Walk
{
public:
    class Scope
    {
    public:
        Scope(Walk& walk, const char* name, int index = -1) : walk(walk), length(walk.path.size())
        {
            walk.path += name;
            if (index >= 0)
                walk.path += "[" + std::to_string(index) + "]";
            walk.path += ".";
        }
        ~Scope() { walk.path.resize(length); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Walk& walk;
        size_t length;
    };

    bool Done() const { return !first.empty(); }

    template <class T>
    void Field(const char* name, const T& expected, const T& actual, int index = -1)
    {
        if (Done() || Same(expected, actual))
            return;
        first = path + name;
        if (index >= 0)
            first += "[" + std::to_string(index) + "]";
        first += ": expected " + Text(expected) + ", got " + Text(actual);
    }

    void Text(const char* name, const HeapString& expected, const HeapString& actual)
    {
        const char* e = expected.GetText() != nullptr ? expected.GetText() : "";
        const char* a = actual.GetText() != nullptr ? actual.GetText() : "";
        if (!Done() && std::strcmp(e, a) != 0)
            first = path + name + ": expected \"" + e + "\", got \"" + a + "\"";
    }

    std::string first;

private:
    // Reals must come back bit for bit (the writers print 23 significant digits); a sign of
    // zero counts too.
    template <class T>
    static bool Same(const T& a, const T& b)
    {
        if constexpr (std::is_same_v<T, float>)
            return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
        else
            return a == b;
    }

    template <class T>
    static std::string Text(const T& value)
    {
        char text[48];
        if constexpr (std::is_floating_point_v<T>)
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
        else
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
        return text;
    }

    std::string path;
};

// `e` holds the expected record, `a` the loaded one, `init` the initial one.
#define SAME(f) w.Field(#f, e.f, a.f)
#define INITIAL(f) w.Field(#f, init.f, a.f)

// Values a sync line carries: the note value, with the sync on only above 1e-9. Everything else
// of a read sync is that of its cleared state `cleared`.
NoteValueSync Carried(const NoteValueSync& source, const NoteValueSync& cleared)
{
    NoteValueSync result = cleared;
    if (source.enabled != 0) {
        result.noteValue = source.noteValue;
        result.enabled = source.noteValue > 1e-9f ? 1 : 0;
    }
    return result;
}

// `lengthSync`: one of the group's four sample-length syncs, whose factor holds the length of
// the group's sample as the zones report it when their samples are bound; it is no patch value.
void CompareSync(Walk& w, const char* name, const NoteValueSync& e, const NoteValueSync& a, bool lengthSync = false)
{
    Walk::Scope scope(w, name);
    SAME(enabled);
    SAME(noteValue);
    SAME(rounding);
    if (!lengthSync)
        SAME(factor);
    SAME(noRounding);
}

// ---- Send effects: all or nothing by `present` ------------------------------------------------

template <class Send>
const Send& SendExpected(const Send& source, const Send& init)
{
    return source.present != 0 ? source : init;
}

void CompareSends(Walk& w, const Instrument& s, const Instrument& act)
{
    {
        Walk::Scope scope(w, "delay");
        const DelaySettings init;
        const DelaySettings& e = SendExpected(s.delay, init);
        const DelaySettings& a = act.delay;
        SAME(present), SAME(bypass), SAME(returnLevel), SAME(time), SAME(feedback), SAME(damping), SAME(panning);
        CompareSync(w, "noteValue_time", Carried(e.noteValue_time, init.noteValue_time), a.noteValue_time);
    }
    {
        Walk::Scope scope(w, "chorus");
        const ChorusSettings init;
        const ChorusSettings& e = SendExpected(s.chorus, init);
        const ChorusSettings& a = act.chorus;
        SAME(present), SAME(bypass), SAME(returnLevel), SAME(depth), SAME(speed), SAME(phase);
        // The base delay is no patch value.
        INITIAL(delay);
        CompareSync(w, "noteValue_speed", Carried(e.noteValue_speed, init.noteValue_speed), a.noteValue_speed);
    }
    {
        Walk::Scope scope(w, "flanger");
        const FlangerSettings init;
        const FlangerSettings& e = SendExpected(s.flanger, init);
        const FlangerSettings& a = act.flanger;
        SAME(present), SAME(bypass), SAME(returnLevel), SAME(color), SAME(depth), SAME(speed), SAME(phase),
            SAME(feedback);
        CompareSync(w, "noteValue_speed", Carried(e.noteValue_speed, init.noteValue_speed),
                    a.noteValue_speed);
    }
    {
        Walk::Scope scope(w, "phaser");
        const PhaserSettings init;
        const PhaserSettings& e = SendExpected(s.phaser, init);
        const PhaserSettings& a = act.phaser;
        SAME(present), SAME(bypass), SAME(returnLevel), SAME(depth), SAME(speed), SAME(phase), SAME(feedback);
        CompareSync(w, "noteValue_speed", Carried(e.noteValue_speed, init.noteValue_speed), a.noteValue_speed);
    }
    {
        Walk::Scope scope(w, "reverb");
        const ReverbSettings init;
        const ReverbSettings& e = SendExpected(s.reverb, init);
        const ReverbSettings& a = act.reverb;
        SAME(present), SAME(bypass), SAME(returnLevel), SAME(preDelay), SAME(roomsize), SAME(color), SAME(stereo),
            SAME(filter);
    }
}

// ---- Insert effects: all or nothing by `executionOrder` > 0 ----------------------------------

// The head; `version` is rewritten as the writer's own and takes no part.
void CompareHead(Walk& w, const InsertSettingsHead& e, const InsertSettingsHead& a)
{
    SAME(executionOrder);
    SAME(outLevel);
    SAME(bypass);
}

template <class Insert>
Insert InsertExpected(const Insert& source)
{
    return source.executionOrder > 0 ? source : Insert{};
}

void CompareInserts(Walk& w, const CompressorSettings& sc, const CompressorSettings& ac,
                    const InverterSettings& si, const InverterSettings& ai, const LoFiSettings& sl,
                    const LoFiSettings& al, const ShaperSettings& ss, const ShaperSettings& as,
                    const StereoSettings& st, const StereoSettings& at, const DistortionSettings& sd,
                    const DistortionSettings& ad)
{
    {
        Walk::Scope scope(w, "compressor");
        CompressorSettings e = InsertExpected(sc);
        // A model without a keyword is written as "classic".
        if (CompressorModelName(e.model) == nullptr)
            e.model = 0;
        const CompressorSettings& a = ac;
        CompareHead(w, e, a);
        SAME(threshold), SAME(ratio), SAME(attack), SAME(release), SAME(stereoLink), SAME(model);
    }
    {
        Walk::Scope scope(w, "inverter");
        const InverterSettings e = InsertExpected(si);
        const InverterSettings& a = ai;
        CompareHead(w, e, a);
        SAME(phase), SAME(panorama);
    }
    {
        Walk::Scope scope(w, "lofi");
        const LoFiSettings e = InsertExpected(sl);
        const LoFiSettings& a = al;
        CompareHead(w, e, a);
        SAME(bits), SAME(downSample), SAME(noiseLevel), SAME(noiseColor);
    }
    {
        Walk::Scope scope(w, "shaper");
        const ShaperSettings e = InsertExpected(ss);
        const ShaperSettings& a = as;
        CompareHead(w, e, a);
        SAME(shape);
    }
    {
        Walk::Scope scope(w, "stereo");
        const StereoSettings e = InsertExpected(st);
        const StereoSettings& a = at;
        CompareHead(w, e, a);
        SAME(spread);
    }
    {
        Walk::Scope scope(w, "distortion");
        DistortionSettings e = InsertExpected(sd);
        // A type without a keyword is written as "tube".
        if (DistortionTypeName(e.type) == nullptr)
            e.type = 0;
        const DistortionSettings& a = ad;
        CompareHead(w, e, a);
        SAME(drive), SAME(damping), SAME(type);
    }
}

// ---- Filters ----------------------------------------------------------------------------------

// `written`: the Filter element carries a type. Its order and bypass lines exist only in a group;
// a reader sets 1 and "no" otherwise. The sample-and-hold factor and the version are no patch
// values.
void CompareFilter(Walk& w, const FilterSettings& s, const FilterSettings& a, const FilterSettings& init,
                   bool written, bool withOrder)
{
    const FilterSettings& e = written ? s : init;
    const int32_t type = written ? s.type : init.type;
    w.Field("type", type, a.type);
    w.Field("executionOrder", written && withOrder ? s.executionOrder : 1, a.executionOrder);
    w.Field("bypass", written && withOrder ? s.bypass : uint8_t{0}, a.bypass);
    const bool cutoff = written && type < FilterType::kEq1Band;
    const bool versatile = written && type == FilterType::kVersatile;
    const int bands = written && type >= FilterType::kEq1Band ? type - FilterType::kEq1Band + 1 : 0;
    w.Field("cutoff", cutoff ? e.cutoff : init.cutoff, a.cutoff);
    w.Field("resonance", cutoff ? e.resonance : init.resonance, a.resonance);
    const FilterSettings& v = versatile ? e : init;
    w.Field("shiftB", v.shiftB, a.shiftB);
    w.Field("shiftC", v.shiftC, a.shiftC);
    w.Field("resB", v.resB, a.resB);
    w.Field("resC", v.resC, a.resC);
    w.Field("typeA", v.typeA, a.typeA);
    w.Field("typeB", v.typeB, a.typeB);
    w.Field("typeC", v.typeC, a.typeC);
    w.Field("bypA", v.bypA, a.bypA);
    w.Field("bypB", v.bypB, a.bypB);
    w.Field("bypC", v.bypC, a.bypC);
    w.Field("gain", v.gain, a.gain);
    const FilterSettings& b1 = bands >= 1 ? e : init;
    const FilterSettings& b2 = bands >= 2 ? e : init;
    const FilterSettings& b3 = bands >= 3 ? e : init;
    w.Field("freq_1", b1.freq_1, a.freq_1);
    w.Field("bandWidth_1", b1.bandWidth_1, a.bandWidth_1);
    w.Field("gain_1", b1.gain_1, a.gain_1);
    w.Field("freq_2", b2.freq_2, a.freq_2);
    w.Field("bandWidth_2", b2.bandWidth_2, a.bandWidth_2);
    w.Field("gain_2", b2.gain_2, a.gain_2);
    w.Field("freq_3", b3.freq_3, a.freq_3);
    w.Field("bandWidth_3", b3.bandWidth_3, a.bandWidth_3);
    w.Field("gain_3", b3.gain_3, a.gain_3);
    INITIAL(sampleAndHoldFactor);
}

void CompareFxFilter(Walk& w, const FilterInsertSettings& s, const FilterInsertSettings& a)
{
    Walk::Scope scope(w, "fxFilter");
    const FilterInsertSettings init;
    const bool written = s.executionOrder > 0 && FilterTypeName(s.filter.type) != nullptr;
    const FilterInsertSettings& e = written ? s : init;
    CompareHead(w, e, a);
    Walk::Scope inner(w, "filter");
    CompareFilter(w, s.filter, a.filter, init.filter, written, false);
}

// ---- Group playback elements ------------------------------------------------------------------

void CompareOffsets(Walk& w, const GroupSettings& s, const GroupSettings& act, const GroupSettings& initGroup)
{
    {
        Walk::Scope scope(w, "playPosOffset");
        const PlayPosOffsetSettings& init = initGroup.playPosOffset;
        const PlayPosOffsetSettings& src = s.playPosOffset;
        const bool written = !(std::fabs(src.offset) < 1e-9f) || src.snapToZero != 0 || src.noteValue_offset.enabled != 0;
        const PlayPosOffsetSettings& e = written ? src : init;
        const PlayPosOffsetSettings& a = act.playPosOffset;
        SAME(snapToZero), SAME(offset);
        CompareSync(w, "noteValue_offset", written ? Carried(src.noteValue_offset, init.noteValue_offset)
                                                   : init.noteValue_offset,
                    a.noteValue_offset, true);
    }
    {
        Walk::Scope scope(w, "loopOffset");
        const LoopOffsetSettings& init = initGroup.loopOffset;
        const LoopOffsetSettings& src = s.loopOffset;
        const bool written = !(std::fabs(src.offsetLoopStart) < 1e-9f) || !(std::fabs(src.offsetLoopLength) < 1e-9f) ||
                             src.snapToZero != 0 || src.noteValue_offsetLoopStart.enabled != 0 ||
                             src.noteValue_offsetLoopLength.enabled != 0;
        const LoopOffsetSettings& e = written ? src : init;
        const LoopOffsetSettings& a = act.loopOffset;
        SAME(snapToZero), SAME(offsetLoopStart), SAME(offsetLoopLength);
        CompareSync(w, "noteValue_offsetLoopStart",
                    written ? Carried(src.noteValue_offsetLoopStart, init.noteValue_offsetLoopStart)
                            : init.noteValue_offsetLoopStart,
                    a.noteValue_offsetLoopStart, true);
        CompareSync(w, "noteValue_offsetLoopLength",
                    written ? Carried(src.noteValue_offsetLoopLength, init.noteValue_offsetLoopLength)
                            : init.noteValue_offsetLoopLength,
                    a.noteValue_offsetLoopLength, true);
    }
}

void CompareGrain(Walk& w, const GrainSettings& src, const GrainSettings& a, const GrainSettings& init)
{
    Walk::Scope scope(w, "grain");
    const bool written = PlaybackModeName(src.type) != nullptr;
    const int32_t type = written ? src.type : init.type;
    const GrainSettings& e = written ? src : init;
    SAME(type), SAME(speed), SAME(retrigger);
    CompareSync(w, "noteValue_speed", written ? Carried(src.noteValue_speed, init.noteValue_speed) : init.noteValue_speed,
                a.noteValue_speed, true);
    const bool smooth = type == PlaybackMode::kPitchGrain || type == PlaybackMode::kTempoGrain;
    w.Field("smooth", smooth ? e.smooth : init.smooth, a.smooth);
    const GrainSettings& pitch = type == PlaybackMode::kPitchGrain ? e : init;
    w.Field("formantShift", pitch.formantShift, a.formantShift);
    w.Field("dcFilter", pitch.dcFilter, a.dcFilter);
    const GrainSettings& tempo = type == PlaybackMode::kTempoGrain ? e : init;
    // A length outside 0.3..100 ms is replaced by 6 ms on reading.
    const float length = tempo.grainLength >= 0.3f && tempo.grainLength <= 100.0f ? tempo.grainLength : 6.0f;
    w.Field("grainLength", length, a.grainLength);
    w.Field("hiQuality", tempo.hiQuality, a.hiQuality);
    const GrainSettings& slice = type == PlaybackMode::kSliceGrain ? e : init;
    w.Field("sliceAttack", slice.sliceAttack, a.sliceAttack);
    w.Field("sliceRelease", slice.sliceRelease, a.sliceRelease);
    w.Field("sliceAutoPlay", slice.sliceAutoPlay, a.sliceAutoPlay);
    const GrainSettings& tempo2 = type == PlaybackMode::kTempoGrain2 ? e : init;
    w.Field("transientCopy", tempo2.transientCopy, a.transientCopy);
    w.Field("transientSize", tempo2.transientSize, a.transientSize);
    w.Field("analysisGrainSize", tempo2.analysisGrainSize, a.analysisGrainSize);
}

// The run-time fields (result and the seen flags) take no part.
void CompareStartCriteria(Walk& w, const StartCriteria (&src)[StartCriteria::kPerGroup],
                          const StartCriteria (&act)[StartCriteria::kPerGroup])
{
    bool fourRecords = false;
    for (int k = 1; k < StartCriteria::kPerGroup; ++k)
        fourRecords = fourRecords || StartModeName(src[k].mode) != nullptr;
    const StartCriteria init;
    for (int k = 0; k < StartCriteria::kPerGroup; ++k) {
        Walk::Scope scope(w, "startCriteria", k);
        const bool written = (k == 0 || fourRecords) && StartModeName(src[k].mode) != nullptr;
        const int32_t mode = written ? src[k].mode : init.mode;
        const StartCriteria& a = act[k];
        w.Field("mode", mode, a.mode);
        const StartCriteria& key = mode == StartCriteria::kOnKey ? src[k] : init;
        w.Field("key_min", key.key_min, a.key_min);
        w.Field("key_max", key.key_max, a.key_max);
        const StartCriteria& cc = mode == StartCriteria::kOnController ? src[k] : init;
        w.Field("controller", cc.controller, a.controller);
        w.Field("cc_min", cc.cc_min, a.cc_min);
        w.Field("cc_max", cc.cc_max, a.cc_max);
        const StartCriteria& cycle = mode == StartCriteria::kCycleRoundRobin ? src[k] : init;
        w.Field("cycleClass", cycle.cycleClass, a.cycleClass);
        const StartCriteria& slice = mode == StartCriteria::kSliceTrigger ? src[k] : init;
        w.Field("sliceZoneIdx", slice.sliceZoneIdx, a.sliceZoneIdx);
        w.Field("sliceZoneSliceIdx", slice.sliceZoneSliceIdx, a.sliceZoneSliceIdx);
        w.Field("sequencerOnly", slice.sequencerOnly, a.sequencerOnly);
        // A link without a keyword is written as "and".
        const int32_t link = !written ? init.nextCriteria
                             : StartLinkName(src[k].nextCriteria) != nullptr ? src[k].nextCriteria
                                                                             : int32_t{StartCriteria::kAnd};
        w.Field("nextCriteria", link, a.nextCriteria);
    }
}

// ---- Assignments, modulator slots and routing entries ----------------------------------------

// The assignments a save keeps: those whose code has a keyword, moved together in their order.
// The modulator index goes with the codes that address a modulator (11..14 and above 41), the
// slot index only when it is not negative.
void CompareAssignments(Walk& w, const ModAssignmentList& src, const ModAssignmentList& a)
{
    ModAssignmentList e;
    e.ClearAssignments();
    const int count = std::clamp<int32_t>(src.targetCount, 0, ModAssignmentList::kMaxTargets);
    int kept = 0;
    for (int k = 0; k < count; ++k) {
        const ModAssignment& from = src.targets[k];
        if (ModTargetName(from.target) == nullptr)
            continue;
        ModAssignment& to = e.targets[kept++];
        to.target = from.target;
        to.intensity = from.intensity;
        if ((from.target >= ModTarget::kIntensity && from.target <= 14) || from.target > 41)
            to.targetModIdx = from.targetModIdx;
        if (from.slotIdx >= 0)
            to.slotIdx = from.slotIdx;
    }
    e.targetCount = std::max(kept, 1);
    e.bypass = src.bypass;
    SAME(targetCount);
    SAME(bypass);
    for (int k = 0; k < ModAssignmentList::kMaxTargets; ++k) {
        Walk::Scope scope(w, "targets", k);
        SAME(targets[k].target);
        SAME(targets[k].targetModIdx);
        SAME(targets[k].intensity);
        SAME(targets[k].slotIdx);
    }
}

void CompareLfo(Walk& w, const ModSlot& src, const LfoSettings& a, const LfoSettings& init)
{
    Walk::Scope scope(w, "LFO");
    const bool written = src.kind == ModKind::kLfo;
    const LfoSettings& e = written ? src.LFO : init;
    SAME(type), SAME(delay);
    CompareSync(w, "noteValue_delay", written ? Carried(e.noteValue_delay, init.noteValue_delay) : init.noteValue_delay,
                a.noteValue_delay);
    // The mix levels belong to the multi waveform.
    const LfoSettings& levels = written && e.type == 5 ? e : init;
    w.Field("levelSine", levels.levelSine, a.levelSine);
    w.Field("levelRectangle", levels.levelRectangle, a.levelRectangle);
    w.Field("levelTriangle", levels.levelTriangle, a.levelTriangle);
    w.Field("levelSawtooth", levels.levelSawtooth, a.levelSawtooth);
    w.Field("levelRandom", levels.levelRandom, a.levelRandom);
}

void CompareEnvelope(Walk& w, const ModSlot& src, const EnvelopeSettings& a, const EnvelopeSettings& init)
{
    Walk::Scope scope(w, "Envelope");
    const bool written = src.kind == ModKind::kEnvelope;
    const EnvelopeSettings& s = src.Envelope;
    const int32_t type = written ? s.type : init.type;
    w.Field("type", type, a.type);

    const EnvelopeSettings& ahdsr = written && type == 0 ? s : init;
    w.Field("sustain", ahdsr.sustain, a.sustain);
    w.Field("attack", ahdsr.attack, a.attack);
    w.Field("hold", ahdsr.hold, a.hold);
    w.Field("decay", ahdsr.decay, a.decay);
    w.Field("release", ahdsr.release, a.release);
    w.Field("atkCurving", ahdsr.atkCurving, a.atkCurving);
    w.Field("noteOffLessMode", ahdsr.noteOffLessMode, a.noteOffLessMode);
    CompareSync(w, "notevalue_attack", Carried(ahdsr.notevalue_attack, init.notevalue_attack), a.notevalue_attack);
    CompareSync(w, "notevalue_hold", Carried(ahdsr.notevalue_hold, init.notevalue_hold), a.notevalue_hold);
    CompareSync(w, "notevalue_decay", Carried(ahdsr.notevalue_decay, init.notevalue_decay), a.notevalue_decay);
    CompareSync(w, "notevalue_release", Carried(ahdsr.notevalue_release, init.notevalue_release), a.notevalue_release);

    // ev8: the stage indices are kept to -1..31; the stages up to releaseEnd are written.
    const EnvelopeSettings& ev8 = written && type == 1 ? s : init;
    const auto stage = [](int32_t v) { return std::clamp<int32_t>(v, -1, EnvelopeSettings::kPoints - 1); };
    w.Field("releaseEnd", stage(ev8.releaseEnd), a.releaseEnd);
    w.Field("loopStart", stage(ev8.loopStart), a.loopStart);
    w.Field("loopEnd", stage(ev8.loopEnd), a.loopEnd);
    const int last = stage(ev8.releaseEnd);
    for (int i = 0; i < EnvelopeSettings::kPoints; ++i) {
        const EnvelopeSettings& point = i <= last ? ev8 : init;
        w.Field("time", point.time[i], a.time[i], i);
        w.Field("level", point.level[i], a.level[i], i);
        w.Field("slope", point.slope[i], a.slope[i], i);
    }
    CompareSync(w, "notevalue_grid", Carried(ev8.notevalue_grid, init.notevalue_grid), a.notevalue_grid);

    const EnvelopeSettings& dbd = written && type == 2 ? s : init;
    w.Field("breakLevel", dbd.breakLevel, a.breakLevel);
    w.Field("decay1", dbd.decay1, a.decay1);
    w.Field("decay2", dbd.decay2, a.decay2);
    CompareSync(w, "notevalue_decay1", Carried(dbd.notevalue_decay1, init.notevalue_decay1), a.notevalue_decay1);
    CompareSync(w, "notevalue_decay2", Carried(dbd.notevalue_decay2, init.notevalue_decay2), a.notevalue_decay2);
}

void CompareKindRecords(Walk& w, const ModSlot& src, const ModSlot& a, const ModSlot& init)
{
    CompareLfo(w, src, a.LFO, init.LFO);
    CompareEnvelope(w, src, a.Envelope, init.Envelope);
    {
        Walk::Scope scope(w, "Arpegg");
        const ArpeggSettings& e = src.kind == ModKind::kArpegg ? src.Arpegg : init.Arpegg;
        // `version` is rewritten as the writer's own, so that the old-step conversion never runs
        // twice; the step count is kept to 1..32.
        w.Field("type", e.type, a.Arpegg.type);
        w.Field("numSteps", std::clamp<int32_t>(e.numSteps, 1, ArpeggSettings::kSteps), a.Arpegg.numSteps);
        w.Field("singleTrigger", e.singleTrigger, a.Arpegg.singleTrigger);
        for (int i = 0; i < ArpeggSettings::kSteps; ++i)
            w.Field("steps", e.steps[i], a.Arpegg.steps[i], i);
    }
    {
        Walk::Scope scope(w, "EnvFollow");
        const EnvFollowSettings& e = src.kind == ModKind::kEnvFollow ? src.EnvFollow : init.EnvFollow;
        w.Field("type", e.type, a.EnvFollow.type);
        w.Field("attack", e.attack, a.EnvFollow.attack);
        w.Field("decay", e.decay, a.EnvFollow.decay);
        w.Field("gain", e.gain, a.EnvFollow.gain);
        // typeB has no adaption speed.
        w.Field("adaptionSpeed", e.type == 0 ? e.adaptionSpeed : init.EnvFollow.adaptionSpeed,
                a.EnvFollow.adaptionSpeed);
    }
    {
        Walk::Scope scope(w, "Glide");
        const bool written = src.kind == ModKind::kGlide;
        const GlideSettings& e = written ? src.Glide : init.Glide;
        w.Field("type", e.type, a.Glide.type);
        w.Field("coef", e.coef, a.Glide.coef);
        CompareSync(w, "notevalue_coef",
                    written ? Carried(e.notevalue_coef, init.Glide.notevalue_coef) : init.Glide.notevalue_coef,
                    a.Glide.notevalue_coef);
    }
}

// A slot is saved when its kind element can be written (kinds 1..5 with a sub-type keyword) and
// it has a target. XSync slots are dissolved into their receiver when the group is read, so they
// come back cleared. `frequencyNorm` is derived from the rate when an object is built and takes
// no part.
void CompareModSlot(Walk& w, const ModSlot& src, const ModSlot& a, const ModSlot& init)
{
    const bool written = ModulatorKeywords::SubTypeName(src) != nullptr && src.HasTarget();
    if (!written) {
        CompareAssignments(w, init, a);
        CompareKindRecords(w, init, a, init);
        const ModSlot& e = init;
        SAME(kind), SAME(modIdx), SAME(frequency), SAME(pulseWidth), SAME(retrigger);
        CompareSync(w, "noteValue_frequency", init.noteValue_frequency, a.noteValue_frequency);
        return;
    }
    CompareAssignments(w, src, a);
    CompareKindRecords(w, src, a, init);
    const ModSlot& e = src;
    SAME(kind), SAME(retrigger);
    INITIAL(modIdx);
    const bool rated = src.kind == ModKind::kLfo || src.kind == ModKind::kArpegg;
    w.Field("frequency", rated ? src.frequency : init.frequency, a.frequency);
    CompareSync(w, "noteValue_frequency",
                rated ? Carried(src.noteValue_frequency, init.noteValue_frequency) : init.noteValue_frequency,
                a.noteValue_frequency);
    w.Field("pulseWidth", src.kind == ModKind::kLfo ? src.pulseWidth : init.pulseWidth, a.pulseWidth);
}

// An entry is saved when it is in use (`active` 1) with a source keyword and a target. Its
// transfer table comes back at the points the save gives: the marked ones of a built table (all
// of them when none is marked), or the two ends of the default line of a table never built.
// Points between given ones follow the reader's straight line and are not compared; a unipolar
// source's negative values come back as 0. `auxFlag` and `version` are no patch values.
void CompareRouting(Walk& w, const RoutingEntry& src, const RoutingEntry& a, const RoutingEntry& init)
{
    const bool written = src.active == 1 && RoutingSourceKeywords::NameOf(src.source) != nullptr && src.HasTarget();
    const RoutingEntry& e = written ? src : init;
    CompareAssignments(w, written ? src : init, a);
    SAME(active), SAME(source), SAME(delay);
    const RoutingEntry& cc = written && src.source == RoutingSource::kMidiCC ? src : init;
    w.Field("ccNumber", cc.ccNumber, a.ccNumber);
    w.Field("ccIndex", cc.ccIndex, a.ccIndex);
    INITIAL(auxFlag);
    const bool table = written && src.hasTable != 0;
    w.Field("hasTable", table ? uint8_t{1} : init.hasTable, a.hasTable);
    w.Field("tableBuilt", table ? uint8_t{1} : init.tableBuilt, a.tableBuilt);
    if (!table)
        return;

    RoutingEntry expected;
    const bool bipolar = RoutingSourceKeywords::IsBipolar(src.source);
    if (src.tableBuilt == 0) {
        expected.FillDefaultTable(bipolar);
    } else {
        std::copy(std::begin(src.table), std::end(src.table), std::begin(expected.table));
        std::copy(std::begin(src.tableMask), std::end(src.tableMask), std::begin(expected.tableMask));
        if ((src.tableMask[0] | src.tableMask[1] | src.tableMask[2] | src.tableMask[3]) == 0)
            std::fill(std::begin(expected.tableMask), std::end(expected.tableMask), 0xFFFFFFFFu);
    }
    if (!bipolar)
        for (float& v : expected.table)
            v = std::max(v, 0.0f);
    for (int word = 0; word < 4; ++word)
        w.Field("tableMask", expected.tableMask[word], a.tableMask[word], word);
    for (int i = 0; i < RoutingEntry::kTableSize; ++i)
        if ((expected.tableMask[i / 32] & (1u << (i % 32))) != 0)
            w.Field("table", expected.table[i], a.table[i], i);
}

// ---- Containers --------------------------------------------------------------------------------

// The saved assignments in list order (holes and the engine's own standard controllers are
// not saved); the reader rebuilds the rest.
void CompareAutomation(Walk& w, const AutomationList& source, const AutomationList& loaded)
{
    auto saved = [](const AutomationList& list) {
        std::vector<const AutObj*> objects;
        for (int32_t i = 0; i < list.count; ++i)
            if (list.objects[i] != nullptr && list.objects[i]->isStdCC == 0)
                objects.push_back(list.objects[i]);
        return objects;
    };
    const std::vector<const AutObj*> expected = saved(source);
    const std::vector<const AutObj*> actual = saved(loaded);
    w.Field("automation.count", expected.size(), actual.size());
    for (size_t i = 0; i < expected.size() && i < actual.size() && !w.Done(); ++i) {
        Walk::Scope scope(w, "automation", int(i));
        const AutObj& e = *expected[i];
        const AutObj& a = *actual[i];
        SAME(paramId), SAME(type), SAME(midiCC), SAME(modIdx), SAME(softTakeOver), SAME(delayMS), SAME(groupIdx),
            SAME(slot);
    }
}

void CompareGroup(Walk& w, const Group& s, const Group& a, const Group& init)
{
    {
        const Group& e = s;
        w.Text("name", s.name, a.name);
        SAME(volume), SAME(pan), SAME(tune), SAME(midiChannel), SAME(output), SAME(voiceGroup), SAME(keyTracking),
            SAME(reverse), SAME(releaseTrigger), SAME(releaseTriggerNoteMonophonic), SAME(m_bMuted),
            SAME(rlsTrigCounter), SAME(snapStartToSlice), SAME(snapLoopToSlices), SAME(selectedForEdit),
            SAME(m_iRow), SAME(m_iCol);
        SAME(sendLevels.delay), SAME(sendLevels.chorus), SAME(sendLevels.flanger), SAME(sendLevels.phaser),
            SAME(sendLevels.reverb);
        // The dimension mark is never saved.
        INITIAL(dimensionMark);
    }
    CompareAutomation(w, s.automation, a.automation);
    CompareStartCriteria(w, s.startCriteria, a.startCriteria);
    CompareOffsets(w, s, a, init);
    CompareGrain(w, s.grain, a.grain, init.grain);
    {
        Walk::Scope scope(w, "filter");
        CompareFilter(w, s.filter, a.filter, init.filter, FilterTypeName(s.filter.type) != nullptr, true);
    }
    CompareInserts(w, s.compressor, a.compressor, s.inverter, a.inverter, s.lofi, a.lofi, s.shaper, a.shaper,
                   s.stereo, a.stereo, s.distortion, a.distortion);
    for (int i = 0; i < Group::kModulators && !w.Done(); ++i) {
        Walk::Scope scope(w, "modulators", i);
        CompareModSlot(w, s.modulators[i], a.modulators[i], init.modulators[i]);
    }
    for (int j = 0; j < Group::kRoutings && !w.Done(); ++j) {
        Walk::Scope scope(w, "routings", j);
        CompareRouting(w, s.routings[j], a.routings[j], init.routings[j]);
    }
}

std::string SampleLocation(const Zone& zone)
{
    if (zone.sample == nullptr)
        return "(none)";
    const HeapString text = zone.sample->location.ToCodedText();
    return text.GetText() != nullptr ? text.GetText() : "";
}

// Loops: only active ones are saved; a mode without a keyword comes back as until_end (3). The
// positions of inactive loops are laid out over the sample when it is bound, so of those only
// the mode is compared.
void CompareZone(Walk& w, const Zone& s, const Zone& a, const Zone& init)
{
    const Zone& e = s;
    SAME(groupIndex), SAME(lowKey), SAME(highKey), SAME(lowVelocity), SAME(highVelocity), SAME(rootKey),
        SAME(fadeLowKey), SAME(fadeHighKey), SAME(fadeLowVelo), SAME(fadeHighVelo), SAME(zoneVolume), SAME(zonePan),
        SAME(zoneTune), SAME(sampleStart), SAME(sampleEnd);
    for (int i = 0; i < kLoopSlots; ++i) {
        Walk::Scope scope(w, "loops", i);
        const bool active = s.loops[i].IsActive();
        const LoopRecord& l = active ? s.loops[i] : init.loops[i];
        const LoopRecord& r = a.loops[i];
        if (!active) {
            w.Field("mode", l.mode, r.mode);
            continue;
        }
        w.Field("start", l.start, r.start);
        w.Field("length", l.length, r.length);
        w.Field("count", l.count, r.count);
        w.Field("alternating", l.alternating, r.alternating);
        const int8_t mode = active && l.mode != 1 && l.mode != 3 && l.mode != 4 ? int8_t{3} : l.mode;
        w.Field("mode", mode, r.mode);
        w.Field("tuning", l.tuning, r.tuning);
        w.Field("crossfade", l.crossfade, r.crossfade);
    }
    if (!w.Done() && SampleLocation(s) != SampleLocation(a))
        w.first = "sample.location: expected " + SampleLocation(s) + ", got " + SampleLocation(a);
}

} // namespace

std::string FirstModelDifference(const Instrument& s, const Instrument& a)
{
    Walk w;
    {
        const Instrument& e = s;
        w.Text("name", s.name, a.name);
        SAME(midiChannel), SAME(transpose), SAME(lowKey), SAME(highKey), SAME(lowVelocity), SAME(highVelocity),
            SAME(muteMode), SAME(output), SAME(masterVolume), SAME(masterPan), SAME(masterTune), SAME(songTempo),
            SAME(inputQuantizeMode), SAME(inputQuantizeNoteValue);
        for (int i = 0; i < Instrument::kVoiceGroups; ++i) {
            Walk::Scope scope(w, "voiceGroups", i);
            w.Text("name", s.voiceGroups[i].name, a.voiceGroups[i].name);
            SAME(voiceGroups[i].maxNumVoices), SAME(voiceGroups[i].mode), SAME(voiceGroups[i].preferReleased),
                SAME(voiceGroups[i].msFadeTime), SAME(voiceGroups[i].exclusionGroup);
        }
        SAME(groupCount), SAME(zoneCount);
    }
    CompareAutomation(w, s.automation, a.automation);
    CompareSends(w, s, a);
    CompareInserts(w, s.compressor, a.compressor, s.inverter, a.inverter, s.lofi, a.lofi, s.shaper,
                   a.shaper, s.stereo, a.stereo, s.distortion, a.distortion);
    CompareFxFilter(w, s.fxFilter, a.fxFilter);
    if (w.Done() || s.groupCount != a.groupCount || s.zoneCount != a.zoneCount)
        return w.first;

    const auto initGroup = std::make_unique<Group>();
    for (int32_t g = 0; g < s.groupCount && !w.Done(); ++g) {
        Walk::Scope scope(w, "groups", g);
        CompareGroup(w, *s.groups[g], *a.groups[g], *initGroup);
    }
    const auto initZone = std::make_unique<Zone>();
    for (int32_t z = 0; z < s.zoneCount && !w.Done(); ++z) {
        Walk::Scope scope(w, "zones", z);
        CompareZone(w, *s.zones[z], *a.zones[z], *initZone);
    }
    return w.first;
}

#undef SAME
#undef INITIAL

} // namespace notara::test
