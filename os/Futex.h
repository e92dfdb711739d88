#pragma once
// Thin wrappers over the Linux futex system call on a 32-bit atomic word. The
// events and the thread start gate and end state sleep here; everything else
// they do is plain atomics, so a Set with nobody waiting never enters the kernel.

#include <atomic>
#include <cstdint>

namespace os {

// Milliseconds value meaning "no time limit" (the Windows INFINITE).
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Outcome of a wait on an event or a thread.
enum class WaitResult { Signaled, TimedOut, Failed };

// An absolute CLOCK_MONOTONIC deadline in nanoseconds; kNoDeadline waits forever.
inline constexpr int64_t kNoDeadline = -1;

int64_t MonotonicNanoseconds();

// Deadline for a wait of `milliseconds` starting now (kInfinite gives kNoDeadline).
int64_t DeadlineAfter(uint32_t milliseconds);

// Sleeps while `word` still holds `expected`, until woken or the deadline passes.
// Returns false only when the deadline has passed with the word still holding
// `expected` (a wake sent before the deadline always ends the sleep with true);
// spurious and real wake-ups both return true, so callers re-check their condition.
bool FutexWait(std::atomic<uint32_t>& word, uint32_t expected, int64_t deadline);

// Wakes up to `count` threads sleeping on `word`.
void FutexWake(std::atomic<uint32_t>& word, int count);

}  // namespace os
