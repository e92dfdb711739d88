#pragma once
// High-resolution time: the performance counter (100 ns ticks of the monotonic
// clock), differences of its low 32 bits, time stamps and sleeps.

#include <cstdint>

namespace VT::PXL {

int64_t GetPerformanceCounter();

// Ticks per second of the counter: 10,000,000.
uint32_t GetPerformanceFrequency();

// Low 32 bits of end minus low 32 bits of start, wrapping modulo 2^32: exact
// for intervals below 2^32 ticks (about 429 s).
int32_t TimeDifference(int64_t start, int64_t end);

// The counter as a double. Stamps are compared only with each other; nothing
// divides them by the frequency.
double GetTimeStamp();

// Sleeps at least `milliseconds`; not cut short by signals.
void SleepMs(uint32_t milliseconds);

// A stopwatch of two counter readings, both 0 after construction.
class PerfTimer {
public:
    int64_t Start();
    int64_t Stop();

    int64_t start = 0;
    int64_t stop = 0;
};

}  // namespace VT::PXL
