#include "os/Futex.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os {

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "futex word must be a plain 32-bit word");

long Futex(std::atomic<uint32_t>& word, int op, uint32_t value, const timespec* timeout, uint32_t bitset) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op | FUTEX_PRIVATE_FLAG, value, timeout,
                   nullptr, bitset);
}

}  // namespace

int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t DeadlineAfter(uint32_t milliseconds) {
    if (milliseconds == kInfinite) {
        return kNoDeadline;
    }
    return MonotonicNanoseconds() + static_cast<int64_t>(milliseconds) * 1000000;
}

bool FutexWait(std::atomic<uint32_t>& word, uint32_t expected, int64_t deadline) {
    if (deadline == kNoDeadline) {
        Futex(word, FUTEX_WAIT, expected, nullptr, 0);
        return true;
    }
    if (MonotonicNanoseconds() >= deadline) {
        // Late: no sleep, but the word is still looked at, as the kernel would. A false answer
        // then always means that nothing changed the word before the deadline was seen.
        return word.load(std::memory_order_acquire) != expected;
    }
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time, so a wait that
    // is interrupted and restarted never stretches beyond its deadline.
    timespec absolute{};
    absolute.tv_sec = static_cast<time_t>(deadline / 1000000000);
    absolute.tv_nsec = static_cast<long>(deadline % 1000000000);
    if (Futex(word, FUTEX_WAIT_BITSET, expected, &absolute, FUTEX_BITSET_MATCH_ANY) == -1 && errno == ETIMEDOUT) {
        return false;
    }
    return true;
}

void FutexWake(std::atomic<uint32_t>& word, int count) {
    Futex(word, FUTEX_WAKE, static_cast<uint32_t>(count), nullptr, 0);
}

}  // namespace os
