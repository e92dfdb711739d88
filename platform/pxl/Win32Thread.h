#pragma once
// The plain thread wrapper of the engine and the disk-streaming client.
//
// A thread cannot be killed safely on POSIX: Terminate writes a debug line and
// waits for the thread to end. Owners stop their threads cooperatively; the
// destructor waits 5000 ms and then does the same.

#include "os/Thread.h"

#include <cstdint>

namespace VT::PXL {

class Win32Thread {
public:
    Win32Thread() = default;
    ~Win32Thread();
    Win32Thread(const Win32Thread&) = delete;
    Win32Thread& operator=(const Win32Thread&) = delete;

    // Runs routine(parameter) at once; false, starting nothing, when a handle
    // already exists or the thread cannot be made.
    bool Start(os::ThreadRoutine routine, void* parameter);

    // Waits `milliseconds` (0: without limit). True when the wait timed out;
    // otherwise the handle is closed when `closeAfter`. False at once without
    // a handle. A failed wait counts as not timed out.
    bool Wait(uint32_t milliseconds, bool closeAfter);

    // Waits without limit for the thread to end (it cannot be killed), then
    // closes the handle when `closeAfter`.
    void Terminate(bool closeAfter);

    void Close();

    // 0 below normal, 1 normal, 2 above normal; other levels change nothing.
    void SetPriority(int level);

    os::ThreadHandle handle = nullptr;
    uint32_t threadId = 0;
};

}  // namespace VT::PXL
