#include "engine/core/SamplerEngine.h"

// No voice plays yet, so there is nothing to release and wait for: the lock is the two kinds
// of flag the audio side tests.
void SuspendAudio(SamplerEngine* engine)
{
    if (engine == nullptr)
        return;
    engine->editLocked.store(1, std::memory_order_release);
    for (int slot = 0; slot < Multi::kSlots; ++slot) {
        if (Instrument* instrument = engine->multi.GetInstrument(slot))
            instrument->busy.store(1, std::memory_order_release);
    }
}

void ResumeAudio(SamplerEngine* engine)
{
    if (engine == nullptr)
        return;
    for (int slot = 0; slot < Multi::kSlots; ++slot) {
        if (Instrument* instrument = engine->multi.GetInstrument(slot))
            instrument->busy.store(0, std::memory_order_release);
    }
    engine->editLocked.store(0, std::memory_order_release);
}
