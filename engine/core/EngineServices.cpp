#include "engine/core/SamplerEngine.h"

// Tempo following, controller automation, effect processors and sample reloads come with the
// engine's own work; until then loading calls these and they change nothing.

void SamplerEngine::AdoptInstrumentTempo() {}

void SamplerEngine::ApplyStdControllers(int32_t) {}

int32_t SamplerEngine::UpdateInstrumentSends(int32_t, bool)
{
    return 0;
}

void SamplerEngine::UpdateInstrumentInserts(int32_t) {}

int32_t ReloadSamples(SamplerEngine*, int32_t, int32_t, bool)
{
    return 0;
}
