#include "engine/core/SamplerEngine.h"

SamplerEngine::SamplerEngine() = default;

SamplerEngine::~SamplerEngine()
{
    multi.Clear();
}
