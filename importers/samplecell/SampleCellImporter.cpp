#include "importers/samplecell/SampleCellImporter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/AudioScope.h"
#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "importers/framework/ImportHelpers.h"
#include "importers/framework/ImportNotices.h"
#include "importers/framework/ImportSession.h"
#include "importers/samplecell/SampleCellConversions.h"
#include "importers/samplecell/SampleCellFile.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "platform/files/DiskFileFunctions.h"
#include "platform/pxl/MessageBox.h"
#include "platform/text/ContentPath.h"
#include "platform/pxl/FileQuestion.h"
#include "samples/SampleData.h"
#include "settings/StreamingSettings.h"

namespace {

using VT::PXL::MessageBox;

constexpr float kOneSixth = 1.0f / 6.0f;
constexpr float kPanScale = 1.0f / 198.0f;
constexpr float kCutoffScale = 1.0f / 255.0f;
constexpr float kResonanceScale = 1.0f / 160.0f;
// SampleCell files name no streaming preference of their own.
constexpr int32_t kNoStreamingFormat = -1;

int ShowBox(const char* text, int style)
{
    MessageBox box;
    return box.Show(text, style);
}

int32_t ToInt32(double value)
{
    if (!(value == value))
        return 0;
    return int32_t(std::clamp(value, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// A level on the 0..99 scale (99 unity) as a gain: 2^((v - 99) / 99 x 50 / 6). A value beyond
// the scale counts as its end, so that a damaged file plays no louder than unity.
double LevelGain(int32_t value)
{
    value = std::clamp(value, 0, 99);
    return std::pow(2.0, double(value - 99) * double(kSampleCellUnit) * 50.0 * double(kOneSixth));
}

bool IsReadableType(uint32_t type)
{
    return type == FourCc("AIFF") || type == FourCc("AIF ") || type == FourCc("AIFC") || type == FourCc("WAVE");
}

// Whether a sample file index names an entry of the file's list (an index of 0 or less takes
// the first one). Without 'FILP' and 'FPTH' there is no list and no location to check.
bool NamesFile(const SampleCellInstrumentFile& file, int32_t index)
{
    const std::size_t count = file.hasFilp ? file.files.size() : file.hasFpth ? file.paths.size() : 1;
    return count > 0 && (index <= 0 || std::size_t(index) < count);
}

ContentPath SampleLocation(const SampleCellInstrumentFile& file, int32_t index, const ContentPath& folder)
{
    const std::size_t i = std::size_t(std::max(index, 0));
    ContentPath location;
    if (file.hasFilp)
        location = SampleCellMakePath(file.files[i], folder);
    else if (file.hasFpth)
        location.SetFromText(file.paths[i], 0);
    return location;
}

void ApplyGeneral(Instrument& instrument, const SampleCellGeneral& g)
{
    instrument.midiChannel = int8_t(uint8_t(g.U16(10)));
    instrument.lowKey = uint8_t(g.U16(12));
    instrument.highKey = uint8_t(g.U16(14));
    instrument.transpose = int8_t(uint8_t(12 * S16(g, 16) + S16(g, 18)));
    SetFinite(instrument.masterTune,
              std::pow(2.0, double(S16(g, 20)) * double(kSampleCellUnit) * 50.0 / 1200.0));
    SetFinite(instrument.masterPan, double(S16(g, 46) + 99) * double(kPanScale));
    SetFinite(instrument.masterVolume, LevelGain(S16(g, 54)));
}

// The group's modulators, routing entries and filter from the file's records.
void ApplyModulation(Group& group, const SampleCellInstrumentFile& file)
{
    float amounts[5] = {};
    for (int k = 0; k < 5; ++k)
        group.modulators[k].targetCount = 0;
    // Three envelopes and two LFOs: further records have no slot.
    for (std::size_t i = 0; i < std::min<std::size_t>(file.envelopes.size(), 3); ++i) {
        ConvertSampleCellEnvelope(file.envelopes[i], group.modulators[i], i == 2, amounts[i]);
        if (i == 2) {
            group.modulators[2].targetCount = 1;
            group.modulators[2].targets[0].target = ModTarget::kVolume;
        }
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(file.lfos.size(), 2); ++i)
        ConvertSampleCellLfo(file.lfos[i], group.modulators[3 + i], amounts[3 + i]);
    int32_t routingCount = 0;
    bool filterModulated = false;
    for (const SampleCellModulation& record : file.modulations)
        ConvertSampleCellModulation(group, routingCount, record, filterModulated);
    for (int k = 0; k < 5; ++k)
        if (group.modulators[k].targetCount == 0)
            ResetModulatorSlot(group.modulators[k]);
    FoldModulatorAmounts(group, amounts);

    // Without general settings the default group's velocity entry and filter stay.
    if (!file.hasGenP)
        return;
    const SampleCellGeneral& g = file.general;
    if (routingCount < GroupSettings::kRoutings) {
        RoutingEntry& entry = group.routings[routingCount];
        entry.active = 1;
        entry.targetCount = 1;
        entry.targets[0].target = ModTarget::kVolume;
        entry.targets[0].intensity =
            float(SampleCellVolumeDepth(float(double(S16(g, 62)) * double(kSampleCellUnit)), true));
        entry.source = RoutingSource::kVelocity;
    }
    const int16_t cutoff = S16(g, 66);
    if (cutoff < 255 || filterModulated) {
        group.filter.type = g.U16(38) == 4 ? 6 : 1;
        group.filter.cutoff = float(double(cutoff) * double(kCutoffScale));
        group.filter.resonance = float(double(S16(g, 36)) * double(kResonanceScale));
    }
}

// The layer's controller when a modulation record makes the layers follow one: 64 for the
// sustain pedal, 1 for the modulation wheel; 0 when the layers follow velocity.
int32_t LayerController(const SampleCellInstrumentFile& file)
{
    for (const SampleCellModulation& record : file.modulations) {
        if (record.U16(4) != 5)
            continue;
        if (record.U16(2) == 6)
            return 64;
        if (record.U16(2) == 4)
            return 1;
    }
    return 0;
}

struct ZonePlace
{
    uint8_t lowKey = 0;
    uint8_t highKey = 127;
    int32_t lo = 0;
    int32_t hi = 127;
};

void SetZone(Zone& zone, const SampleCellSlot* record, const SampleCellLayer& layer, const ZonePlace& place)
{
    if (record != nullptr && zone.sample != nullptr) {
        // File frames on the loaded sample's grid, then fitted to it again.
        const double q = zone.sample->rateRatio > 0.0 ? zone.sample->rateRatio : 1.0;
        const double n = double(zone.sample->frames);
        zone.sampleStart = ToInt32(std::trunc(double(S32(*record, 10)) / q + 0.5));
        zone.sampleEnd = ToInt32(std::trunc(double(S32(*record, 14)) / q + 0.5) - n);
    }
    zone.rootKey = uint8_t(layer.U16(16));
    zone.highKey = place.highKey;
    zone.lowKey = place.lowKey;
    if (zone.group != nullptr && zone.group->startCriteria[0].mode == 0) {
        zone.lowVelocity = uint8_t(std::clamp(place.lo, 0, 255));
        zone.highVelocity = uint8_t(std::clamp(place.hi, 0, 255));
    } else {
        zone.lowVelocity = 1;
        zone.highVelocity = 127;
    }
    zone.ClampRanges();
    for (int l = 0; l < 2; ++l) {
        const bool keep = record != nullptr && record->U16(l == 0 ? 56 : 60) != 0;
        LoopRecord& loop = zone.loops[l];
        if (!keep && (loop.mode == 3 || loop.mode == 4)) {
            loop.start = 0;
            loop.length = 0;
            loop.count = 0;
            loop.crossfade = 0;
            loop.alternating = 0;
            loop.mode = 0;
            loop.tuning = 1.0f;
        }
    }
    SetFinite(zone.zoneVolume, LevelGain(S16(layer, 10)));
    zone.SyncWithSample(0.0f);
}

// Which slots and file indices a layer's zones take.
struct LayerSamples
{
    const SampleCellSlot* slot[2] = {};
    int32_t fileIndex[2] = {-1, -1};
    int zones = 0; // 0: the layer is skipped
};

LayerSamples ResolveLayer(const SampleCellInstrumentFile& file, const SampleCellLayer& layer)
{
    LayerSamples s;
    int32_t s0 = S32(layer, 0);
    int32_t s1 = S32(layer, 4);
    if (s0 < 0 && s1 < 0)
        return s;
    const int32_t slotCount = int32_t(std::min<std::size_t>(file.slots.size(), std::size_t(INT32_MAX)));
    if (s0 >= slotCount || s1 >= slotCount)
        return s; // a slot index beyond the 'KeyS' list: the layer is dropped
    if (s0 < 0)
        std::swap(s0, s1);
    const SampleCellSlot* a = &file.slots[std::size_t(s0)];
    const SampleCellSlot* b = s1 >= 0 ? &file.slots[std::size_t(s1)] : nullptr;
    int32_t ia = S32(*a, 0);
    int32_t ib = b != nullptr ? S32(*b, 0) : -1;
    if (ia < 0 && ib >= 0) {
        a = b;
        ia = ib;
        ib = -1;
    }
    s.slot[0] = a;
    s.fileIndex[0] = ia;
    s.zones = 1;
    if (ib >= 0 && ib != ia) {
        s.slot[1] = b;
        s.fileIndex[1] = ib;
        s.zones = 2;
    }
    for (int z = 0; z < s.zones; ++z)
        if (!NamesFile(file, s.fileIndex[z]))
            s.zones = 0; // a file index beyond the file list: the layer is dropped
    return s;
}

enum class LayerOutcome
{
    Done,
    Full,
    Stop
};

struct InstrumentImport
{
    ImportSession& session;
    const SampleCellInstrumentFile& file;
    ContentPath folder;
    bool inflate = false;
    int32_t controller = 0;

    LayerOutcome ImportLayer(const SampleCellKeyEntry& entry, std::size_t l, const ZonePlace& keys, float fraction)
    {
        const SampleCellLayer& layer = entry.layers[l];
        const LayerSamples samples = ResolveLayer(file, layer);
        if (samples.zones == 0)
            return LayerOutcome::Done;
        Instrument& instrument = *session.GetInstrument();
        Group* candidate = session.NewCandidateGroup(false);
        if (candidate == nullptr)
            return LayerOutcome::Full;
        if (layer.U16(12) == 1)
            candidate->reverse = 1;
        if (file.hasGenP)
            candidate->keyTracking = file.general.U16(24) == 1 ? 1 : 0;
        ApplyModulation(*candidate, file);
        candidate->RouteModulation(false, false, false, false, false);

        ZonePlace place = keys;
        place.lo = 8 * int32_t(S16(layer, 8));
        place.hi = l + 1 < entry.layers.size() ? 8 * int32_t(S16(entry.layers[l + 1], 8)) - 1 : 127;
        if (controller != 0) {
            StartCriteria& criterion = candidate->startCriteria[0];
            criterion.mode = StartCriteria::kOnController;
            criterion.controller = controller;
            criterion.cc_min = place.lo;
            criterion.cc_max = place.hi;
        }
        if (place.lo == 0)
            place.lo = 1;

        Group* group = session.UseOrComplete(candidate, false);
        Zone* zones[2] = {};
        for (int z = 0; z < samples.zones; ++z) {
            zones[z] = session.AddZone(group);
            if (zones[z] == nullptr) {
                // The instrument is full: nothing of this layer stays.
                if (z == 1)
                    instrument.RemoveZone(instrument.IndexOfZone(zones[0]));
                if (group == candidate)
                    instrument.RemoveGroup(instrument.IndexOfGroup(group));
                return LayerOutcome::Full;
            }
        }
        for (int z = 0; z < samples.zones; ++z) {
            const ContentPath location = SampleLocation(file, samples.fileIndex[z], folder);
            const ImportSession::SampleResult loaded = session.LoadSample(
                zones[z], location, folder, inflate, 0, 0, false, "loading sample <", fraction, 0.0f);
            if (loaded != ImportSession::SampleResult::Loaded) {
                // The loader removed this zone; the layer's other one goes too.
                zones[z] = nullptr;
                for (Zone* other : zones)
                    if (other != nullptr)
                        instrument.RemoveZone(instrument.IndexOfZone(other));
                return loaded == ImportSession::SampleResult::Stop ? LayerOutcome::Stop : LayerOutcome::Done;
            }
        }
        for (int z = 0; z < samples.zones; ++z)
            SetZone(*zones[z], samples.slot[z], layer, place);
        return LayerOutcome::Done;
    }
};

} // namespace

int32_t SampleCellImporter(SamplerEngine& engine, int32_t slot, const ContentPath& location, const ImportArgs&)
{
    MemoryBlock image(true);
    if (ReadSampleCellImage(location, image) != 0)
        return 10;
    SampleCellInstrumentFile file;
    if (ParseSampleCellInstrument(image, file) != 0)
        return 8;
    image.Free();
    if (file.hasFila) {
        ShowBox("This file cannot be read on the PC", MessageBox::kButtonsOk | MessageBox::kIconError);
        return 8;
    }
    for (const ImportRecord68& entry : file.files) {
        if (IsReadableType(entry.U32(64)))
            continue;
        if (ShowBox("This instrument's samples can propably not be read on a PC!\nTry anyway?",
                    MessageBox::kButtonsYesNo) != MessageBox::kAnswerYes)
            return 8;
        break;
    }
    // Asked before the slot is touched, so that No leaves the slot's instrument as it was.
    if (!file.hasGenP && ShowBox("This instrument seems to be corrupt\nor is in an incompatible format.\nLoad anyway?",
                                 MessageBox::kButtonsYesNo) != MessageBox::kAnswerYes)
        return 10;

    ImportSession session(engine, slot, "SampleCell imported #%d", "SampleCell imported <empty>",
                          kNoStreamingFormat);
    Instrument* instrument = session.ObtainInstrument(false);
    if (instrument == nullptr)
        return 10;
    HeapString name = instrument->name;
    if (file.hasGenP) {
        location.GetFileName().WithoutExtension().ToWindowsText(name);
        ApplyGeneral(*instrument, file.general);
    }
    session.OpenProgress();

    InstrumentImport import{session, file, location.GetFolder(), GetInflateSamplesTo32Bit(false),
                            LayerController(file)};
    const std::size_t entries = file.keys.size();
    int32_t previousHigh = -1; // high key of the last earlier entry with layers
    bool full = false;
    for (std::size_t e = 0; e < entries && !full; ++e) {
        const SampleCellKeyEntry& entry = file.keys[e];
        const float fraction = float(e) * (1.0f / float(entries));
        ZonePlace keys;
        keys.highKey = uint8_t(entry.head.U16(0));
        keys.lowKey = previousHigh < 0 ? 0 : uint8_t(previousHigh + 1);
        for (std::size_t l = 0; l < entry.layers.size(); ++l) {
            const LayerOutcome outcome = import.ImportLayer(entry, l, keys, fraction);
            if (outcome == LayerOutcome::Stop)
                return session.Abort();
            if (outcome == LayerOutcome::Full) {
                full = true;
                break;
            }
        }
        if (!entry.layers.empty())
            previousHigh = keys.highKey;
    }
    if (full)
        ShowInstrumentFullNotice();
    return session.Finish(name);
}

namespace {

// The bank's settings of one instrument entry written over the imported instrument.
void ApplyBankEntry(SamplerEngine& engine, Instrument& instrument, const ImportRecord18& entry)
{
    EditGateHold hold(engine.renderGate);
    instrument.midiChannel = int8_t(uint8_t(entry.U16(8)));
    instrument.lowKey = uint8_t(entry.U16(10));
    instrument.highKey = uint8_t(entry.U16(12));
    switch (entry.U16(6)) {
    case 0: instrument.muteMode = 0; break;
    case 1: instrument.muteMode = 1; break;
    case 2: instrument.muteMode = 3; break; // solo_above_mute
    case 3: instrument.muteMode = 2; break; // solo
    default: break;
    }
    const long double pan = (long double)(S16(entry, 2) + 99) * (long double)kPanScale;
    SetFinite(instrument.masterPan, double(pan));
    const long double exponent =
        (long double)(S16(entry, 0) - 99) * (long double)kSampleCellUnit * 50.0L * (long double)kOneSixth;
    SetGain(instrument.masterVolume, std::pow(2.0, double(exponent)));
}

// Where the bank says instrument i lives; empty when it names no file for it.
ContentPath BankInstrumentPath(const SampleCellBankFile& bank, std::size_t i, const ContentPath& bankLocation)
{
    ContentPath path;
    if (bank.hasFilp) {
        if (i < bank.files.size())
            path = SampleCellMakePath(bank.files[i], bankLocation.GetFolder());
    } else if (bank.hasFpth) {
        if (i < bank.paths.size())
            path.SetFromText(bank.paths[i], 0);
    }
    return path;
}

// The file name of path in the folder; empty when path names no file.
ContentPath InFolder(const ContentPath& folder, const ContentPath& path)
{
    if (!path.IsFile())
        return ContentPath();
    ContentPath result = folder;
    result.FileToFolder();
    result.Append(path.GetFileName());
    return result;
}

bool FileThere(const ContentPath& path) { return path.IsFile() && DiskFileExists(path); }

} // namespace

int32_t SampleCellBankImporter(SamplerEngine& engine, const ContentPath& location)
{
    SampleCellBankFile bank;
    {
        MemoryBlock image(true);
        if (ReadSampleCellImage(location, image) != 0)
            return 10;
        if (ParseSampleCellBank(image, bank) != 0)
            return 8;
    }
    if (bank.hasFila) {
        ShowBox("This file cannot be read on the PC", MessageBox::kButtonsOk | MessageBox::kIconError);
        return 8;
    }
    std::size_t count = bank.instruments.size();
    if (count > std::size_t(Multi::kSlots)) {
        ShowBox("Too many instruments. Could not load all of them.", MessageBox::kButtonsOk | MessageBox::kIconError);
        count = Multi::kSlots;
    }
    ContentPath remembered;
    for (std::size_t i = 0; i < count; ++i) {
        ContentPath path = BankInstrumentPath(bank, i, location);
        if (!remembered.IsEmpty())
            path = InFolder(remembered, path);
        if (!FileThere(path)) {
            FileQuestion dialog;
            dialog.kind = FileQuestion::kOpenSampleCell;
            path.GetFileName().ToWindowsText(dialog.initialName);
            if (AskFileQuestion(dialog)) {
                ContentPath picked;
                picked.SetFromText(dialog.chosenPath, 0);
                remembered = picked.GetFolder();
                path = InFolder(remembered, path);
            }
        }
        if (FileThere(path)) {
            const int32_t slot = int32_t(i);
            if (SampleCellImporter(engine, slot, path, ImportArgs()) == 0) {
                if (Instrument* instrument = engine.multi.GetInstrument(slot))
                    ApplyBankEntry(engine, *instrument, bank.instruments[i]);
            }
            continue;
        }
        if (ShowBox("The instrument file could not be opened.\nContinue loading?",
                    MessageBox::kButtonsYesNo | MessageBox::kIconQuestion) != MessageBox::kAnswerYes)
            return 1;
    }
    return 0;
}
