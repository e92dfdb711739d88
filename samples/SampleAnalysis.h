#pragma once

class ProgressReport;
struct SampleData;

// The engine's entry points of the sample analysis and its cache files (".vac" beside a plain
// sample file: one slice chunk whose positions are at the file's own rate). Tests install hooks
// that answer in place of the real bodies; a hook left null runs the real body.
struct SampleAnalysisHooks
{
    void* context = nullptr;
    bool (*isValid)(void* context, const SampleData& sample) = nullptr;
    bool (*readCache)(void* context, SampleData& sample) = nullptr;
    void (*analyze)(void* context, SampleData& sample, ProgressReport* dialog) = nullptr;
    void (*writeCache)(void* context, const SampleData& sample) = nullptr;
};

// Whether the sample's analysis is present: its analysisSlices hold entries.
bool IsSampleAnalysisValid(const SampleData& sample);
// Analyses the sample; the dialog (may be null) shows the progress and its cancel flag stops it.
void AnalyzeSample(SampleData& sample, ProgressReport* dialog);
// Finds the period of the sample's own pitch from channel 0 (an estimate over windows spread
// across the sample) into its pitchPeriod: frames at the buffer's rate, 0 when most of the
// sounding windows have no pitch (noise, drums) or the sample holds no data.
void AnalyzeSamplePitch(SampleData& sample);

class AnalysisCacheFile
{
public:
    // True when the cache supplied the sample's analysis (a chunk with entries); containers and
    // other non-plain locations have no cache.
    static bool Read(SampleData& sample);
    // Recreates the cache when the sample has marker entries; failures are ignored.
    static void Write(const SampleData& sample);
};

// Null restores the built-in answers.
void SetSampleAnalysisHooks(const SampleAnalysisHooks* hooks);
