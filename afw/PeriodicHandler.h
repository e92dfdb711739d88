#pragma once

#include <cstdint>

namespace VT::AFW {

class EventTarget;

// One periodic registration of an event loop: sends event 2 to its target at its interval.
struct PeriodicHandler
{
    PeriodicHandler* previous = nullptr;
    PeriodicHandler* next = nullptr;
    int32_t interval = 0;  // ms
    int32_t countdown = 0; // ms left until the next firing
    int32_t priority = 0;  // higher runs earlier in a tick
    EventTarget* target = nullptr;
    int32_t running = 0;   // calls in progress on this handler
    uint8_t remove = 0;    // remove once the running calls end

    // Counts elapsed ms down; at 0 or below reloads the interval and fires, unless the overshoot
    // is more than half the elapsed time: an interval the tick cannot meet within half a tick is
    // skipped rather than fired late.
    void Run(int32_t elapsed);
};

// The data record of the periodic event (code 2); a target with several handlers tells them
// apart by the pointer.
struct TickInfo
{
    PeriodicHandler* handler;
    int32_t interval; // milliseconds
};

constexpr int32_t kEventPeriodic = 2;

// Registers the target for the periodic event on the current event loop (interval 0: every
// tick). Null when no event loop is attached; callers work with a null registration.
PeriodicHandler* RegisterPeriodicHandler(EventTarget* target, int32_t interval, int32_t priority);
// Removes the handler from the current loop when it is not null, is listed there and belongs to
// the target; otherwise nothing (a registration of a loop that is gone is ignored).
void UnregisterPeriodicHandler(EventTarget* target, PeriodicHandler* handler);

} // namespace VT::AFW
