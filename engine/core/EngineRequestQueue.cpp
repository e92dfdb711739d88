// Runs on any thread (Post); the drain is the audio thread's.
#include "engine/core/EngineRequestQueue.h"

#include <cstdint>

void EngineRequestQueue::Post(EngineRequestKind kind, int32_t slot, int32_t group, int32_t zone)
{
    if (kind >= EngineRequestKind::Count)
        return;
    if (slot < -1 || slot >= kEverySlotBit)
        return;
    EngineRequest request;
    request.kind = kind;
    request.slot = int16_t(slot);
    request.group = int16_t(group < -1 || group > INT16_MAX ? -1 : group);
    request.zone = int16_t(zone < -1 || zone > INT16_MAX ? -1 : zone);
    if (ring_.TryPush(request))
        return;
    const int bit = slot < 0 ? kEverySlotBit : slot;
    overflow_[int(kind)].fetch_or(uint64_t(1) << bit, std::memory_order_release);
}
