#include "os/Thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os {

struct ThreadObject {
    std::atomic<int> references{1};
    pthread_t pthread{};
    bool createdHere = false;           // made by CreateThread: joinable, waitable
    std::atomic<uint32_t> kernelId{0};  // published by the new thread before its gate
    std::atomic<uint32_t> gateOpen{0};
    std::atomic<uint32_t> ended{0};     // the routine has returned
    std::atomic<int> requestedPriority{0};
    ThreadRoutine routine = nullptr;
    void* parameter = nullptr;
    uint32_t exitCode = 0;
};

namespace {

// Windows' STILL_ACTIVE exit code.
constexpr uint32_t kStillActive = 259;

// Real-time priority for "time critical": high enough to beat ordinary
// real-time housekeeping, below the kernel's own watchdog threads.
constexpr int kTimeCriticalFifoPriority = 70;

// Priority last requested through the pseudo-handle, per thread.
thread_local int currentThreadRequestedPriority = 0;

// Windows uses -2 for its current-thread pseudo-handle; no allocation can sit there.
ThreadObject* PseudoHandle() {
    return reinterpret_cast<ThreadObject*>(static_cast<uintptr_t>(-2));
}

uint32_t KernelThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

void Release(ThreadObject* thread) {
    if (thread->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete thread;
    }
}

void* Trampoline(void* argument) {
    auto* thread = static_cast<ThreadObject*>(argument);
    thread->kernelId.store(KernelThreadId(), std::memory_order_release);
    FutexWake(thread->kernelId, INT_MAX);
    while (thread->gateOpen.load(std::memory_order_acquire) == 0) {
        FutexWait(thread->gateOpen, 0, kNoDeadline);
    }
    thread->exitCode = thread->routine(thread->parameter);
    thread->ended.store(1, std::memory_order_release);
    FutexWake(thread->ended, INT_MAX);
    Release(thread);
    return nullptr;
}

int NiceForPriority(int priority) {
    if (priority >= 2) return -5;
    if (priority == 1) return -2;
    if (priority == 0) return 0;
    if (priority == -1) return 5;
    return 10;
}

void ApplyPriority(pthread_t pthread, uint32_t kernelId, int priority) {
    sched_param param{};
    if (priority >= 15) {
        const int lowest = sched_get_priority_min(SCHED_FIFO);
        const int highest = sched_get_priority_max(SCHED_FIFO);
        param.sched_priority = std::clamp(kTimeCriticalFifoPriority, lowest, highest);
        pthread_setschedparam(pthread, SCHED_FIFO, &param);  // refused without the right: ignored
        return;
    }
    if (priority <= -15) {
        pthread_setschedparam(pthread, SCHED_IDLE, &param);
        return;
    }
    int policy = SCHED_OTHER;
    sched_param current{};
    if (pthread_getschedparam(pthread, &policy, &current) == 0 && policy != SCHED_OTHER) {
        pthread_setschedparam(pthread, SCHED_OTHER, &param);
    }
    // Linux keeps the nice value per thread; PRIO_PROCESS with a thread id sets
    // that one thread.
    setpriority(PRIO_PROCESS, static_cast<id_t>(kernelId), NiceForPriority(priority));
}

}  // namespace

ThreadHandle GetCurrentThread() {
    return PseudoHandle();
}

uint32_t GetCurrentThreadId() {
    // Not cached: a forked child must see its own id.
    return KernelThreadId();
}

ThreadHandle CreateThread(ThreadRoutine routine, void* parameter, size_t stackSize, bool suspended,
                          uint32_t* threadId) {
    if (routine == nullptr) {
        return nullptr;
    }
    auto* thread = new (std::nothrow) ThreadObject;
    if (thread == nullptr) {
        return nullptr;
    }
    thread->createdHere = true;
    thread->routine = routine;
    thread->parameter = parameter;
    thread->references.store(2, std::memory_order_relaxed);  // the handle and the running thread

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize != 0) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_t rounded = (std::max<size_t>(stackSize, PTHREAD_STACK_MIN) + page - 1) / page * page;
        pthread_attr_setstacksize(&attributes, rounded);
    }
    const int created = pthread_create(&thread->pthread, &attributes, Trampoline, thread);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        delete thread;
        return nullptr;
    }
    // The id must be known before the caller can change the priority of a
    // thread that still waits at its gate.
    while (thread->kernelId.load(std::memory_order_acquire) == 0) {
        FutexWait(thread->kernelId, 0, kNoDeadline);
    }
    if (threadId != nullptr) {
        *threadId = thread->kernelId.load(std::memory_order_relaxed);
    }
    if (!suspended) {
        ResumeThread(thread);
    }
    return thread;
}

