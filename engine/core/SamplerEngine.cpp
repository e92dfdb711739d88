#include "engine/core/SamplerEngine.h"

SamplerEngine::SamplerEngine()
{
    paramRanges.Build();
    renderScratch.streamSignals.request = &streamingRequest;
    renderScratch.streamSignals.underrun = &streamUnderrun;
    for (VoiceScratch& lane : voiceLanes.scratch)
        lane.streamSignals = renderScratch.streamSignals;
    ConstructRuntime();
}

SamplerEngine::~SamplerEngine()
{
    DestroyRuntime();
    multi.Clear();
    voicePool.ReleaseAll(true);
    paramRanges.Destroy();
}
