#include "os/Event.h"
#include "os/Futex.h"
#include "os/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using os::Event;
using os::WaitResult;

void WaitUntil(const std::function<bool()>& condition) {
    while (!condition()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(OsEventTest, ManualAndAutoResetWithoutWaiters) {
    struct Case {
        bool manual;
        bool initial;
        // Results of: Wait(0), Wait(0), then Set, Set, Wait(0), Wait(0), then Reset, Wait(0).
        WaitResult first, second, afterSet, afterSetAgain, afterReset;
    };
    const auto S = WaitResult::Signaled;
    const auto T = WaitResult::TimedOut;
    for (const Case& c : {Case{true, false, T, T, S, S, T}, Case{true, true, S, S, S, S, T},
                          Case{false, false, T, T, S, T, T}, Case{false, true, S, T, S, T, T}}) {
        Event event(c.manual, c.initial);
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        EXPECT_EQ(event.Wait(0), c.first);
        EXPECT_EQ(event.Wait(0), c.second);
        event.Set();
        event.Set();  // a second Set on a set event changes nothing
        EXPECT_EQ(event.Wait(0), c.afterSet);
        EXPECT_EQ(event.Wait(0), c.afterSetAgain);
        event.Set();
        event.Reset();
        EXPECT_EQ(event.Wait(0), c.afterReset);
    }
}

TEST(OsEventTest, TimedWaitLastsItsTimeOnTheMonotonicClock) {
    Event event(false, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(30), WaitResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(event.WaiterCount(), 0u);
}

TEST(OsEventTest, AutoResetReleasesOneWaiterPerSet) {
    Event event(false, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            EXPECT_EQ(event.Wait(os::kInfinite), WaitResult::Signaled);
            ++released;
        });
    }
    for (int expected = 1; expected <= 3; ++expected) {
        event.Set();
        WaitUntil([&] { return released.load() == expected; });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(released.load(), expected);  // no second waiter slipped through
    }
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_FALSE(event.IsSignalled());
}

TEST(OsEventTest, ManualResetReleasesEveryWaiterEvenWhenResetAtOnce) {
    Event event(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            EXPECT_EQ(event.Wait(10000), WaitResult::Signaled);
            ++released;
        });
    }
    WaitUntil([&] { return event.WaiterCount() == 4; });
    event.Set();
    event.Reset();
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(released.load(), 4);
}

TEST(OsEventTest, TimedWaitSeesASetBeforeItsDeadline) {
    Event event(false, false);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.Set();
    });
    EXPECT_EQ(event.Wait(10000), WaitResult::Signaled);
    setter.join();
    EXPECT_FALSE(event.IsSignalled());
}

// A wait that comes to the word after its deadline still looks at it, as a sleeping one would:
// false only when nothing changed it, so a change is never taken for a time-out.
TEST(OsFutexTest, AWaitPastItsDeadlineStillLooksAtTheWord) {
    std::atomic<uint32_t> word{7};
    const int64_t now = os::MonotonicNanoseconds();
    for (const int64_t deadline : {now - 1000000000, now - 1, now, now + 2000000}) {
        SCOPED_TRACE(deadline - now);
        EXPECT_TRUE(os::FutexWait(word, 6, deadline)) << "the word had changed";
        EXPECT_FALSE(os::FutexWait(word, 7, deadline));
    }
}

}  // namespace