bool ResumeThread(ThreadHandle thread) {
    if (thread == nullptr || thread == PseudoHandle()) {
        return false;
    }
    if (thread->gateOpen.exchange(1, std::memory_order_release) == 0) {
        FutexWake(thread->gateOpen, INT_MAX);
    }
    return true;
}

ThreadHandle OpenCurrentThread() {
    auto* thread = new (std::nothrow) ThreadObject;
    if (thread == nullptr) {
        return nullptr;
    }
    thread->pthread = pthread_self();
    thread->kernelId.store(GetCurrentThreadId(), std::memory_order_relaxed);
    thread->gateOpen.store(1, std::memory_order_relaxed);
    thread->requestedPriority.store(currentThreadRequestedPriority, std::memory_order_relaxed);
    return thread;
}

WaitResult WaitForThread(ThreadHandle thread, uint32_t milliseconds) {
    if (thread == nullptr || thread == PseudoHandle() || !thread->createdHere) {
        return WaitResult::Failed;
    }
    const int64_t deadline = DeadlineAfter(milliseconds);
    while (thread->ended.load(std::memory_order_acquire) == 0) {
        if (!FutexWait(thread->ended, 0, deadline)) {
            return thread->ended.load(std::memory_order_acquire) != 0 ? WaitResult::Signaled
                                                                      : WaitResult::TimedOut;
        }
    }
    return WaitResult::Signaled;
}

bool CloseThreadHandle(ThreadHandle thread) {
    if (thread == nullptr) {
        return false;
    }
    if (thread == PseudoHandle()) {
        return true;
    }
    if (thread->createdHere) {
        // A thread whose routine has returned is only leaving the trampoline,
        // so joining it is brief and frees its stack at once.
        if (thread->ended.load(std::memory_order_acquire) != 0) {
            pthread_join(thread->pthread, nullptr);
        } else {
            pthread_detach(thread->pthread);
        }
    }
    Release(thread);
    return true;
}

bool SetThreadPriority(ThreadHandle thread, int priority) {
    if (thread == nullptr) {
        return false;
    }
    if (thread == PseudoHandle()) {
        currentThreadRequestedPriority = priority;
        ApplyPriority(pthread_self(), GetCurrentThreadId(), priority);
        return true;
    }
    thread->requestedPriority.store(priority, std::memory_order_relaxed);
    // An ended thread's kernel id may already belong to another thread.
    if (thread->ended.load(std::memory_order_acquire) == 0) {
        ApplyPriority(thread->pthread, thread->kernelId.load(std::memory_order_acquire), priority);
    }
    return true;
}

int GetThreadPriority(ThreadHandle thread) {
    if (thread == nullptr) {
        return 0;
    }
    if (thread == PseudoHandle()) {
        return currentThreadRequestedPriority;
    }
    return thread->requestedPriority.load(std::memory_order_relaxed);
}

bool GetExitCodeThread(ThreadHandle thread, uint32_t* exitCode) {
    if (thread == nullptr || thread == PseudoHandle() || exitCode == nullptr) {
        return false;
    }
    *exitCode = thread->ended.load(std::memory_order_acquire) != 0 ? thread->exitCode : kStillActive;
    return true;
}

unsigned UsableProcessorCount()
{
    cpu_set_t own;
    if (sched_getaffinity(0, sizeof own, &own) != 0)
        return 1;
    const int count = CPU_COUNT(&own);
    return count > 0 ? unsigned(count) : 1u;
}

}  // namespace os
