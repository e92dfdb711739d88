#pragma once
// A Windows-style event: manual or auto reset, set and reset from any thread,
// waited on with or without a time limit.
//
// State word (also the futex word): bit 0 = signalled, bit 1 = a Set in
// progress, bits 2..31 = a generation that every Set advances. A manual-reset
// waiter that sees the generation move was released by that Set even if a
// Reset already followed, as a Windows waiter is. Set and Reset are lock-free;
// Set enters the kernel only when someone sleeps.
//
// A waiter may destroy the event as soon as it sees it signalled (a thread
// that sets an event on its owner's stack and ends, say). So Set reads
// everything it needs while the in-progress bit holds waiters off, publishes
// the signalled state last, and afterwards only hands addresses to the kernel.

#include "os/Futex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace os {

struct WaitGroup;  // os/WaitForAny.cpp

class Event {
public:
    constexpr Event() = default;
    constexpr Event(bool manualReset, bool initiallySignalled)
        : state_(initiallySignalled ? 1u : 0u), manualReset_(manualReset) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();

    // Waits until signalled (an auto-reset event is consumed by the waiter that
    // returns Signaled) or `milliseconds` pass; kInfinite waits without limit.
    WaitResult Wait(uint32_t milliseconds = kInfinite);

    bool IsManualReset() const { return manualReset_; }
    bool IsSignalled() const { return (state_.load(std::memory_order_acquire) & kSignalled) != 0; }

    static constexpr uint32_t kSignalled = 1u;
    static constexpr uint32_t kSetInProgress = 2u;
    static constexpr uint32_t kGenerationStep = 4u;
    static constexpr int kGenerationShift = 2;
    // Threads inside Wait that have found the event unsignalled and sleep, or
    // are about to; any Set from now on releases them.
    uint32_t WaiterCount() const { return waiters_.load(std::memory_order_acquire); }

private:
    friend int WaitForAny(Event* const* events, std::size_t count, uint32_t milliseconds);
    // Bumps the word of every WaitForAny group waiting on this event and lists the
    // groups in `out` (kGroupSlots entries); returns how many.
    int BumpGroups(WaitGroup** out);
    // Wakes the sleepers of the listed groups.
    static void WakeGroups(WaitGroup* const* groups, int count);
    static constexpr int kGroupSlots = 4;

    std::atomic<WaitGroup*> groups_[kGroupSlots] = {};
    std::atomic<uint32_t> state_{0};
    std::atomic<uint32_t> waiters_{0};
    bool manualReset_ = false;
};

}  // namespace os
