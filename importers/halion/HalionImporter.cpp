#include "importers/halion/HalionImporter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "importers/framework/ImportHelpers.h"
#include "importers/framework/ImportNotices.h"
#include "importers/framework/ImportSession.h"
#include "importers/halion/HalionConversions.h"
#include "importers/halion/HalionFile.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "platform/text/ContentPath.h"
#include "platform/text/FormatString.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "settings/StreamingSettings.h"

namespace {

constexpr int32_t kHalionFormat = 6;
constexpr double kUnset = 1e-6;

// Saturating truncation: doubles beyond the int32 range stop at its ends, NaN gives 0.
int32_t ToInt32(double value)
{
    if (!(value == value))
        return 0;
    return int32_t(std::trunc(std::clamp(value, double(std::numeric_limits<int32_t>::min()),
                                         double(std::numeric_limits<int32_t>::max()))));
}

// The modulators of one group as the chunk fills them: running slot and entry indices and the
// slots made so far (-1 none).
struct GroupModulation
{
    Group& group;
    const HalionParameterBlock& b;
    int32_t slot = 0;
    int32_t entry = 0;
    int32_t amplitudeEnvelope = -1;
    int32_t filterEnvelope = -1;
    int32_t lfo[2] = {-1, -1};

    // One more target of a slot made before; null when its list is full.
    ModAssignment* NextTarget(int32_t remembered)
    {
        ModSlot& s = group.modulators[remembered];
        if (s.targetCount < 1 || s.targetCount >= ModAssignmentList::kMaxTargets)
            return nullptr;
        ModAssignment& t = s.targets[s.targetCount++];
        t = ModAssignment();
        return &t;
    }

    ModAssignment* Envelope(int envelope, int32_t& remembered)
    {
        if (remembered >= 0)
            return NextTarget(remembered);
        if (slot >= Group::kModulators)
            return nullptr;
        remembered = slot;
        SetSingleTarget(group.modulators[slot], ModTarget::kNone, 1.0f);
        ConvertHalionEnvelope(group, slot, b.Envelope(envelope), b.Curve(envelope));
        return &group.modulators[remembered].targets[0];
    }

    ModAssignment* Lfo(int index)
    {
        if (lfo[index] >= 0)
            return NextTarget(lfo[index]);
        if (slot >= Group::kModulators)
            return nullptr;
        lfo[index] = slot;
        SetSingleTarget(group.modulators[slot], ModTarget::kNone, 1.0f);
        ConvertHalionLfo(group, slot, b.lfoWaveform(index), b.lfoDelay(index), b.lfoRate(index),
                         index == 0 ? 30.0f : 10.0f, b.lfoSync(index) > 0.0f);
        return &group.modulators[lfo[index]].targets[0];
    }

