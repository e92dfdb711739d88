#include "importers/dls/GigaImporter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "importers/dls/DlsReader.h"
#include "importers/dls/GigaGroupSettings.h"
#include "importers/framework/ImportHelpers.h"
#include "importers/framework/ImportNotices.h"
#include "importers/framework/ImportSession.h"
#include "importers/framework/ImportedSampleConverter.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "platform/text/ContentPath.h"
#include "platform/text/FormatString.h"
#include "platform/pxl/MessageBox.h"
#include "platform/pxl/ProgressReport.h"
#include "settings/Preferences.h"
#include "settings/StreamingSettings.h"

namespace {

constexpr int32_t kGigaSourceFormat = 2;
constexpr uint32_t kLayerType = 0x81;
constexpr uint32_t kReleaseTriggerType = 0x84;
constexpr uint32_t kKeyboardType = 0x85;
// 2^5 zones fill the 32 dimension regions a region holds.
constexpr uint32_t kMaxDimensionBits = 5;

enum class DimensionKind { Controller, KeySwitch, Layer };

struct DimensionEntry {
    uint32_t mask = 0;
    int32_t zoneCount = 0;
    DimensionKind kind = DimensionKind::Controller;
    int32_t controller = 0;
};

// The working state of one region: its realised dimensions, the masks of its release-trigger and
// unsupported dimensions, and the velocity ranges found so far per velocity key.
struct RegionState {
    std::vector<DimensionEntry> dimensions;
    uint32_t releaseMask = 0;
    uint32_t unsupportedMask = 0;
    std::array<int32_t, 32> low = {};
    std::array<int32_t, 32> high = {};
    bool stereo = false;
    bool stereoKnown = false;

