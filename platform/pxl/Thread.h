#pragma once
// The platform library's thread object. A derived class provides Run; Start
// creates the thread at its start gate, applies the priority and only then
// lets Run begin, so no instruction of Run executes at the default priority.

#include "os/Thread.h"

#include <cstdint>

namespace VT::PXL {

// A Windows thread priority value made from a priority level:
//   level 0 -> 0 (normal), 1 -> 2 (highest), 2 -> -2 (lowest),
//   3, 4 -> 15 (time critical), 5 -> -15 (idle), 6, 7 -> -1 (below normal),
//   8 and any other level -> 0.
struct ThreadPriority {
    constexpr explicit ThreadPriority(int level = 0) : value(FromLevel(level)) {}

    static constexpr int32_t FromLevel(int level) {
        switch (level) {
        case 1: return 2;
        case 2: return -2;
        case 3:
        case 4: return 15;
        case 5: return -15;
        case 6:
        case 7: return -1;
        default: return 0;
        }
    }

    int32_t value;
};

class Thread {
public:
    Thread() = default;
    // Closes nothing and waits for nothing: the owner joins and closes first,
    // unless the object deletes itself (autoDelete).
    virtual ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The thread's body.
    virtual void Run() = 0;

    // Creates the thread through ThreadEntry with `argument` (the Thread object
    // itself), sets `priority` (a Windows priority value), then lets it run
    // unless `startSuspended`; the owner resumes a suspended thread with
    // Resume. `stackSize` 0 takes the default. 1 started, 0 failed.
    int Start(void* argument, int priority, uint32_t stackSize, bool startSuspended);

    // Lets a thread started suspended begin.
    void Resume();

    // Waits without limit for the thread to end, when there is a handle.
    void Join();

    // 1 when a handle was closed. The handle field is cleared: the os handle is
    // gone, and a stale copy would be used after it is freed.
    int CloseHandle();

    void SetPriority(int priority);

    // The handle priority changes go through: a real handle as it is; the
    // current-thread pseudo-handle only on the thread whose id is stored (null
    // elsewhere, so no thread changes another's priority through it).
    os::ThreadHandle GetUsableHandle() const;

    // Stores the current-thread pseudo-handle and the calling thread's id.
    void AttachCurrentThread();

    int32_t reserved = 0;  // set to 0 by owners; nothing reads it
    ThreadPriority priority{0};
    os::ThreadHandle handle = nullptr;
    uint32_t threadId = 0;
    bool autoDelete = false;  // the thread deletes its object after Run
};

// The routine every Thread starts in: runs the object's Run, and with
// autoDelete closes the handle and deletes the object on its own thread.
// Null parameter gives 0xFFFFFFFF; otherwise 0.
uint32_t ThreadEntry(void* parameter);

}  // namespace VT::PXL
