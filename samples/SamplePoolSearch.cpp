// The pool's parts of the missing-sample search, of the analysis after a zone binds a sample and
// of the slice lists that sample files carry.
#include "model/PlaybackSettings.h"
#include "samples/MonolithDirectory.h"
#include "samples/QuickSearchDb.h"
#include "samples/RexLibrary.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"

ContentPath SamplePool::NextQuickSearchCandidate(const ContentPath& wanted, bool first, ProgressReport* progress)
{
    if (first) {
        if (m_quickSearch != nullptr)
            m_quickSearch->Close();
        if (!TQuickSearchDb::Exists())
            return {};
        if (m_quickSearch == nullptr)
            m_quickSearch = std::make_unique<DiskFile>();
        ContentPath hit = TQuickSearchDb::Open(*m_quickSearch, wanted, {m_showSearchProgress, progress});
        if (hit.IsEmpty())
            m_quickSearch->Close();
        return hit;
    }
    if (m_quickSearch == nullptr)
        return {};
    ContentPath hit = TQuickSearchDb::Search(*m_quickSearch, wanted, {m_showSearchProgress, progress});
    if (hit.IsEmpty())
        m_quickSearch->Close();
    return hit;
}

void SamplePool::ListContainerFolder(const ContentPath& container, const ContentPath& folder, uint16_t type,
                                     std::vector<HeapString>& names)
{
    DiskFile file;
    if (file.Open(container, false, false, false, 0) != kFileOk)
        return;
    TMonolithDirectory directory;
    HeapStringChainNode chain;
    directory.ListMonolithEntries(file, folder, type, chain);
    for (HeapStringChainNode* node = &chain; node != nullptr && node->item != nullptr; node = node->next)
        names.push_back(*node->item);
}

void SamplePool::AnalyzeBoundSample(SampleData& sample, int32_t grainType, int32_t analysisType,
                                    ProgressReport* progress)
{
    // The grain modes take the sample's own period: pitch_grain spaces its grains by it and
    // tempo_grain's grains span at least two of it.
    if ((grainType == PlaybackMode::kPitchGrain || grainType == PlaybackMode::kTempoGrain) && sample.pitchPeriod < 0.0)
        ApplySamplePitch(sample, MeasureSamplePitch(sample));
    if (grainType == PlaybackMode::kPitchGrain || grainType == PlaybackMode::kTempoGrain) {
        if (sample.analysisSlices.IsAllocated() || AnalysisCacheFile::Read(sample))
            return;
        AnalyzeSample(sample, progress);
        AnalysisCacheFile::Write(sample);
    } else if (grainType == PlaybackMode::kTempoGrain2) {
        sample.AnalyzeTransients(analysisType);
    }
}

bool SamplePool::ReadSampleFileSlices(const SampleData& sample, const ContentPath& location,
                                      std::vector<uint32_t>& lengths)
{
    if (location.GetLocationKind() != kFileSystemLocation)
        return false;
    std::vector<RexAiffSlice> records;
    if (ReadRexSlicesFromAiff(sample, records, location) != 0)
        return false;
    for (const RexAiffSlice& record : records)
        lengths.push_back(record.w0);
    return true;
}
