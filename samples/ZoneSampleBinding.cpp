// The binding of zones to their samples, declared with the model (model/ZoneSampleBinding.h,
// model/Zone.h) and defined here, where the sample data is known.
#include "model/ZoneSampleBinding.h"

#include <string>

#include "model/Group.h"
#include "model/MissingSampleSearch.h"
#include "model/SampleProvider.h"
#include "model/Zone.h"
#include "model/ZoneSliceImport.h"
#include "os/AvailableMemory.h"
#include "platform/pxl/MessageBox.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"

namespace {

constinit int64_t g_loadedBytes = 0;
constinit bool g_lowMemoryQuestionArmed = false;

constexpr std::uint64_t kLowMemoryBytes = 1024 * 1024;
constexpr int kStyleErrorYesNo = VT::PXL::MessageBox::kButtonsYesNo | VT::PXL::MessageBox::kIconError;
constexpr int kStyleWarningYesNo = VT::PXL::MessageBox::kButtonsYesNo | VT::PXL::MessageBox::kIconWarning;

const char kMemoryQuestion[] =
    "ERROR: could not load sample (no big enough memory block available)\n\n%s\n\nContinue loading?";
const char kDamagedQuestion[] =
    "ERROR: could not load sample (file seems to be corrputed)\n\n%s\n\nContinue loading?";
const char kFeatureQuestion[] =
    "ERROR: could not load sample (unsupported format feature)\n\n%s\n\nContinue loading?";
const char kFormatQuestion[] =
    "ERROR: could not load sample (unsupported format)\n\n%s\n\nContinue loading?";
// A file the reader knows but does not read: what the reader said of it.
const char kRefusedQuestion[] = "ERROR: could not load sample (%r)\n\n%s\n\nContinue loading?";
const char kLowMemoryWarning[] =
    "WARNING: memory is getting low.\nThis may cause dropouts or other artefacts!\n\nContinue loading?";

int32_t Clamp(int64_t value, int64_t low, int64_t high)
{
    return static_cast<int32_t>(value < low ? low : (value > high ? high : value));
}

// True when the user answers No.
bool AskStops(const char* pattern, const ContentPath& location, const std::string& refusal = {})
{
    const HeapString name = location.GetCount() > 0 ? location.GetElementName(location.GetCount() - 1)
                                                    : HeapString();
    // The name and the refusal go in as text, never as a format.
    std::string text = pattern;
    const size_t reason = text.find("%r");
    if (reason != std::string::npos)
        text.replace(reason, 2, refusal);
    const size_t at = text.find("%s");
    text.replace(at, 2, name.GetText() != nullptr ? name.GetText() : "");
    VT::PXL::MessageBox box;
    return box.Show(text.c_str(), kStyleErrorYesNo) == VT::PXL::MessageBox::kAnswerNo;
}

// Step 4's question for a load error: 4 when the user stops, else 2 (memory) or 3. A refusal the
// reader worded is asked with its words.
int AskAboutLoadError(int32_t code, const ContentPath& location, const std::string& refusal)
{
    // The refusal is of the file: a container's sample names its container.
    if (!refusal.empty()) {
        const ContentPath file =
            location.GetLocationKind() == kFileSystemLocation ? location : location.GetContainerFile();
        return AskStops(kRefusedQuestion, file, refusal) ? 4 : 3;
    }
    switch (code) {
    case 0:
    case 4:
        return AskStops(kMemoryQuestion, location) ? 4 : 2;
    case 3:
        return AskStops(kFeatureQuestion, location) ? 4 : 3;
    case 5:
        return AskStops(kFormatQuestion, location) ? 4 : 3;
    default:
        return AskStops(kDamagedQuestion, location) ? 4 : 3;
    }
}

void ApplySampleLoops(Zone& zone, const SampleData& sample, bool keepLoops)
{
    // The zone's own loops come from the file grid; the sample's are on the grid of its data
    // already, so only the zone's are divided, and before the copy.
    for (int k = 0; k < kLoopSlots; ++k)
        zone.loopsAsRead[k] = {zone.loops[k].start, zone.loops[k].length};
    if (sample.rateRatio != 1.0)
        ScaleLoopPositions(zone.loops, sample.rateRatio, false);
    if (keepLoops)
        return;
    bool anyActive = false;
    for (int k = 0; k < kLoopSlots; ++k)
        anyActive = anyActive || zone.loops[k].IsActive();
    if (!anyActive) {
        for (int k = 0; k < kLoopTableSize; ++k)
            zone.loops[k] = sample.loops[k];
    }
    const bool firstWasOff = zone.loops[0].mode == 0;
    const int32_t eighth = sample.frames / 8;
    for (int k = 0; k < kLoopSlots; ++k) {
        if (zone.loops[k].mode == 0) {
            zone.loops[k].start = k * eighth;
            zone.loops[k].length = eighth;
        }
    }
    if (firstWasOff) {
        zone.loops[0].start = zone.sampleStart;
        zone.loops[0].length = Clamp(int64_t(sample.frames) + zone.sampleEnd - zone.sampleStart,
                                     INT32_MIN, INT32_MAX);
    }
}

// Drops the zone's hold on its previous sample, purging what nothing holds or plays any more.
void ReleaseZoneSample(Zone& zone, SampleData* previous, SampleProvider& pool)
{
    zone.sample = nullptr;
    if (previous != nullptr)
        pool.Release(previous, true);
}

} // namespace

