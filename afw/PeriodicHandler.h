#pragma once

#include <cstdint>

namespace VT::AFW {

class EventTarget;
struct PeriodicHandler;

// The data record of the periodic event (code 2).
struct TickInfo
{
    PeriodicHandler* handler;
    int32_t interval; // milliseconds
};

constexpr int32_t kEventPeriodic = 2;

// Registers the target for the periodic event on the current event loop (interval 0: every
// tick). There is no event loop yet, so nothing is registered and the result is null; callers
// must work with a null registration.
PeriodicHandler* RegisterPeriodicHandler(EventTarget* target, int32_t interval, int32_t priority);
// Removes the handler when it is not null and belongs to the target; otherwise nothing.
void UnregisterPeriodicHandler(EventTarget* target, PeriodicHandler* handler);

} // namespace VT::AFW
