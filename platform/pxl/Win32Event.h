#pragma once
// The plain event wrapper of the engine and the disk-streaming client. Set and
// Reset are lock-free and enter the kernel only when a thread waits, so the
// audio thread may call them. The wrapper adds no locking of its own.

#include "os/Event.h"

#include <cstdint>

namespace VT::PXL {

class Win32Event {
public:
    Win32Event() = default;
    ~Win32Event() { Close(); }
    Win32Event(const Win32Event&) = delete;
    Win32Event& operator=(const Win32Event&) = delete;

    // Stores the manual-reset flag and creates the event, only when none
    // exists yet (an existing event keeps its kind and state).
    void Create(bool manualReset, bool initiallySignalled);

    void Set();
    void Reset();

    // Waits without limit; Signaled, or Failed when there is no event.
    os::WaitResult Wait();

    // True when signalled within `milliseconds`.
    bool WaitFor(uint32_t milliseconds);

    void Close();

    bool manualReset = false;
    os::Event* handle = nullptr;
};

}  // namespace VT::PXL
