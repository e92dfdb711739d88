#include "samples/SampleAnalysis.h"

#include <atomic>

namespace {

// Installed and removed by tests on the GUI thread; read only there.
constinit std::atomic<const SampleAnalysisHooks*> g_hooks{nullptr};

} // namespace

void SetSampleAnalysisHooks(const SampleAnalysisHooks* hooks)
{
    g_hooks.store(hooks, std::memory_order_release);
}

bool IsSampleAnalysisValid(const SampleData& sample)
{
    const SampleAnalysisHooks* hooks = g_hooks.load(std::memory_order_acquire);
    return hooks == nullptr || hooks->isValid == nullptr || hooks->isValid(hooks->context, sample);
}

void AnalyzeSample(SampleData& sample, ProgressDialog* dialog)
{
    const SampleAnalysisHooks* hooks = g_hooks.load(std::memory_order_acquire);
    if (hooks != nullptr && hooks->analyze != nullptr)
        hooks->analyze(hooks->context, sample, dialog);
}

bool AnalysisCacheFile::Read(SampleData& sample)
{
    const SampleAnalysisHooks* hooks = g_hooks.load(std::memory_order_acquire);
    return hooks != nullptr && hooks->readCache != nullptr && hooks->readCache(hooks->context, sample);
}

void AnalysisCacheFile::Write(const SampleData& sample)
{
    const SampleAnalysisHooks* hooks = g_hooks.load(std::memory_order_acquire);
    if (hooks != nullptr && hooks->writeCache != nullptr)
        hooks->writeCache(hooks->context, sample);
}
