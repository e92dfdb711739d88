#include "engine/core/SamplerEngine.h"

SamplerEngine::SamplerEngine()
{
    ConstructRuntime();
}

SamplerEngine::~SamplerEngine()
{
    DestroyRuntime();
    multi.Clear();
    voicePool.ReleaseAll(true);
}
