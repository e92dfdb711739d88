#pragma once
// The Windows high-resolution counter and sleeps, on CLOCK_MONOTONIC.
// The counter ticks every 100 ns, so its frequency is exactly 10,000,000 and
// the low 32 bits of two readings give an exact difference for about 429 s.

#include <cstdint>

namespace os {

inline constexpr int64_t kPerformanceFrequency = 10000000;

// CLOCK_MONOTONIC in 100 ns ticks.
int64_t QueryPerformanceCounter();

inline int64_t QueryPerformanceFrequency() {
    return kPerformanceFrequency;
}

// Milliseconds of CLOCK_MONOTONIC, wrapping at 2^32 like GetTickCount.
uint32_t GetTickCount();

// Sleeps for at least `milliseconds`; signals do not cut it short.
void Sleep(uint32_t milliseconds);

}  // namespace os
