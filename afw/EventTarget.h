#pragma once

#include <cstdint>

namespace VT::AFW {

// The receiver of framework events: a code and a pointer to a record whose layout the code
// fixes. SendEvent is the entry point for senders; classes that wrap the call override it.
class EventTarget
{
public:
    EventTarget() = default;
    virtual ~EventTarget() = default;
    EventTarget(const EventTarget&) = delete;
    EventTarget& operator=(const EventTarget&) = delete;

    virtual bool SendEvent(int32_t code, void* data) { return HandleEvent(code, data); }
    // True when handled.
    virtual bool HandleEvent(int32_t, void*) { return false; }
};

} // namespace VT::AFW
