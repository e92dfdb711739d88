#pragma once
// Thread handles in the Windows manner on top of pthreads.
//
// A handle can be waited on any number of times, with or without a time limit,
// by any thread; closing it while the thread still runs detaches the thread.
// A thread created suspended waits at a start gate until ResumeThread, so its
// priority can be set before the routine runs its first instruction.
//
// Windows priority values map onto Linux as follows; a raise that the system
// refuses is ignored, but the requested value is still recorded and reported
// by GetThreadPriority.
//
//   Windows value   Linux
//   15              SCHED_FIFO where permitted
//    2              nice -5
//    1              nice -2
//    0              nice 0
//   -1              nice 5
//   -2              nice 10
//   -15             SCHED_IDLE
//
// Values between the listed ones take the nearest listed value toward 0.

#include "os/Futex.h"

#include <cstddef>
#include <cstdint>

namespace os {

struct ThreadObject;
using ThreadHandle = ThreadObject*;

// The Windows start-routine form: one pointer argument, a 32-bit exit code.
using ThreadRoutine = uint32_t (*)(void* parameter);

// The current-thread pseudo-handle: a fixed value that stands for whichever
// thread uses it. It is never waited on or closed.
ThreadHandle GetCurrentThread();

// The calling thread's id (its kernel thread id).
uint32_t GetCurrentThreadId();

// Creates a thread running routine(parameter). With `suspended` it waits at its
// start gate until ResumeThread. `stackSize` 0 takes the default. The thread id
// is written to *threadId when that is not null. Null on failure.
ThreadHandle CreateThread(ThreadRoutine routine, void* parameter, size_t stackSize, bool suspended,
                          uint32_t* threadId);

// Opens the start gate of a suspended thread; harmless on a running thread.
bool ResumeThread(ThreadHandle thread);

// A real handle to the calling thread (what DuplicateHandle makes of the
// pseudo-handle). It serves priority changes; the thread was not created here,
// so waiting on it answers Failed.
ThreadHandle OpenCurrentThread();

// Waits until the thread's routine has returned or `milliseconds` pass
// (kInfinite: no limit).
WaitResult WaitForThread(ThreadHandle thread, uint32_t milliseconds);

// Releases the handle; a thread that still runs is detached and ends on its own.
bool CloseThreadHandle(ThreadHandle thread);

bool SetThreadPriority(ThreadHandle thread, int priority);

// The last priority value requested for the thread (0 when none was).
int GetThreadPriority(ThreadHandle thread);

// The routine's exit code once it has returned.
bool GetExitCodeThread(ThreadHandle thread, uint32_t* exitCode);

// The processors the calling thread may run on (a host may keep its threads to some of them; the
// threads it starts inherit that set); at least 1.
unsigned UsableProcessorCount();

}  // namespace os
