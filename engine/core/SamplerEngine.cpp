#include "engine/core/SamplerEngine.h"

SamplerEngine::SamplerEngine()
{
    paramRanges.Build();
    ConstructRuntime();
}

SamplerEngine::~SamplerEngine()
{
    DestroyRuntime();
    multi.Clear();
    voicePool.ReleaseAll(true);
    paramRanges.Destroy();
}