    ModAssignment* Routing(uint8_t source, uint8_t ccNumber)
    {
        if (entry >= Group::kRoutings)
            return nullptr;
        RoutingEntry& r = group.routings[entry++];
        SetSingleRouting(r, source, ModTarget::kNone, 1.0f);
        r.ccNumber = ccNumber;
        return &r.targets[0];
    }
};

void SetGroupModulation(Group& group, const HalionParameterBlock& b)
{
    GroupModulation m{group, b};
    // Amplitude envelope and velocity to volume.
    if (b.amplitudeEnvelopeDepth() > 0.0f && b.amplitudeEnvelopeOff() != 1) {
        if (ModAssignment* t = m.Envelope(2, m.amplitudeEnvelope)) {
            t->target = ModTarget::kVolume;
            SetIntensity(t->intensity, b.amplitudeEnvelopeDepth());
        }
    }
    if (b.velocityToVolume() > 0.0f) {
        if (ModAssignment* t = m.Routing(RoutingSource::kVelocity, 0)) {
            t->target = ModTarget::kVolume;
            SetIntensity(t->intensity, b.velocityToVolume());
        }
    }

    // Output.
    group.output = HalionGroupOutput(b.output(), numOutStereo.load(), numOutMono.load());

    // Filter.
    const double envelopeDepth = b.filterEnvelopeDepth();
    const double velocityDepth = b.velocityToCutoff();
    const bool modulated = std::fabs(envelopeDepth - 0.5) >= kUnset || std::fabs(velocityDepth) >= kUnset;
    const double cutoff = b.filterCutoff();
    bool filterUsed = false;
    switch (b.filterMode()) {
    case 0:
        group.filter.type = b.filterSlope() == 1.0f ? 6 : 3; // lp4pole, lp2pole
        filterUsed = cutoff <= 0.99 || modulated;
        break;
    case 1:
        group.filter.type = 4; // hp2pole
        filterUsed = cutoff >= 0.01 || modulated;
        break;
    case 2:
        group.filter.type = 8; // bp4pole
        filterUsed = true;
        break;
    case 3:
        group.filter.type = 9; // br4pole
        filterUsed = true;
        break;
    default:
        break;
    }
    SetFinite(group.filter.cutoff, HalionCutoffCurve(b.filterCutoff()));
    SetFinite(group.filter.resonance, b.filterResonance());
    if (group.filter.type != 0 && filterUsed && b.filterEnvelopeOff() != 1) {
        if (std::fabs(envelopeDepth - 0.5) >= kUnset) {
            if (ModAssignment* t = m.Envelope(1, m.filterEnvelope)) {
                t->target = ModTarget::kFilterCutoff;
                SetFinite(t->intensity, 2.0 * envelopeDepth - 1.0);
            }
        }
        if (std::fabs(velocityDepth) >= kUnset) {
            if (ModAssignment* t = m.Routing(RoutingSource::kVelocity, 0)) {
                t->target = ModTarget::kFilterCutoff;
                SetFinite(t->intensity, std::max(-(velocityDepth * double(group.filter.cutoff)), -1.0));
            }
        }
    }

    // Voice groups 1..16 of the file's 0..15; none for anything else.
    const int32_t voiceGroup = b.voiceGroup();
    group.voiceGroup = voiceGroup >= 0 && voiceGroup < 16 ? voiceGroup + 1 : -1;

    // Glide.
    if (b.glideTime() > 0.0f && m.slot < Group::kModulators) {
        ModSlot& s = group.modulators[m.slot++];
        SetSingleTarget(s, ModTarget::kPitch, 1.0f);
        s.kind = ModKind::kGlide;
        s.Glide.type = 1;
        SetFinite(s.Glide.coef, double(b.glideTime()) * 3000.0);
    }

    // Modulation matrix. The wheel flag, once set, stays for the later rows.
    bool wheel = false;
    for (int row = 0; row < 12; ++row) {
        const HalionModRow r = b.Row(row);
        if (r.source < 1 || r.source > 21 || r.depthParameter < 22 || r.destination < 1 || r.destination > 5)
            continue;
        if (r.depthParameter > 33)
            continue;
        // A normalized depth: beyond 0..1 the amount would leave the intensity range.
        const double v = std::clamp(double(b.DepthParameterValue(r.depthParameter)), 0.0, 1.0);
        if (std::fabs(v - 0.5) < kUnset)
            continue;
        ModAssignment* t = nullptr;
        switch (r.source) {
        case 1:
        case 2:
            t = m.Lfo(r.source - 1);
            break;
        case 12:
            t = m.Envelope(1, m.filterEnvelope);
            break;
        case 13:
            t = m.Envelope(2, m.amplitudeEnvelope);
            break;
        case 3:
        case 19:
            t = m.Routing(RoutingSource::kVelocity, 0);
            break;
        case 4:
        case 20:
            t = m.Routing(RoutingSource::kPitchBend, 0);
            break;
        case 5:
        case 21:
            t = m.Routing(RoutingSource::kMidiCC, 1);
            wheel = true;
            break;
        case 6:
            t = m.Routing(RoutingSource::kMonoAfterTouch, 0);
            break;
        case 7:
        case 8:
        case 9:
        case 10:
            t = m.Routing(RoutingSource::kMidiCC, uint8_t(b.controllerOfSource(r.source) & 0xFF));
            break;
        case 14:
        case 18:
            t = m.Routing(RoutingSource::kKeyPos, 0);
            break;
        default:
            break;
        }
        if (t == nullptr)
            continue;
        double amount = 2.0 * v - 1.0;
        switch (r.destination) {
        case 1:
            t->target = ModTarget::kFilterCutoff;
            filterUsed = true;
            break;
        case 2:
            t->target = ModTarget::kFilterQ;
            filterUsed = true;
            break;
        case 3:
            t->target = ModTarget::kVolume;
            break;
        case 4:
            t->target = 2; // pan
            break;
        default:
            t->target = ModTarget::kPitch;
            if (wheel)
                amount *= double(1.0f / 12.0f);
            break;
        }
        SetFinite(t->intensity, amount);
    }
    if (!filterUsed)
        group.filter.type = 0;
}

void SetLoops(Zone& zone, const HalionParameterBlock& b)
{
    for (int k = 0; k < 2; ++k) {
        LoopRecord& loop = zone.loops[k];
        const int32_t start = ToInt32(b.loopStart(k));
        const int64_t length = int64_t(ToInt32(b.loopEnd(k))) - start;
        loop.start = start;
        loop.length = int32_t(std::clamp<int64_t>(length, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
        SetFinite(loop.tuning, std::pow(2.0, HalionLoopTuneCents(b.loopTune(k)) / 1200.0));
        loop.crossfade = std::clamp(b.loopCrossfade(k), 0, std::max(start, 0));
        loop.count = b.loopMode(k) == 2 ? 1 : 0;
        loop.alternating = 0;
        loop.changed = 1;
        const bool looped = b.loopMode(k) == 1 || b.loopMode(k) == 2;
        loop.mode = int8_t(looped ? (k == 0 ? 4 : 3) : 0);
    }
    if (b.amplitudeEnvelopeOff() == 1 || b.loopMode(0) == 3) {
        if (zone.loops[0].mode == 0) {
            zone.loops[0].mode = 1;
            zone.loops[1].mode = 0;
        } else {
            zone.loops[1].mode = 1;
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (zone.loops[k].length == 0 && zone.loops[k].mode != 1)
            zone.loops[k].mode = 0;
    }
}

// Positions, ranges, level and tuning of a zone whose sample loaded; the positions then fitted to
// the sample again, so an end beyond it never lets a voice read past the data.
void SetZone(Zone& zone, const HalionParameterBlock& b)
{
    if (const SampleData* sample = zone.sample) {
        const double q = sample->rateRatio > 0.0 ? sample->rateRatio : 1.0;
        const double frames = double(sample->frames);
        zone.sampleStart = ToInt32(b.sampleStart() / q + 0.5);
        const double end = b.sampleEnd() / q + 0.5;
        zone.sampleEnd = ToInt32(end) <= 0 ? 0 : ToInt32(end - frames);
        zone.SyncWithSample(0.0f);
    }
    zone.ReportLengthToGroup(true, false);
    zone.lowKey = b.lowKey();
    zone.highKey = b.highKey();
    zone.lowVelocity = b.lowVelocity();
    zone.highVelocity = b.highVelocity();
    zone.rootKey = b.rootKey();
    zone.ClampRanges();
    SetGain(zone.zoneVolume, b.zoneVolume());
    SetFinite(zone.zonePan, b.zonePan());
    SetFinite(zone.zoneTune,
              std::pow(2.0, double(b.coarseTune()) / 12.0 + (double(b.fineTune()) - 0.5) / 6.0));
}

struct CrossfadeMarks
{
    const Zone* zone;
    bool key;
    bool velocity;
};

void ApplyCrossfades(Instrument& instrument, const std::vector<CrossfadeMarks>& marks)
{
    if (marks.empty())
        return;
    for (int32_t i = 0; i < instrument.zoneCount; ++i) {
        const Zone* zone = instrument.zones[i];
        const auto found =
            std::find_if(marks.begin(), marks.end(), [zone](const CrossfadeMarks& m) { return m.zone == zone; });
        if (found == marks.end())
            continue;
        if (found->key)
            instrument.FitZoneRanges(i, false, true);
        if (found->velocity)
            instrument.FitZoneRanges(i, true, true);
    }
}

int8_t CommonOutput(const Instrument& instrument)
{
    if (instrument.groupCount == 0)
        return -1;
    const int8_t first = instrument.groups[0]->output;
    for (int32_t i = 1; i < instrument.groupCount; ++i) {
        if (instrument.groups[i]->output != first)
            return -1;
    }
    return first;
}

} // namespace

int8_t HalionGroupOutput(int32_t output, int32_t stereoOutputs, int32_t monoOutputs)
{
    const int32_t v = std::max(output, 0);
    if (v < 8) {
        if (stereoOutputs <= 0)
            return 0;
        return int8_t(std::min({v >> 1, stereoOutputs - 1, 63}));
    }
    if (monoOutputs <= 0)
        return 0;
    return int8_t(64 + std::min({v - 8, monoOutputs - 1, 63}));
}

int32_t HalionImporter(SamplerEngine& engine, int32_t slot, const ContentPath& location, const ImportArgs&)
{
    HalionProgramFile file;
    const int32_t read = ReadHalionProgramFile(location, file);
    if (read != kHalionRead)
        return read;

    ImportSession session(engine, slot, "Halion imported #%d", "Halion imported <empty>", kHalionFormat);
    Instrument* instrument = session.ObtainInstrument(false);
    if (instrument == nullptr)
        return 10;
    for (int v = 1; v <= 16; ++v) {
        VoiceGroupSettings& voices = instrument->voiceGroups[v];
        voices.mode = 1;
        voices.preferReleased = 1;
        voices.msFadeTime = 10;
        voices.exclusionGroup = -1;
        voices.maxNumVoices = int16_t(uint16_t(uint32_t(file.program.voiceCount(v)) & 0xFFFF));
        FormatString(voices.name, "Halion group #%d", v);
    }
    session.OpenProgress();

    const bool stream = session.StreamsOnLoad();
    const bool inflate = GetInflateSamplesTo32Bit(false);
    const int32_t bufferSize = GetQbsBufferSize();
    const int32_t n = int32_t(file.samples.size());
    const float step = n > 0 ? 1.0f / float(n) : 0.0f;
    std::vector<CrossfadeMarks> marks;
    bool cancelled = false;
    bool full = false;
    for (int32_t i = 0; i < n; ++i) {
        const HalionSampleRecord& record = file.samples[size_t(i)];
        const HalionParameterBlock& b = record.block;
        Group* candidate = session.NewCandidateGroup(stream);
        if (candidate == nullptr) {
            full = true;
            break;
        }
        candidate->volume = 1.0f;
        candidate->reverse = b.loopMode(0) == 4 ? 1 : 0;
        candidate->keyTracking = b.fixedPitch() != 1 ? 1 : 0;
        SetGroupModulation(*candidate, b);
        Zone* zone = AddImportedZone(session, candidate);
        if (zone == nullptr) {
            full = true;
            break;
        }
        SetLoops(*zone, b);
        ContentPath samplePath;
        if (record.hasPath)
            samplePath.SetFromText(HeapString(record.path.c_str()), 0);
        const ImportSession::SampleResult loaded =
            session.LoadSample(zone, samplePath, file.folder, inflate, bufferSize, 0, true, "loading sample <",
                               float(i) * step, 0.0f);
        if (loaded == ImportSession::SampleResult::Stop) {
            cancelled = true;
            break;
        }
        if (loaded == ImportSession::SampleResult::Dropped)
            continue;
        SetZone(*zone, b);
        if (b.wantsKeyCrossfade() || b.wantsVelocityCrossfade())
            marks.push_back({zone, b.wantsKeyCrossfade(), b.wantsVelocityCrossfade()});
    }
    ApplyCrossfades(*instrument, marks);
    if (cancelled)
        return session.Abort();
    if (full)
        ShowInstrumentFullNotice();
    instrument->output = CommonOutput(*instrument);
    instrument->masterVolume = 0.5f;
    return session.Finish(HeapString(file.program.name().c_str()));
}
