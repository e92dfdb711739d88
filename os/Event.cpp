#include "os/Event.h"

#include <climits>

namespace os {

void Event::Set() {
    uint32_t current = state_.load(std::memory_order_relaxed);
    do {
        if ((current & 1u) != 0) {
            return;  // already signalled: a second Set changes nothing
        }
    } while (!state_.compare_exchange_weak(current, (current + 2u) | 1u, std::memory_order_seq_cst,
                                           std::memory_order_relaxed));
    // seq_cst on both the state change and this load pairs with the waiter's
    // seq_cst increment before it sleeps: either we see the waiter, or the
    // waiter's futex check sees the new state and does not sleep.
    if (waiters_.load(std::memory_order_seq_cst) != 0) {
        FutexWake(state_, manualReset_ ? INT_MAX : 1);
    }
    NotifyGroups();
}

void Event::Reset() {
    state_.fetch_and(~1u, std::memory_order_release);
}

WaitResult Event::Wait(uint32_t milliseconds) {
    const int64_t deadline = DeadlineAfter(milliseconds);
    uint32_t seen = state_.load(std::memory_order_acquire);
    for (;;) {
        if ((seen & 1u) != 0) {
            if (manualReset_) {
                return WaitResult::Signaled;
            }
            if (state_.compare_exchange_weak(seen, seen & ~1u, std::memory_order_acquire,
                                             std::memory_order_acquire)) {
                return WaitResult::Signaled;
            }
            continue;
        }
        waiters_.fetch_add(1, std::memory_order_seq_cst);
        const bool inTime = FutexWait(state_, seen, deadline);
        waiters_.fetch_sub(1, std::memory_order_relaxed);
        const uint32_t now = state_.load(std::memory_order_acquire);
        if (manualReset_ && (now >> 1) != (seen >> 1)) {
            return WaitResult::Signaled;  // a Set happened while we slept, even if reset since
        }
        if (!inTime && (now & 1u) == 0) {
            return WaitResult::TimedOut;
        }
        seen = now;
    }
}

}  // namespace os