void ZoneLoopsOnFileGrid(const Zone& zone, LoopRecord* loops)
{
    if (zone.sample != nullptr && zone.sample->rateRatio != 1.0) {
        LoopPositionsOnFileGrid(zone.loops, zone.loopsAsRead, zone.sample->rateRatio, loops);
        return;
    }
    for (int k = 0; k < kLoopTableSize; ++k)
        loops[k] = zone.loops[k];
}

void FitZoneLoops(Zone& zone, int32_t frames)
{
    const int64_t n = frames > 0 ? frames : 0;
    zone.sampleStart = Clamp(zone.sampleStart, 0, n > 1 ? n - 1 : 0);
    zone.sampleEnd = Clamp(zone.sampleEnd, -n, 0);
    for (int k = 0; k < kLoopSlots; ++k) {
        if (zone.loops[k].mode != 0)
            FitLoopToFrames(zone.loops[k], frames);
    }
}

void FitLoopToFrames(LoopRecord& loop, int32_t frames)
{
    const int64_t n = frames > 0 ? frames : 0;
    if (n < 4) {
        loop.mode = 0;
        loop.changed = 1;
        return;
    }
    const int32_t start = Clamp(loop.start, 0, n - 4);
    const int32_t length = Clamp(loop.length, 4, n - start);
    const int32_t crossfade = Clamp(loop.crossfade, 0, start < length ? start : length);
    if (start != loop.start || length != loop.length || crossfade != loop.crossfade) {
        loop.start = start;
        loop.length = length;
        loop.crossfade = crossfade;
        loop.changed = 1;
    }
}

void FitZoneSlices(Zone& zone, int32_t frames, const SliceList* rexSlices)
{
    SliceList& slices = zone.slices;
    if (!slices.IsAllocated() && rexSlices != nullptr && rexSlices->Count() >= 2
        && slices.Resize(rexSlices->Count(), rexSlices->HeaderValue())) {
        for (int32_t i = 0; i < rexSlices->Count(); ++i) {
            slices.SetPosition(i, rexSlices->Position(i));
            slices.SetValue(i, rexSlices->Value(i));
        }
    }
    const int32_t count = slices.Count();
    bool valid = count >= 2;
    for (int32_t i = 0; valid && i < count; ++i) {
        const int32_t p = slices.Position(i);
        valid = p >= 0 && p <= frames && (i == 0 || p >= slices.Position(i - 1));
    }
    if (!valid)
        slices.Release();
    const int32_t last = slices.Count() - 1;
    slices.index1 = Clamp(slices.index1, -1, last);
    slices.index2 = Clamp(slices.index2, -1, last);
    for (LoopRecord& loop : slices.loops) {
        if (loop.mode == 0)
            continue;
        if (loop.start < 0 || loop.start > last) {
            loop.mode = 0;
            continue;
        }
        if (int64_t(loop.start) + loop.length > last)
            loop.length = last - loop.start;
        if (loop.length < 1)
            loop.mode = 0;
    }
}

void FitZoneToSample(Zone& zone)
{
    if (zone.sample == nullptr)
        return;
    FitZoneLoops(zone, zone.sample->frames);
    FitZoneSlices(zone, zone.sample->frames, &zone.sample->rexSlices);
}

int64_t LoadedSampleBytes()
{
    return g_loadedBytes;
}

