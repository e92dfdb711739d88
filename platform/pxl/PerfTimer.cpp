#include "platform/pxl/PerfTimer.h"

#include "os/Time.h"

namespace VT::PXL {

int64_t GetPerformanceCounter() {
    return os::QueryPerformanceCounter();
}

uint32_t GetPerformanceFrequency() {
    return static_cast<uint32_t>(os::QueryPerformanceFrequency());
}

int32_t TimeDifference(int64_t start, int64_t end) {
    return static_cast<int32_t>(static_cast<uint32_t>(end) - static_cast<uint32_t>(start));
}

double GetTimeStamp() {
    return static_cast<double>(os::QueryPerformanceCounter());
}

void SleepMs(uint32_t milliseconds) {
    os::Sleep(milliseconds);
}

int64_t PerfTimer::Start() {
    start = GetPerformanceCounter();
    return start;
}

int64_t PerfTimer::Stop() {
    stop = GetPerformanceCounter();
    return stop;
}

}  // namespace VT::PXL
