#include "platform/pxl/PerfTimer.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using namespace VT::PXL;

int64_t MonotonicTicks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

TEST(PerfTimerTest, TimeDifferenceUsesTheLowWordsAndWraps) {
    struct Case {
        int64_t start;
        int64_t end;
        int32_t difference;
    };
    for (const Case& c : {
             Case{0, 10, 10},
             Case{10, 5, -5},
             Case{0xFFFFFFF0LL, 0x100000010LL, 0x20},                // across the wrap of the low half
             Case{0x7FFFFFFFFFFFFFF0LL, 0x7FFFFFFFFFFFFFF8LL, 8},
             Case{(5LL << 32) + 5, (9LL << 32) + 8, 3},              // high halves are ignored
             Case{0x1FFFFFFFFLL, 0x200000000LL + 0x7FFFFFFFLL, INT32_MIN},  // 2^31 ticks no longer fit
         }) {
        EXPECT_EQ(TimeDifference(c.start, c.end), c.difference) << c.start << " -> " << c.end;
    }
}

TEST(PerfTimerTest, CounterIsTheMonotonicClockIn100NsTicks) {
    EXPECT_EQ(GetPerformanceFrequency(), 10000000u);
    const int64_t before = MonotonicTicks();
    const int64_t counter = GetPerformanceCounter();
    const double stamp = GetTimeStamp();
    const int64_t after = MonotonicTicks();
    EXPECT_LE(before, counter);
    EXPECT_LE(counter, after);
    EXPECT_LE(static_cast<double>(counter), stamp);
    EXPECT_LE(stamp, static_cast<double>(after));
}

TEST(PerfTimerTest, StopwatchStoresItsReadings) {
    PerfTimer timer;
    EXPECT_EQ(timer.start, 0);
    EXPECT_EQ(timer.stop, 0);
    const int64_t start = timer.Start();
    SleepMs(20);
    const int64_t stop = timer.Stop();
    EXPECT_EQ(timer.start, start);
    EXPECT_EQ(timer.stop, stop);
    // SleepMs sleeps at least the time asked for.
    EXPECT_GE(TimeDifference(start, stop), 20 * 10000);
}

}  // namespace