int LoadZoneSample(Zone& zone, const ContentPath& location, const ContentPath& searchFolder,
                   SampleProvider* pool, bool inflate, int32_t streamingSize, ProgressReport* progress,
                   bool keepLoops, bool firstSample, int32_t memoryCap, bool readData)
{
    if (pool == nullptr)
        return 3;
    // The old sample is released only after the new one is acquired, so that a reload of the
    // same location and preload gets the loaded sample back instead of reading it again.
    SampleData* const previous = zone.sample;
    zone.playable = 0;
    if (firstSample) {
        g_lowMemoryQuestionArmed = true;
        g_loadedBytes = 0;
    }

    // Only a streaming group streams; a streamed sample is never inflated.
    if (zone.group != nullptr && zone.group->grain.type != PlaybackMode::kStreaming)
        streamingSize = 0;
    else if (streamingSize > 0)
        inflate = false;

    // The readers of SoundFont, Giga and AKAI samples load them whole whatever preload is asked
    // (they set the sample's preload to 0), and the pool shares a sample only with acquires of
    // the preload it holds: asked for 0, every zone of such a sample shares one load.
    const ContentLocationKind kind = location.GetLocationKind();
    const bool loadedWhole = kind == kSoundFontLocation || kind == kGigaLocation || kind == kAkaiLocation;
    const int32_t preload = loadedWhole ? 0 : streamingSize;
    bool newlyLoaded = false;
    SampleData* sample = pool->Acquire(location, inflate, preload, zone.sampleStart, &newlyLoaded, readData);
    ContentPath loaded = location;
    ContentPath failedAt = location;
    if (sample == nullptr) {
        int32_t code = pool->LastLoadResult();
        if (code == 1) {
            MissingSampleSearch::AcquireRequest request{pool, inflate, preload,
                                                        zone.sampleStart, readData, progress};
            const MissingSampleSearch::Outcome found =
                MissingSampleSearch::Find(location, searchFolder, request);
            if (found.result == 1 || found.result == 4) {
                ReleaseZoneSample(zone, previous, *pool);
                return found.result;
            }
            sample = found.sample;
            newlyLoaded = found.newlyLoaded;
            code = found.loadResult;
            if (!found.failedAt.IsEmpty())
                failedAt = found.failedAt;
        }
        if (sample == nullptr) {
            // The refusal is the pool's word on the last acquisition, which is the failed one.
            const int result = AskAboutLoadError(code, failedAt, pool->LastLoadRefusal());
            ReleaseZoneSample(zone, previous, *pool);
            return result;
        }
        loaded = sample->location.IsEmpty() ? location : sample->location;
    }

    // When the same sample came back the pool holds it twice now; this drops one hold only.
    ReleaseZoneSample(zone, previous, *pool);
    zone.sample = sample;
    bool stop = false;
    if (newlyLoaded) {
        int64_t added = sample->GetMemorySize(false);
        if (memoryCap > 0 && streamingSize == 0 && added > memoryCap)
            added = memoryCap;
        g_loadedBytes += added;
    }
    // Binding a zone to a sample the pool already holds takes no memory: the system is asked
    // (a read of its memory figures) after a new load, and for the first sample of a load.
    if (g_lowMemoryQuestionArmed && (newlyLoaded || firstSample) &&
        os::AvailablePhysicalMemory() < kLowMemoryBytes) {
        g_lowMemoryQuestionArmed = false;
        VT::PXL::MessageBox box;
        stop = box.Show(kLowMemoryWarning, kStyleWarningYesNo) == VT::PXL::MessageBox::kAnswerNo;
    }

    // The grain modes play from the sample's analysis.
    if (zone.group != nullptr)
        pool->AnalyzeBoundSample(*sample, zone.group->grain.type, zone.group->grain.analysisGrainSize, progress);

    ApplySampleLoops(zone, *sample, keepLoops);
    ImportZoneSlicesFromSampleFile(zone, *sample, loaded, *pool);
    FitZoneToSample(zone);
    // pitch_grain reads a stereo sample's channels by their relation over the part the zone plays.
    if (zone.group != nullptr && zone.group->grain.type == PlaybackMode::kPitchGrain && sample->channels == 2) {
        const RelationSpan span = ZoneRelationSpan(zone);
        if (!sample->HasRelationOver(span))
            sample->KeepRelation(span, MeasureChannelRelation(*sample, span));
    }
    // Stopping after the warning still leaves a fitted zone behind.
    if (stop)
        return 4;

    zone.ReportLengthToGroup(true, false);
    zone.playable = sample->BuffersReady() ? 1 : 0;
    if (firstSample) {
        const ContentPath file = loaded.GetLocationKind() == kFileSystemLocation
                                     ? loaded
                                     : loaded.GetContainerFile();
        MissingSampleSearch::RememberFolder(file.GetFolder());
    }
    return 0;
}

bool Zone::ReportLengthToGroup(bool useOffsets, bool force)
{
    if (group == nullptr || sample == nullptr || !(sample->fileRate > 0))
        return false;
    const double frames = double(sample->frames) - (useOffsets ? double(sampleStart) - double(sampleEnd) : 0.0);
    const double seconds = frames / double(sample->fileRate);
    return seconds > 0.0 && group->UpdateSyncLengths(static_cast<float>(seconds), force);
}

void Zone::SyncWithSample(float)
{
    FitZoneToSample(*this);
}
