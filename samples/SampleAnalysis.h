#pragma once

class ProgressDialog;
struct SampleData;

// The sample analysis (transients, slices, pitch) and its cache files. The analysers are not part
// of this build: every sample counts as analysed and the cache never supplies an analysis. Tests
// install hooks that answer as the analysers would.
struct SampleAnalysisHooks
{
    void* context = nullptr;
    bool (*isValid)(void* context, const SampleData& sample) = nullptr;
    bool (*readCache)(void* context, SampleData& sample) = nullptr;
    void (*analyze)(void* context, SampleData& sample, ProgressDialog* dialog) = nullptr;
    void (*writeCache)(void* context, const SampleData& sample) = nullptr;
};

// Whether the sample's analysis is present and current.
bool IsSampleAnalysisValid(const SampleData& sample);
// Analyses the sample; the dialog (may be null) shows the progress and its cancel flag stops it.
void AnalyzeSample(SampleData& sample, ProgressDialog* dialog);

class AnalysisCacheFile
{
public:
    // True when the cache supplied the sample's analysis.
    static bool Read(SampleData& sample);
    static void Write(const SampleData& sample);
};

// Null restores the built-in answers.
void SetSampleAnalysisHooks(const SampleAnalysisHooks* hooks);
