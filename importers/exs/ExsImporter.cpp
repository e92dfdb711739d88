#include "importers/exs/ExsImporter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "importers/exs/ExsFile.h"
#include "importers/exs/ExsParameterMapping.h"
#include "importers/framework/ImportHelpers.h"
#include "importers/framework/ImportNotices.h"
#include "importers/framework/ImportSession.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "platform/text/ContentPath.h"
#include "platform/text/FormatString.h"
#include "samples/SampleData.h"
#include "settings/StreamingSettings.h"

namespace {

int32_t ToInt32(double value)
{
    if (!(value == value))
        return 0;
    return int32_t(std::clamp(value, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

void SetLoop(Zone& zone, const ExsZoneRecord& record, const ExsSampleRecord& sample, double outputRate)
{
    LoopRecord& loop = zone.loops[0];
    if ((record.flags() & 0x01) != 0) {
        loop.start = 0;
        loop.length = 0;
        loop.count = 0;
        loop.alternating = 0;
        loop.mode = 1;
        loop.changed = 1;
        loop.tuning = 1.0f;
        loop.crossfade = 0;
        return;
    }
    if (record.loopOn() <= 0)
        return;
    const int64_t length = int64_t(record.loopEnd()) - record.loopStart();
    if (length <= 4)
        return;
    // Without a usable sample rate there is no crossfade; a huge one is limited by the start.
    double crossfade = 0.0;
    if (record.loopCrossfade() > 0 && sample.sampleRate() > 0) {
        crossfade = (outputRate / double(sample.sampleRate())) * (outputRate * 0.001 * double(record.loopCrossfade()));
        crossfade = std::min(crossfade, double(record.loopStart()));
    } else {
        crossfade = std::min(0.0, double(record.loopStart()));
    }
    loop.start = record.loopStart();
    loop.length = int32_t(std::min<int64_t>(length, std::numeric_limits<int32_t>::max()));
    loop.count = 0;
    loop.alternating = 0;
    loop.mode = 3;
    loop.changed = 1;
    loop.tuning = 1.0f;
    loop.crossfade = ToInt32(std::trunc(crossfade));
}

// The record's positions on the loaded sample, then the zone fitted to it again.
void SetPositions(Zone& zone, const ExsZoneRecord& record)
{
    const SampleData* sample = zone.sample;
    if (sample == nullptr)
        return;
    const double m = sample->rateRatio > 0.0 ? sample->rateRatio : 1.0;
    const double n = double(sample->frames);
    const double s1 = std::trunc(double(record.sampleStart()) / m + 0.5);
    const double e1 = std::trunc(double(record.sampleEnd()) / m + 0.5);
    zone.sampleStart = ToInt32(s1);
    zone.sampleEnd = ToInt32(e1 - n);
    zone.SyncWithSample(0.0f);
}

bool IsFreeVoiceGroup(const VoiceGroupSettings& settings)
{
    return settings.mode == 1 && settings.maxNumVoices == 1 && settings.preferReleased == 1 &&
           settings.msFadeTime == 10 && settings.name.GetLength() == 0;
}

void AssignVoiceGroup(Instrument& instrument, Group& group, int32_t voices)
{
    for (int32_t v = 1; v < Instrument::kVoiceGroups; ++v) {
        VoiceGroupSettings& settings = instrument.voiceGroups[v];
        if (IsFreeVoiceGroup(settings)) {
            settings.maxNumVoices = int16_t(voices);
            FormatString(settings.name, "EXS imported #%d", v);
            group.voiceGroup = v;
            return;
        }
        if (settings.maxNumVoices == voices) {
            group.voiceGroup = v;
            return;
        }
    }
}

void SetLevels(Zone& zone, Instrument& instrument, const ExsZoneRecord& record, const ExsGroupRecord* groupRecord)
{
    int32_t v = record.volume();
    int32_t p = record.pan();
    if (groupRecord != nullptr) {
        v += groupRecord->volume();
        p += groupRecord->pan();
        if (groupRecord->polyphony() >= 1 && zone.group != nullptr)
            AssignVoiceGroup(instrument, *zone.group, groupRecord->polyphony());
        if ((record.flags() & 0x08) == 0) {
            zone.lowVelocity = groupRecord->lowVelocity();
            zone.highVelocity = groupRecord->highVelocity();
            // The group's range goes through the same clamps as the zone's.
            zone.ClampRanges();
        }
    }
    // -96 dB at the least; at the most the top of the volume range, so that a damaged record
    // (two bytes of up to +127 dB) cannot make the zone play at millions of full scale.
    v = std::clamp(v, -96, 12);
    p = std::clamp(p, -100, 100);
    SetGain(zone.zoneVolume, std::pow(2.0, double(v) / 6.0));
    zone.zonePan = float(double(p) * 0.005 + 0.5);
    zone.zoneTune = float(std::pow(2.0, double(record.coarseTune()) / 12.0 + double(record.fineTune()) / 1200.0));
}

} // namespace

int32_t ExsImporter(SamplerEngine& engine, int32_t slot, const ContentPath& location, const ImportArgs&)
{
    ExsFile file;
    const int32_t read = ReadExsFile(location, file);
    if (read != 0)
        return read;

    ImportSession session(engine, slot, "EXS imported #%d", "EXS imported <empty>", 5);
    Instrument* instrument = session.ObtainInstrument(false);
    if (instrument == nullptr)
        return 10;
    const ContentPath exsFolder = location.GetFolder();
    const int32_t zoneCount = int32_t(file.zones.size());
    const int32_t sampleCount = int32_t(file.samples.size());
    const int32_t groupCount = int32_t(file.groups.size());
    session.OpenProgress();
    const bool stream = session.StreamsOnLoad();
    const bool inflate = GetInflateSamplesTo32Bit(false);
    const int32_t bufferSize = GetQbsBufferSize();
    const int16_t syntax = file.bigEndian ? 1 : 0;
    bool full = false;
    for (int32_t i = 0; i < zoneCount; ++i) {
        const ExsZoneRecord& record = file.zones[size_t(i)];
        const float fraction = float(double(i) / double(zoneCount));
        if (record.sampleIndex() < 0 || record.sampleIndex() >= sampleCount)
            continue;
        const ExsSampleRecord& sample = file.samples[size_t(record.sampleIndex())];
        const ExsGroupRecord* groupRecord = record.groupIndex() >= 0 && record.groupIndex() < groupCount
                                                ? &file.groups[size_t(record.groupIndex())]
                                                : nullptr;
        Group* candidate = session.NewCandidateGroup(stream);
        if (candidate == nullptr) {
            full = true;
            break;
        }
        candidate->keyTracking = (record.flags() & 0x02) != 0 ? 0 : 1;
        candidate->reverse = (record.flags() & 0x04) != 0 ? 1 : 0;
        if (file.hasParameters)
            ApplyExsParameters(file.parameters, *candidate, *instrument);
        Zone* zone = AddImportedZone(session, candidate);
        if (zone == nullptr) {
            full = true;
            break;
        }
        SetLoop(*zone, record, sample, double(engine.sampleRate));

        ContentPath samplePath;
        samplePath.SetFromText(HeapString(sample.folder().c_str()), syntax);
        samplePath.FileToFolder();
        samplePath.Append(ContentPath::ContentPathFromName(HeapString(sample.fileName().c_str()), false));
        const ImportSession::SampleResult loaded =
            session.LoadSample(zone, samplePath, exsFolder, inflate, bufferSize, 0, true, "loading sample <",
                               fraction, 0.0f);
        if (loaded == ImportSession::SampleResult::Stop)
            return session.Abort();
        if (loaded == ImportSession::SampleResult::Dropped)
            continue;
        SetPositions(*zone, record);
        zone->ReportLengthToGroup(true, false);
        zone->lowKey = record.lowKey();
        zone->highKey = record.highKey();
        zone->lowVelocity = record.lowVelocity();
        zone->highVelocity = record.highVelocity();
        zone->rootKey = record.rootKey();
        zone->ClampRanges();
        SetLevels(*zone, *instrument, record, groupRecord);
    }
    if (full)
        ShowInstrumentFullNotice();
    HeapString name;
    location.GetFileName().WithoutExtension().ToWindowsText(name);
    return session.Finish(name);
}
