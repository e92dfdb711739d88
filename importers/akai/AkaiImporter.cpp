#include "importers/akai/AkaiImporter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/core/SamplerEngine.h"
#include "importers/akai/AkaiAccessLayer.h"
#include "importers/akai/AkaiDisk.h"
#include "importers/framework/ImportNotices.h"
#include "importers/framework/ImportSession.h"
#include "importers/framework/ImportedSampleConverter.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/ModAssignment.h"
#include "model/RoutingEntry.h"
#include "model/Zone.h"
#include "platform/pxl/MessageBox.h"
#include "platform/text/ContentPath.h"
#include "platform/text/FormatString.h"
#include "platform/pxl/FileQuestion.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "settings/StreamingSettings.h"

namespace {

constexpr int32_t kAkaiSource = 1; // the streaming-on-load preference of AKAI programs
constexpr double kPercent = 1.0 / 99.0;
constexpr float kPercentSingle = 1.0f / 99.0f;
constexpr float kModStep = 0.02f;
constexpr int32_t kMaxZonesPerKeygroup = 4;

int8_t Signed(uint8_t value)
{
    return static_cast<int8_t>(value);
}

int32_t TruncToInt32(double value)
{
    if (!(value == value))
        return 0;
    return int32_t(std::clamp(std::trunc(value), double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// A value computed from disc data replaces the field only when it is finite as a float.
void SetFinite(float& field, double value)
{
    const float stored = float(value);
    if (std::isfinite(stored))
        field = stored;
}

// An ahdsr envelope slot with one target; times in milliseconds from the disc's 0..99 values.
void SetEnvelope(ModSlot& slot, int16_t target, float intensity)
{
    SetSingleTarget(slot, target, intensity);
    slot.kind = ModKind::kEnvelope;
    slot.Envelope.type = 0;
    slot.retrigger = 1;
    slot.Envelope.hold = 0.0f;
}

// The sample name of a zone entry, always terminated.
void ZoneName(const AkaiKeygroupZone& zone, char (&name)[13])
{
    std::memcpy(name, zone.sampleName, 12);
    name[12] = 0;
}

// The other channel's name for "<name>-L" or "<name>-R"; false for any other name.
bool PartnerCandidate(const char (&name)[13], char (&candidate)[13])
{
    const size_t length = std::strlen(name);
    if (length < 3 || name[length - 2] != '-' || (name[length - 1] != 'L' && name[length - 1] != 'R'))
        return false;
    std::memcpy(candidate, name, sizeof candidate);
    candidate[length - 1] = name[length - 1] == 'L' ? 'R' : 'L';
    return true;
}

// The save dialog and the sample folder of a streamed import. False: cancelled, or no folder
// (reported); the slot is untouched either way.
bool ChooseExport(ImportedSampleConverter& converter, const char* programName, ContentPath& patch, ContentPath& folder)
{
    FileQuestion dialog;
    dialog.kind = FileQuestion::kSaveInstrument;
    dialog.ownerWindow = 0;
    dialog.saveMode = 1;
    dialog.onlyPatchAndSamples = true;
    dialog.noRemember = true;
    dialog.initialFolder = ImportedSampleConverter::InitialFolder();
    dialog.initialName = HeapString(programName);
    dialog.initialName.MakeFileNameSafe(true);
    if (!AskFileQuestion(dialog))
        return false;
    patch.SetFromText(dialog.chosenPath, 0);
    if (patch.IsEmpty() || !patch.IsFile())
        return false;
    ContentPath sub;
    sub.SetFromText(dialog.sampleSubFolder, 0);
    if (sub.IsEmpty()) {
        HeapString element;
        patch.GetFileName().WithoutExtension().ToWindowsText(element);
        element.AppendText(" Samples");
        sub = ContentPath::ContentPathFromName(element, true);
    }
    sub.FileToFolder();
    folder = patch.GetFolder();
    folder.Append(sub);
    if (converter.Begin(patch, folder))
        return true;
    HeapString text, message;
    folder.ToText(text, 0);
    FormatString(message, "The sample folder \"%s\" could not be made.", text.GetText() != nullptr ? text.GetText() : "");
    VT::PXL::MessageBox box;
    box.Show(message.GetText(), VT::PXL::MessageBox::kButtonsOk | VT::PXL::MessageBox::kIconWarning);
    return false;
}

// The WAV name of an exported sample: its location's file name, made safe for a file name.
HeapString WavName(const ContentPath& sampleLocation)
{
    HeapString name;
    sampleLocation.GetFileName().ToWindowsText(name);
    name.MakeFileNameSafe(true);
    return name;
}

} // namespace

int8_t AkaiGroupOutput(int32_t sum, int32_t stereoOutputs, int32_t monoOutputs)
{
    const int32_t v = std::max(sum, 0);
    if (v < 64) {
        if (stereoOutputs <= 0)
            return 0;
        return int8_t(std::min({v, stereoOutputs - 1, 63}));
    }
    if (monoOutputs <= 0)
        return 0;
    return int8_t(64 + std::min({v - 64, monoOutputs - 1, 63}));
}

AkaiZoneRange AkaiMarkersToRange(uint32_t startMarker, uint32_t endMarker, int32_t frames, double scale)
{
    const double s = scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
    const int32_t a = TruncToInt32(double(startMarker) / s);
    const int32_t b = TruncToInt32(double(endMarker) / s - double(frames));
    AkaiZoneRange range;
    range.sampleStart = std::max(a, 0);
    range.sampleEnd = std::min(b, 0);
    if (int64_t(frames) + range.sampleEnd < range.sampleStart)
        range.sampleEnd = TruncToInt32(double(range.sampleStart) - double(frames) + 1.0);
    return range;
}

bool AkaiKeygroupToGroup(Group& group, const AkaiProgramInfo& program, const AkaiKeygroupInfo& keygroup,
                         const AkaiKeygroupZone& zone)
{
    const uint8_t* p = keygroup.params;
    int32_t sum = 0;
    bool named = false;
    if (program.params1[7] != 255) {
        sum = program.params1[7];
        named = true;
    }
    if (zone.zoneByte2 != 0) {
        sum += zone.zoneByte2;
        named = true;
    }
    group.output = AkaiGroupOutput(sum, numOutStereo.load(), numOutMono.load());

    ModSlot& volumeEnvelope = group.modulators[0];
    SetEnvelope(volumeEnvelope, ModTarget::kVolume, 1.0f);
    SetFinite(volumeEnvelope.Envelope.attack, double(AkaiAttackTime(p[9]) * 1000.0L));
    SetFinite(volumeEnvelope.Envelope.decay, double(AkaiDecayTime(p[10]) * 1000.0L));
    SetFinite(volumeEnvelope.Envelope.sustain, std::pow(double(p[11]) * kPercent, 8.0));
    SetFinite(volumeEnvelope.Envelope.release, double(AkaiReleaseTime(p[12]) * 1000.0L));

    group.keyTracking = zone.zoneByte1 == 0 ? 1 : 0;
    SetFinite(group.tune, AkaiTuneToRatio(Signed(p[3]), Signed(p[2])));
    group.volume = 0.25f;

    RoutingEntry& velocityToVolume = group.routings[0];
    velocityToVolume.Clear();
    velocityToVolume.bypass = 0;
    if (program.params1[11] != 0)
        SetSingleRouting(velocityToVolume, RoutingSource::kVelocity, ModTarget::kVolume,
                         float(Signed(program.params1[11])) * kModStep);

    const int32_t f = std::clamp(int32_t(p[4]) + Signed(zone.zoneParams[5]), 0, 99);
    if (f >= 98) {
        group.filter.type = FilterType::kNone;
    } else {
        group.filter.type = 3; // lp2pole
        group.filter.resonance = 0.0f;
        group.filter.cutoff = float(f) * kPercentSingle;
        if (p[6] != 0)
            SetSingleRouting(group.routings[1], RoutingSource::kVelocity, ModTarget::kFilterCutoff,
                             float(Signed(p[6])) * kModStep);
        if (p[5] != 0)
            SetSingleRouting(group.routings[2], RoutingSource::kKeyPos, ModTarget::kFilterCutoff,
                             float(Signed(p[5])) * (1.0f / 24.0f));
        if (p[8] != 0) {
            ModSlot& filterEnvelope = group.modulators[1];
            SetEnvelope(filterEnvelope, ModTarget::kFilterCutoff, float(Signed(p[8])) * kModStep);
            double attack = double(AkaiAttackTime(p[17]) * 1000.0L);
            if (attack < 7.5)
                attack = 0.0;
            SetFinite(filterEnvelope.Envelope.attack, attack);
            SetFinite(filterEnvelope.Envelope.decay, double(AkaiDecayTime(p[18]) * 1000.0L));
            SetFinite(filterEnvelope.Envelope.sustain, double(p[19]) * kPercent);
            SetFinite(filterEnvelope.Envelope.release, double(AkaiReleaseTime(p[20]) * 1000.0L));
            if (p[25] != 0) {
                SetSingleRouting(group.routings[3], RoutingSource::kVelocity, ModTarget::kIntensity,
                                 float(Signed(p[25])) * kModStep);
                group.routings[3].targets[0].targetModIdx = 1;
            }
        }
    }
    SetSingleRouting(group.routings[4], RoutingSource::kPitchBend, ModTarget::kPitch, 1.0f / 12.0f);
    return named;
}

bool AkaiStereoPartnerMatches(const AkaiVolumeInfo& volume, const char* nameA, const char* nameB)
{
    AkaiSampleInfo a, b;
    if (AkaiGetSampleInfo(&volume, nameA, &a) != 0 || AkaiGetSampleInfo(&volume, nameB, &b) != 0)
        return false;
    AkaiLoop loopsA[8], loopsB[8];
    int32_t countA = 0, countB = 0;
    if (AkaiGetSampleLoops(&a, &countA, loopsA) != 0 || AkaiGetSampleLoops(&b, &countB, loopsB) != 0)
        return false;
    if (countA != countB)
        return false;
    for (int32_t i = 0; i < std::clamp(countA, 0, 8); ++i)
        if (loopsA[i].start != loopsB[i].start || loopsA[i].length != loopsB[i].length ||
            loopsA[i].time != loopsB[i].time)
            return false;
    return true;
}

namespace {

// One import: the program, the session, and the converter when the samples are exported.
class AkaiImport
{
public:
    AkaiImport(SamplerEngine& engine, int32_t slot) : engine(engine), session(engine, slot, "AKAI imported #%d", "AKAI imported <empty>", kAkaiSource) {}

    int32_t Run(const ContentPath& location);

private:
    enum class Step
    {
        Next,
        Stop,
        Full
    };

    Step ImportZone(const AkaiKeygroupInfo& keygroup, int32_t entry, bool (&used)[kMaxZonesPerKeygroup], float fraction);
    void SetZonePositions(Zone& zone, const AkaiSampleInfo& info);

    SamplerEngine& engine;
    ImportSession session;
    std::unique_ptr<ImportedSampleConverter> converter;
    int32_t drive = -1;
    AkaiVolumeInfo volume;
    AkaiProgramInfo program;
    Instrument* instrument = nullptr;
    double programTune = 1.0;
};

int32_t AkaiImport::Run(const ContentPath& location)
{
    char folderLetter = 0;
    program.name[0] = 0;
    if (!location.ResolveAkaiLocation(drive, volume, folderLetter, nullptr, nullptr, &program, true))
        return 9;
    program.name[sizeof program.name - 1] = 0;
    const int32_t keygroups = program.params1[27];
    if (folderLetter == 0 || program.name[0] == 0 || keygroups == 0)
        return 10;

    ContentPath patch, folder;
    if (GetQbsActivateOnLoad(kAkaiSource)) {
        converter = std::make_unique<ImportedSampleConverter>(engine);
        if (!ChooseExport(*converter, program.name, patch, folder))
            return 10;
    }

    instrument = session.ObtainInstrument(false);
    if (instrument == nullptr)
        return 10;
    session.OpenProgress();
    programTune = AkaiTuneToRatio(Signed(program.params2[22]), Signed(program.params2[21]));
    instrument->masterVolume = 1.0f;

    bool stopped = false;
    bool full = false;
    const double step = 1.0 / double(keygroups);
    for (int32_t g = 0; g < keygroups && !stopped && !full; ++g) {
        AkaiKeygroupInfo keygroup;
        if (AkaiReadKeygroup(&program, g, &keygroup) != 0 || keygroup.zoneCount <= 0)
            continue;
        const float fraction = float(double(g) * step);
        bool used[kMaxZonesPerKeygroup] = {};
        const int32_t zones = std::min(keygroup.zoneCount, kMaxZonesPerKeygroup);
        for (int32_t e = 0; e < zones; ++e) {
            if (used[e])
                continue;
            used[e] = true;
            const Step result = ImportZone(keygroup, e, used, fraction);
            if (result == Step::Stop)
                stopped = true;
            if (result == Step::Full)
                full = true;
            if (result != Step::Next)
                break;
        }
    }

    if (converter != nullptr)
        converter->RebindAll(*instrument);
    if (stopped)
        return session.Abort();
    if (full)
        ShowInstrumentFullNotice();
    const int32_t result = session.Finish(HeapString(program.name));
    if (converter == nullptr || result != 0)
        return result;
    if (engine.ImportedSampleExport(session.Slot(), patch, folder, 0) != 0)
        converter->PatchFailed();
    const HeapString message = converter->Report();
    if (message.GetLength() > 0) {
        VT::PXL::MessageBox box;
        box.Show(message.GetText(), VT::PXL::MessageBox::kButtonsOk | VT::PXL::MessageBox::kIconWarning);
    }
    return result;
}

AkaiImport::Step AkaiImport::ImportZone(const AkaiKeygroupInfo& keygroup, int32_t entry,
                                        bool (&used)[kMaxZonesPerKeygroup], float fraction)
{
    const AkaiKeygroupZone& z = keygroup.zones[entry];
    char name[13];
    ZoneName(z, name);

    char partner[13] = {};
    char candidate[13];
    if (autoCombineImportedSamples && PartnerCandidate(name, candidate)) {
        for (int32_t j = 0; j < kMaxZonesPerKeygroup; ++j) {
            if (j == entry)
                continue;
            char other[13];
            ZoneName(keygroup.zones[j], other);
            if (std::strcmp(other, candidate) != 0)
                continue;
            if (AkaiStereoPartnerMatches(volume, name, candidate)) {
                used[j] = true;
                std::memcpy(partner, candidate, sizeof partner);
            }
            break;
        }
    }

    AkaiSampleInfo info;
    if (AkaiGetSampleInfo(&volume, name, &info) != 0)
        return Step::Next;
    ContentPath sampleLocation;
    if (!sampleLocation.MakeAkaiLocation(drive, volume.partition, volume.volume, name,
                                         partner[0] != 0 ? partner : nullptr, nullptr))
        return Step::Next;

    Group* candidateGroup = session.NewCandidateGroup(false);
    if (candidateGroup == nullptr)
        return Step::Full;
    if (AkaiKeygroupToGroup(*candidateGroup, program, keygroup, z))
        instrument->output = -1;
    SetFinite(candidateGroup->tune, double(candidateGroup->tune) * programTune);
    Zone* zone = AddImportedZone(session, candidateGroup);
    if (zone == nullptr)
        return Step::Full;
    zone->zonePan = partner[0] != 0 ? 0.5f : 0.5f + float(Signed(z.zoneParams[6])) * 0.01f;
    SetFinite(zone->zoneTune, AkaiTuneToRatio(Signed(z.zoneParams[3]), Signed(z.zoneParams[2])));

    const bool exporting = converter != nullptr;
    const ImportSession::SampleResult loaded =
        session.LoadSample(zone, sampleLocation, ContentPath(), exporting ? false : GetInflateSamplesTo32Bit(false), 0,
                           exporting ? GetQbsBufferSize() : 0, false, "loading sample <", fraction, 0.0f);
    if (loaded == ImportSession::SampleResult::Stop)
        return Step::Stop;
    if (loaded == ImportSession::SampleResult::Dropped)
        return Step::Next;

    zone->highKey = keygroup.params[1];
    zone->lowKey = keygroup.params[0];
    zone->highVelocity = z.zoneParams[1];
    zone->lowVelocity = z.zoneParams[0];
    zone->rootKey = info.rootKey;
    zone->ClampRanges();
    zone->sampleFileFlag = instrument->ClassifyZoneSample(zone);
    SetZonePositions(*zone, info);

    if (exporting && zone->sample != nullptr)
        converter->ExportZoneSample(*zone, WavName(sampleLocation));
    return Step::Next;
}

void AkaiImport::SetZonePositions(Zone& zone, const AkaiSampleInfo& info)
{
    SampleData* sample = zone.sample;
    if (sample == nullptr)
        return;
    // A sample written by an earlier zone has no audio left: the values it had, its own loops
    // again (binding to no frames switched them off), and the fit after the rebind.
    const ImportedSampleConverter::Recorded* exported = converter != nullptr ? converter->Exported(sample) : nullptr;
    if (exported != nullptr)
        std::copy(std::begin(sample->loops), std::end(sample->loops), std::begin(zone.loops));
    const int32_t frames = exported != nullptr ? exported->frames : sample->frames;
    const double scale = exported != nullptr ? exported->rateRatio : sample->rateRatio;
    const AkaiZoneRange range =
        AkaiMarkersToRange(uint32_t(info.startMarker), uint32_t(info.endMarker), frames, scale);
    zone.sampleStart = range.sampleStart;
    zone.sampleEnd = range.sampleEnd;
    if (exported == nullptr) {
        // A marker beyond the data must not leave the zone reading outside its sample.
        zone.SyncWithSample(0.0f);
        zone.ReportLengthToGroup(true, false);
    } else if (zone.group != nullptr && sample->fileRate > 0) {
        const double seconds =
            (double(exported->frames) - double(zone.sampleStart) + double(zone.sampleEnd)) / double(sample->fileRate);
        if (seconds > 0.0)
            zone.group->UpdateSyncLengths(float(seconds), false);
    }
}

} // namespace

int32_t AkaiImporter(SamplerEngine& engine, int32_t slot, const ContentPath& location, const ImportArgs&)
{
    AkaiImport import(engine, slot);
    return import.Run(location);
}
