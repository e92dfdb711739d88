#include "os/Event.h"

#include <climits>
#include <sched.h>

namespace os {

namespace {

// A Set in progress takes a few loads and stores: let it finish.
void YieldProcessor() {
    sched_yield();
}

}  // namespace

void Event::Set() {
    uint32_t current = state_.load(std::memory_order_relaxed);
    for (;;) {
        if ((current & kSignalled) != 0) {
            return;  // already signalled: a second Set changes nothing
        }
        if ((current & kSetInProgress) != 0) {
            YieldProcessor();  // another Set is publishing; it signals for us too
            current = state_.load(std::memory_order_relaxed);
            continue;
        }
        if (state_.compare_exchange_weak(current, current | kSetInProgress, std::memory_order_seq_cst,
                                         std::memory_order_relaxed)) {
            break;
        }
    }
    // While the in-progress bit is set no waiter returns or goes to sleep, so the
    // event is still alive. seq_cst on the bit and on this load pairs with the
    // waiter's seq_cst increment before it sleeps: either we see the waiter, or
    // its futex check sees the changed word and it does not sleep.
    const bool wakeWaiters = waiters_.load(std::memory_order_seq_cst) != 0;
    const int wakeCount = manualReset_ ? INT_MAX : 1;
    WaitGroup* groups[kGroupSlots];
    const int groupCount = BumpGroups(groups);
    std::atomic<uint32_t>* const word = &state_;

    state_.store((current + kGenerationStep) | kSignalled, std::memory_order_seq_cst);

    // From here on the event may be gone: only addresses go to the kernel (the
    // wait groups live for the whole process).
    if (wakeWaiters) {
        FutexWake(*word, wakeCount);
    }
    WakeGroups(groups, groupCount);
}

void Event::Reset() {
    state_.fetch_and(~kSignalled, std::memory_order_release);
}

WaitResult Event::Wait(uint32_t milliseconds) {
    const int64_t deadline = DeadlineAfter(milliseconds);
    uint32_t seen = state_.load(std::memory_order_acquire);
    for (;;) {
        if ((seen & kSignalled) != 0) {
            if (manualReset_) {
                return WaitResult::Signaled;
            }
            if (state_.compare_exchange_weak(seen, seen & ~kSignalled, std::memory_order_acquire,
                                             std::memory_order_acquire)) {
                return WaitResult::Signaled;
            }
            continue;
        }
        if ((seen & kSetInProgress) != 0) {
            YieldProcessor();  // a Set is publishing: never sleep on the word it is about to change
            seen = state_.load(std::memory_order_acquire);
            continue;
        }
        waiters_.fetch_add(1, std::memory_order_seq_cst);
        const bool inTime = FutexWait(state_, seen, deadline);
        waiters_.fetch_sub(1, std::memory_order_relaxed);
        const uint32_t now = state_.load(std::memory_order_acquire);
        if (manualReset_ && (now >> kGenerationShift) != (seen >> kGenerationShift)) {
            return WaitResult::Signaled;  // a Set happened while we slept, even if reset since
        }
        if (!inTime && (now & kSignalled) == 0) {
            return WaitResult::TimedOut;
        }
        seen = now;
    }
}

}  // namespace os