    uint32_t KeyMask() const
    {
        uint32_t mask = releaseMask;
        for (const DimensionEntry& entry : dimensions)
            mask |= entry.mask;
        return mask;
    }
};

RegionState ReadDimensions(const GigaDimensionLinks& links, bool hasInstrumentArticulation)
{
    RegionState state;
    for (const GigaDimension& dimension : links.dimensions) {
        if (dimension.slot < 0)
            continue;
        const bool sized = dimension.bits >= 1 && dimension.bits <= kMaxDimensionBits;
        if (dimension.type != 0 && !sized) {
            state.unsupportedMask |= dimension.mask;
            continue;
        }
        DimensionEntry entry;
        entry.mask = dimension.mask;
        entry.zoneCount = 1 << std::min(dimension.bits, kMaxDimensionBits);
        if (dimension.type == kReleaseTriggerType) {
            state.releaseMask |= dimension.mask;
        } else if (dimension.type == kKeyboardType && hasInstrumentArticulation) {
            entry.kind = DimensionKind::KeySwitch;
            state.dimensions.push_back(entry);
        } else if (dimension.type == kLayerType) {
            entry.kind = DimensionKind::Layer;
            state.dimensions.push_back(entry);
        } else if (dimension.type < 0x80) {
            entry.controller = int32_t(dimension.type);
            state.dimensions.push_back(entry);
        } else {
            state.unsupportedMask |= dimension.mask;
        }
    }
    return state;
}

// The velocity range of dimension region d at key k; false when d is left out for its range.
bool TakeVelocityRange(RegionState& state, uint32_t d, uint32_t k, int32_t upperLimit)
{
    int32_t& low = state.low[k];
    int32_t& high = state.high[k];
    if (upperLimit == 0) {
        low = 0;
        high = 127;
    } else if (!(state.stereo && (d & 1) != 0)) {
        // The second channel of a stereo pair shares the range of the first.
        low = high + 1;
        if (low > 127)
            return false;
        high = upperLimit;
    }
    if (low == high) {
        // A range one velocity wide is left to the next range of the same key.
        high -= 1;
        return false;
    }
    return low <= high;
}

int32_t ZoneOf(uint32_t d, uint32_t mask)
{
    return int32_t((d & mask) >> LowestSetBit(mask));
}

// The texts after the group's position in its name.
void GroupNameTexts(const RegionState& state, uint32_t d, int32_t dimensionMark, std::string& a, std::string& b)
{
    if ((d & state.releaseMask) != 0) {
        a = "(rls.trig. ";
        b = ")";
    }
    bool first = true;
    for (const DimensionEntry& entry : state.dimensions) {
        if (entry.mask == 0)
            continue;
        if (first)
            b = a.empty() ? "(" : ", ";
        else
            b += ", ";
        first = false;
        if (entry.kind == DimensionKind::Controller)
            b += "CC#" + std::to_string(entry.controller);
        else
            b += entry.kind == DimensionKind::KeySwitch ? "key" : "layer";
    }
    if (!first)
        b += ")";
    if (dimensionMark >= 0) {
        a = "unsupported dimension";
        b.clear();
    }
}

// Key switches and controller dimensions as start criteria, layers as crossfade routing entries
// from entry 0 on; the next free routing entry.
int32_t SetDimensions(Group& group, const RegionState& state, uint32_t d, const GigaInstrumentArticulation* keys,
                      const DlsWaveSample& sample)
{
    int32_t n = 0;
    int32_t m = 0;
    for (const DimensionEntry& entry : state.dimensions) {
        if (entry.mask == 0)
            continue;
        if (entry.kind == DimensionKind::Layer) {
            if (m < Group::kRoutings && SetGigaCrossfade(group.routings[m], sample))
                ++m;
            continue;
        }
        if (n >= StartCriteria::kPerGroup)
            continue;
        const int32_t zone = ZoneOf(d, entry.mask);
        StartCriteria& criteria = group.startCriteria[n++];
        criteria.nextCriteria = StartCriteria::kAnd;
        if (entry.kind == DimensionKind::KeySwitch && keys != nullptr) {
            const int32_t lo = keys->dimensionKeyLow;
            const int32_t hi = keys->dimensionKeyHigh;
            const int32_t width = std::max(1, (hi - lo + 1) / entry.zoneCount);
            criteria.mode = StartCriteria::kOnKey;
            criteria.key_min = lo + zone * width;
            criteria.key_max = criteria.key_min + width - 1;
        } else {
            const int32_t width = 128 / entry.zoneCount;
            criteria.mode = StartCriteria::kOnController;
            criteria.controller = entry.controller;
            criteria.cc_min = zone * width;
            criteria.cc_max = criteria.cc_min + width - 1;
        }
    }
    return m;
}

// 2 e^(decay 4.2 / 7 + 5.3) milliseconds, at most the 32-bit range (decays above 25 exceed it).
int32_t ReleaseCounter(int32_t decay)
{
    const double counter = 2.0 * std::exp(double(decay) * (1.0 / 7.0) * 4.2 + 5.3);
    return int32_t(std::min(counter, double(std::numeric_limits<int32_t>::max())));
}

void SetLoop(Zone& zone, const GigaDimensionRegion& region)
{
    if (region.sample->loopCount == 0 || !region.loop.has_value())
        return;
    constexpr uint32_t kMax = uint32_t(std::numeric_limits<int32_t>::max());
    LoopRecord& loop = zone.loops[0];
    loop.start = int32_t(std::min(region.loop->start, kMax));
    loop.length = int32_t(std::min(region.loop->length, kMax));
    loop.count = 0;
    loop.alternating = 0;
    loop.mode = 3;
    loop.changed = 1;
    loop.tuning = 1.0f;
    loop.crossfade = 0;
}

void SetZoneValues(Zone& zone, const DlsRegion& region, const DlsWaveSample& sample, int32_t low, int32_t high)
{
    zone.lowKey = uint8_t(region.keyLow);
    zone.highKey = uint8_t(region.keyHigh);
    zone.lowVelocity = uint8_t(low);
    zone.highVelocity = uint8_t(high);
    zone.rootKey = uint8_t(sample.unityNote);
    zone.ClampRanges();
    const int16_t cents = int16_t(uint16_t(sample.fineTune & 0xFFFF));
    zone.zoneTune = float(std::pow(2.0, double(cents) / 1200.0));
    if (sample.attenuation == std::numeric_limits<int32_t>::min()) {
        zone.zoneVolume = 0.0f;
    } else {
        // A gain (negative attenuation) stops at +12 dB: a damaged record of up to 3276 dB would
        // otherwise make the zone play at millions of full scale.
        SetGain(zone.zoneVolume, std::pow(2.0, -(double(sample.attenuation) * (1.0 / 655360.0)) / 6.0));
    }
    int32_t pan = sample.pan;
    if (pan > 63)
        pan = 63 - pan;
    zone.zonePan = float(double(pan + 64) * (1.0 / 128.0));
}

// Whether the instrument has regions but none carries the Giga dimension data.
bool IsPlainDls(const DlsInstrument& instrument)
{
    if (!instrument.regions.has_value() || instrument.regions->empty())
        return false;
    for (const DlsRegion& region : *instrument.regions) {
        if (region.dimensionLinks.has_value() && region.dimensionRegions.has_value())
            return false;
    }
    return true;
}

// The WAV name of wave w, without extension: its sample location's file name, with "(n)" for the
// n-th earlier wave of the same name (ignoring case), made safe for file names.
HeapString WavName(const std::vector<DlsWave>& waves, uint32_t w, const ContentPath& sampleLocation)
{
    HeapString element, name;
    sampleLocation.GetFileName().ToText(element, 0);
    const char* text = element.GetText() != nullptr ? element.GetText() : "";
    const int32_t namesake = NamesakeIndex(
        int32_t(waves.size()), [&](int32_t i) { return waves[size_t(i)].name.GetText(); }, int32_t(w));
    if (namesake > 0)
        FormatString(name, "%s(%d)", text, namesake);
    else
        name = HeapString(text);
    name.MakeFileNameSafe(true);
    return name;
}

} // namespace

