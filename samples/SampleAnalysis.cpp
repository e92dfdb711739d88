#include "samples/SampleAnalysis.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "platform/files/DiskFile.h"
#include "platform/files/DiskFileFunctions.h"
#include "samples/SampleData.h"

namespace {

// Installed and removed by tests on the GUI thread; read only there.
constinit std::atomic<const SampleAnalysisHooks*> g_hooks{nullptr};

const SampleAnalysisHooks* Hooks()
{
    return g_hooks.load(std::memory_order_acquire);
}

// The cache beside a plain sample file; the empty path for any other location.
ContentPath CachePath(const SampleData& sample)
{
    if (sample.location.GetLocationKind() != kFileSystemLocation)
        return {};
    ContentPath path(sample.location);
    if (!path.ReplaceExtension("vac", 0))
        return {};
    return path;
}

float ListRate(const SampleData& sample)
{
    return float(sample.outputRate != 0 ? sample.outputRate : sample.fileRate);
}

void ResetAnalysisList(SliceList& list)
{
    list.Release();
    list.index1 = -1;
    list.index2 = -1;
    for (LoopRecord& loop : list.loops)
        loop = LoopRecord{};
}

} // namespace

void SetSampleAnalysisHooks(const SampleAnalysisHooks* hooks)
{
    g_hooks.store(hooks, std::memory_order_release);
}

const SampleAnalysisHooks* CurrentSampleAnalysisHooks()
{
    return Hooks();
}

bool IsSampleAnalysisValid(const SampleData& sample)
{
    const SampleAnalysisHooks* hooks = Hooks();
    if (hooks != nullptr && hooks->isValid != nullptr)
        return hooks->isValid(hooks->context, sample);
    return sample.analysisSlices.IsAllocated();
}

void AnalyzeSample(SampleData& sample, ProgressReport* dialog)
{
    const SampleAnalysisHooks* hooks = Hooks();
    if (hooks != nullptr && hooks->analyze != nullptr)
        hooks->analyze(hooks->context, sample, dialog);
    else
        sample.Analyze(dialog);
}

bool AnalysisCacheFile::Read(SampleData& sample)
{
    const SampleAnalysisHooks* hooks = Hooks();
    if (hooks != nullptr && hooks->readCache != nullptr)
        return hooks->readCache(hooks->context, sample);
    const ContentPath path = CachePath(sample);
    if (path.IsEmpty() || !DiskFileExists(path))
        return false;
    DiskFile file;
    if (file.Open(path, false, false, false, 0) != kFileOk)
        return false;
    // An empty chunk reads, but holds no analysis.
    if (sample.analysisSlices.ReadChunk(file, 0) != 0 || !sample.analysisSlices.IsAllocated())
        return false;
    sample.analysisSlices.ScalePositions(sample.rateRatio);
    return true;
}

void AnalysisCacheFile::Write(const SampleData& sample)
{
    const SampleAnalysisHooks* hooks = Hooks();
    if (hooks != nullptr && hooks->writeCache != nullptr) {
        hooks->writeCache(hooks->context, sample);
        return;
    }
    const ContentPath path = CachePath(sample);
    if (path.IsEmpty() || !sample.analysisSlices.IsAllocated())
        return;
    // Positions go back to the file's own rate, rounded up so that the reader's truncating
    // division returns each of them; a product that rounding put just below an integer is
    // stepped until the division gives the position back.
    SliceList stored;
    if (!stored.CopyFrom(sample.analysisSlices))
        return;
    const double ratio = sample.rateRatio;
    if (ratio != 1.0 && std::isfinite(ratio) && ratio > 0.0) {
        const double limit = double(std::numeric_limits<int32_t>::max());
        for (int32_t i = 0; i < stored.Count(); ++i) {
            const double position = double(stored.Position(i));
            double scaled = std::ceil(position * ratio);
            if (std::trunc(scaled / ratio) < position)
                scaled += 1.0;
            else if (scaled >= 1.0 && std::trunc((scaled - 1.0) / ratio) >= position)
                scaled -= 1.0;
            stored.SetPosition(i, int32_t(scaled > limit ? limit : scaled < -limit ? -limit : scaled));
        }
    }
    // Written beside the cache it replaces and renamed over it only when whole: a short write
    // keeps the earlier cache rather than leaving a cut one.
    DiskFile file;
    if (file.OpenReplacing(path, false, FourCC("VtAC")) != kFileOk)
        return;
    stored.WriteChunk(file);
    if (file.GetSize() != stored.ChunkSize()) {
        file.DiscardReplacement();
        return;
    }
    file.CommitReplacement();
}

int SampleData::Analyze(ProgressReport* progress)
{
    ResetAnalysisList(analysisSlices);
    analysisSlices.rate = ListRate(*this);
    switch (formatCode) {
    case kSampleFormat16:
        return buffers16[0].IsAllocated() ? AnalyzeSampleMarkers(analysisSlices, buffers16[0], progress) : 0;
    case kSampleFormat24:
        return buffers24[0].IsAllocated() ? AnalyzeSampleMarkers(analysisSlices, buffers24[0], progress) : 0;
    case kSampleFormatFloat:
        return buffersFloat[0].IsAllocated() ? AnalyzeSampleMarkers(analysisSlices, buffersFloat[0], progress)
                                             : 0;
    default: return 0;
    }
}

int SampleData::AnalyzeTransients(int32_t analysisType)
{
    transientSlices.rate = ListRate(*this);
    const bool stereo = channels == 2;
    switch (formatCode) {
    case kSampleFormat16:
        if (!buffers16[0].IsAllocated())
            return 0;
        return transientSlices.BuildFromTransients(buffers16[0], stereo ? &buffers16[1] : nullptr, analysisType);
    case kSampleFormat24:
        if (!buffers24[0].IsAllocated())
            return 0;
        return transientSlices.BuildFromTransients(buffers24[0], stereo ? &buffers24[1] : nullptr, analysisType);
    case kSampleFormatFloat:
        if (!buffersFloat[0].IsAllocated())
            return 0;
        return transientSlices.BuildFromTransients(buffersFloat[0], stereo ? &buffersFloat[1] : nullptr,
                                                   analysisType);
    default: return 0;
    }
}
