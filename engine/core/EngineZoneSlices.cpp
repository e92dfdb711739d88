// GUI thread: fitting a zone's slices and loops to its sample after the sample changed.
#include "engine/core/SamplerEngine.h"

#include "model/Instrument.h"
#include "model/Zone.h"

int32_t SamplerEngine::PrepareZoneSlices(int32_t slot, int32_t zone, float value)
{
    Zone* target = GetZone(slot, zone);
    if (target == nullptr || target->sample == nullptr || target->slices.IsAllocated())
        return 0;
    // Voices of a playable instrument read the loops and slices fitted here.
    Instrument* instrument = GetInstrument(slot);
    const bool playable =
        instrument != nullptr && instrument->playable.load(std::memory_order_acquire) != 0;
    if (playable)
        SuspendAudio(this);
    target->SyncWithSample(value);
    if (playable)
        ResumeAudio(this);
    return 1;
}
