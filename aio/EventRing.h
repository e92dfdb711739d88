#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "aio/AudioEvent.h"
#include "os/LockFreeRing.h"

// The driver layer's queue of time-stamped events for the audio thread. Any thread may queue
// (the player on the GUI thread, a MIDI input thread); the audio thread alone reads. Events it
// has read stay in their cells until the next block starts (ReleaseUpTo), so a rewind within a
// block re-reads intact records. A full ring refuses the newest event and counts it.
struct EventRing
{
    static constexpr int32_t kCapacity = 4096;

    EventRing() : events(kCapacity) {}

    // Any thread. False (and counted) when the ring is full.
    bool Queue(const AudioEvent& event)
    {
        if (events.TryPush(event))
            return true;
        dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    int32_t capacity = kCapacity;
    int32_t reserved = 0;
    // Microsecond stamp of the current block; written only by the audio driver before each
    // block callback, read by the reader on the same thread and by tests.
    std::atomic<uint64_t> clock{0};
    os::LockFreeRing<AudioEvent> events;
    std::atomic<uint64_t> dropped{0}; // events refused because the ring was full
};
