#pragma once
// Waiting on several events at once (WaitForMultipleObjects without "wait all").
//
// The waiter puts a wait group (a futex word from a fixed process-wide pool) into each event's
// group slots; Event::Set bumps and wakes the groups it finds there. Set therefore stays one
// atomic state change plus a few loads, with no lock. A group reused by another waiter after a
// stale Set only sees a spurious wake-up, which waiters tolerate.

#include "os/Event.h"

#include <cstddef>
#include <cstdint>

namespace os {

inline constexpr int kWaitAnyTimedOut = -1;
inline constexpr int kWaitAnyFailed = -2;
inline constexpr std::size_t kWaitAnyMaxEvents = 64;

// Returns the lowest index of a signalled event (an auto-reset event returned is consumed),
// kWaitAnyTimedOut after `milliseconds` (kInfinite: no limit), or kWaitAnyFailed for a null
// event or a count of 0 or above kWaitAnyMaxEvents.
int WaitForAny(Event* const* events, std::size_t count, uint32_t milliseconds);

} // namespace os
