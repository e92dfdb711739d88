#pragma once
// Posted from any thread, drained on the audio thread at the start of each render.

#include <atomic>
#include <cstdint>

#include "os/LockFreeRing.h"

// Work that other threads hand to the audio thread: voices are touched only there.
enum class EngineRequestKind : uint8_t
{
    FastRelease = 0, // FastReleaseSlotVoices(slot)
    Release = 1,     // a release request for the voices of the slot (and group)
    LevelRefresh = 2, // recompute the levels of the slot's voices (group, zone)
    EffectRefresh = 3, // apply the slot's send and insert records to their processors
    Count = 4
};

struct EngineRequest
{
    EngineRequestKind kind = EngineRequestKind::FastRelease;
    int16_t slot = -1; // -1: every slot
    int16_t group = -1; // -1: every group
    int16_t zone = -1; // -1: every zone
};

// The queue of posted requests. A full ring loses nothing: the request is widened to its whole
// slot and recorded as a bit of that kind's overflow mask, which the drain takes in one exchange.
// Posting never blocks, waits or allocates.
class EngineRequestQueue
{
public:
    static constexpr std::size_t kCapacity = 256;
    // Bits 0..31 of a mask are the slots; bit 32 is a request for every slot (slot -1).
    static constexpr int kEverySlotBit = 32;

    EngineRequestQueue() : ring_(kCapacity) {}

    void Post(EngineRequestKind kind, int32_t slot, int32_t group, int32_t zone);

    // The audio thread: hands every queued request, then every overflowed one (slot-wide, group
    // and zone -1), to `handle(const EngineRequest&)`.
    template <class Handler>
    void Drain(Handler&& handle)
    {
        EngineRequest request;
        while (ring_.TryPop(request))
            handle(request);
        for (int k = 0; k < int(EngineRequestKind::Count); ++k) {
            uint64_t mask = overflow_[k].exchange(0, std::memory_order_acquire);
            while (mask != 0) {
                const int bit = __builtin_ctzll(mask);
                mask &= mask - 1;
                EngineRequest widened;
                widened.kind = EngineRequestKind(k);
                widened.slot = int16_t(bit == kEverySlotBit ? -1 : bit);
                handle(widened);
            }
        }
    }

private:
    os::LockFreeRing<EngineRequest> ring_;
    std::atomic<uint64_t> overflow_[int(EngineRequestKind::Count)] = {};
};
