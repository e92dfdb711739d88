#pragma once
// A Windows-style event: manual or auto reset, set and reset from any thread,
// waited on with or without a time limit.
//
// State word (also the futex word): bit 0 = signalled, bits 1..31 = a
// generation that every Set advances. A manual-reset waiter that sees the
// generation move was released by that Set even if a Reset already followed,
// as a Windows waiter is. Set and Reset are single atomic operations; Set
// enters the kernel only when the waiter count says someone sleeps.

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
    bool IsSignalled() const { return (state_.load(std::memory_order_acquire) & 1u) != 0; }
    // Threads inside Wait that have found the event unsignalled and sleep, or
    // are about to; any Set from now on releases them.
    uint32_t WaiterCount() const { return waiters_.load(std::memory_order_acquire); }

private:
    friend int WaitForAny(Event* const* events, std::size_t count, uint32_t milliseconds);
    // Bumps and wakes the wait groups of WaitForAny callers waiting on this event.
    void NotifyGroups();
    static constexpr int kGroupSlots = 4;

    std::atomic<WaitGroup*> groups_[kGroupSlots] = {};
    std::atomic<uint32_t> state_{0};
    std::atomic<uint32_t> waiters_{0};
    bool manualReset_ = false;
};

}  // namespace os
