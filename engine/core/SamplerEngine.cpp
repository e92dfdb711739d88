#include "engine/core/SamplerEngine.h"

SamplerEngine::SamplerEngine()
{
    paramRanges.Build();
    renderScratch.streamSignals.request = &streamingRequest;
    renderScratch.streamSignals.underrun = &streamUnderrun;
    ConstructRuntime();
}

SamplerEngine::~SamplerEngine()
{
    DestroyRuntime();
    multi.Clear();
    voicePool.ReleaseAll(true);
    paramRanges.Destroy();
}