int32_t GigaImporter(SamplerEngine& engine, int32_t slot, const ContentPath& location, const ImportArgs&)
{
    const bool patchAndSamples = GetQbsActivateOnLoad(kGigaSourceFormat);
    ContentPath container;
    char folder = 0;
    HeapString sampleName;
    HeapString programName;
    int32_t sampleIndex = -1;
    int32_t instrumentIndex = -1;
    if (!location.ParseGigaLocation(container, folder, sampleName, programName, sampleIndex, instrumentIndex) ||
        folder != 'p' || programName.GetLength() == 0 || instrumentIndex < 0)
        return 9;
    // The pool's reader does the parse, so the zones' sample loads reuse it.
    DlsReader* reader = dynamic_cast<DlsReader*>(engine.voicePool.gigaState);
    if (reader == nullptr)
        return 10;
    const int32_t parsed = reader->Parse(container);
    if (parsed == kDlsLaterGigaVersion) {
        // Said here, or the user would take the file for a damaged one.
        const std::string text = "This is " + GigaVersionRefusal(reader->GetCollection()->fileVersion) + ".";
        VT::PXL::MessageBox box;
        box.Show(text.c_str(), VT::PXL::MessageBox::kButtonsOk | VT::PXL::MessageBox::kIconWarning);
        return 10;
    }
    if (parsed != kDlsParsed && parsed != kDlsStoppedAtUnknownId)
        return 10;
    const DlsCollection* collection = reader->GetCollection();
    if (collection == nullptr || !collection->instruments.has_value() ||
        size_t(instrumentIndex) >= collection->instruments->size())
        return 9;
    const DlsInstrument& program = (*collection->instruments)[size_t(instrumentIndex)];
    if (IsPlainDls(program))
        return 8;
    // The patch + samples mode asks for the patch and makes its sample folder, named by the
    // Giga file unless the dialog names it, before the slot is touched.
    std::unique_ptr<ImportedSampleConverter> converter;
    if (patchAndSamples) {
        converter = std::make_unique<ImportedSampleConverter>(engine);
        const HeapString fileName = container.WithoutExtension().GetElementName(container.GetCount() - 1);
        if (!converter->ChoosePaths(programName.GetText(), fileName))
            return 10;
    }

    ImportSession session(engine, slot, "Giga #%d %s%s", "Giga imported <empty>", kGigaSourceFormat);
    Instrument* instrument = session.ObtainInstrument(true);
    if (instrument == nullptr)
        return 10;
    const size_t regionCount = program.regions.has_value() ? program.regions->size() : 0;
    const size_t waveCount = collection->waves.has_value() ? collection->waves->size() : 0;
    const GigaInstrumentArticulation* keys = program.articulation.has_value() ? &*program.articulation : nullptr;
    session.OpenProgress();
    if (regionCount > 0)
        session.Progress()->scale = float(1.0 / double(regionCount));
    // A conversion loads the data as it is, counting at most a preload against memory.
    const bool inflate = !patchAndSamples && GetInflateSamplesTo32Bit(false);
    const int32_t memoryCap = patchAndSamples ? GetQbsBufferSize() : 0;
    bool full = false;
    for (size_t r = 0; r < regionCount && !full; ++r) {
        const DlsRegion& region = (*program.regions)[r];
        if (!region.dimensionLinks.has_value() || !region.dimensionRegions.has_value())
            continue;
        const GigaDimensionLinks& links = *region.dimensionLinks;
        RegionState state = ReadDimensions(links, keys != nullptr);
        const uint32_t keyMask = state.KeyMask();
        const float fraction = float(double(r) / double(regionCount));
        const size_t count = std::min({size_t(links.dimensionRegionCount), links.waveIndices.size(),
                                       region.dimensionRegions->size(), size_t(32)});
        for (uint32_t d = 0; d < count; ++d) {
            const uint32_t wave = links.waveIndices[d];
            if (wave >= waveCount || wave > uint32_t(std::numeric_limits<int32_t>::max()))
                continue;
            if (!state.stereoKnown) {
                state.stereo = (*collection->waves)[wave].channels == 2;
                state.stereoKnown = true;
            }
            const GigaDimensionRegion& cell = (*region.dimensionRegions)[d];
            if (!cell.articulation.has_value() || !cell.sample.has_value())
                continue;
            const uint32_t k = d & keyMask & 31u;
            if (!TakeVelocityRange(state, d, k, cell.articulation->velocityUpperLimit))
                continue;

            int32_t dimensionMark = -1;
            if ((d & state.unsupportedMask) != 0)
                dimensionMark = int32_t(state.stereo ? (d & ~1u) : d);
            std::string a, b;
            GroupNameTexts(state, d, dimensionMark, a, b);
            Group* candidate = session.NewCandidateGroup(patchAndSamples, a.c_str(), b.c_str());
            if (candidate == nullptr) {
                full = true;
                break;
            }
            candidate->dimensionMark = dimensionMark;
            bool releaseCounter = false;
            if ((d & state.releaseMask) != 0) {
                candidate->releaseTrigger = 1;
                const int32_t decay = cell.articulation->velocity.releaseTriggerDecay;
                if (decay != 8) {
                    candidate->rlsTrigCounter = ReleaseCounter(decay);
                    releaseCounter = true;
                }
            }
            const int32_t entry = SetDimensions(*candidate, state, d, keys, *cell.sample);
            ApplyGigaArticulation(*candidate, *cell.articulation, *cell.sample, entry, releaseCounter,
                                  bypassFilterGiga);
            Zone* zone = AddImportedZone(session, candidate);
            if (zone == nullptr) {
                full = true;
                break;
            }
            SetLoop(*zone, cell);
            const std::array<LoopRecord, kLoopTableSize> written = std::to_array(zone->loops);

            const DlsWave& waveRecord = (*collection->waves)[wave];
            ContentPath samplePath;
            samplePath.MakeGigaLocation(container, waveRecord.name, HeapString(), int32_t(wave), -1);
            const ImportSession::SampleResult loaded = session.LoadSample(
                zone, samplePath, ContentPath(), inflate, 0, memoryCap, true, "loading sample <", fraction, 0.0f);
            if (loaded == ImportSession::SampleResult::Stop)
                return session.Abort();
            if (loaded == ImportSession::SampleResult::Dropped)
                continue;
            // A sample written by an earlier zone has no data left, so binding to it switched
            // the loops off; the reload after the regions fits them.
            if (converter != nullptr && converter->Exported(zone->sample) != nullptr)
                std::copy(written.begin(), written.end(), zone->loops);
            SetZoneValues(*zone, region, *cell.sample, state.low[k], state.high[k]);
            bool merged = false;
            while (Zone* other = instrument->ResolveZoneOverlaps(zone, true)) {
                if (other == zone)
                    break;
                instrument->RemoveZone(instrument->IndexOfZone(zone));
                zone = other;
                merged = true;
            }
            if (converter != nullptr && !merged)
                converter->ExportZoneSample(*zone, WavName(*collection->waves, wave, samplePath));
        }
    }
    if (full)
        ShowInstrumentFullNotice();
    if (converter == nullptr)
        return session.Finish(program.name);
    converter->RebindAll(*instrument);
    const int32_t result = session.Finish(program.name);
    if (result == 0 && engine.ImportedSampleExport(slot, converter->PatchPath(), converter->Folder(), 0) != 0)
        converter->PatchFailed();
    converter->ShowReport();
    return result;
}
