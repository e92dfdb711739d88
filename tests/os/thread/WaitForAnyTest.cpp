#include "os/WaitForAny.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(WaitForAnyTest, ManualAndAutoResetWithoutWaiting)
{
    os::Event manual(true, false);
    os::Event autoReset(false, false);
    os::Event* events[] = {&manual, &autoReset};

    EXPECT_EQ(os::WaitForAny(events, 2, 0), os::kWaitAnyTimedOut);

    autoReset.Set();
    EXPECT_EQ(os::WaitForAny(events, 2, 0), 1);
    EXPECT_EQ(os::WaitForAny(events, 2, 0), os::kWaitAnyTimedOut) << "an auto-reset event is consumed";

    manual.Set();
    autoReset.Set();
    EXPECT_EQ(os::WaitForAny(events, 2, 0), 0) << "the lowest signalled index wins";
    EXPECT_EQ(os::WaitForAny(events, 2, 0), 0) << "a manual-reset event stays signalled";
    EXPECT_TRUE(autoReset.IsSignalled()) << "only the returned event is consumed";
    manual.Reset();
    EXPECT_EQ(os::WaitForAny(events, 2, 0), 1);

    EXPECT_EQ(os::WaitForAny(events, 0, 0), os::kWaitAnyFailed);
    os::Event* withNull[] = {&manual, nullptr};
    EXPECT_EQ(os::WaitForAny(withNull, 2, 0), os::kWaitAnyFailed);
}

TEST(WaitForAnyTest, TimesOutAfterTheLimit)
{
    os::Event quiet(false, false);
    os::Event* events[] = {&quiet};
    EXPECT_EQ(os::WaitForAny(events, 1, 20), os::kWaitAnyTimedOut);
}

// The driver's worker pattern: a thread sleeps on (quit, done) while another thread sets
// "done" many times and finally "quit". Every set either finds the waiter awake or wakes it;
// each auto-reset signal is consumed at most once, and the quit (manual reset) ends the loop.
TEST(WaitForAnyTest, SleepingWaiterIsWokenBySetOnAnotherThread)
{
    os::Event quit(true, false);
    os::Event done(false, false);
    os::Event acknowledged(false, false);
    std::atomic<int> wakeUps{0};

    std::thread worker([&] {
        os::Event* events[] = {&quit, &done};
        for (;;) {
            const int index = os::WaitForAny(events, 2, os::kInfinite);
            if (index != 1)
                break;
            wakeUps.fetch_add(1);
            acknowledged.Set();
        }
    });

    constexpr int kRounds = 2000;
    for (int i = 0; i < kRounds; ++i) {
        done.Set();
        // A generous limit only guards against a hang; the test asserts no timing.
        ASSERT_EQ(acknowledged.Wait(10000), os::WaitResult::Signaled) << "round " << i;
    }
    quit.Set();
    worker.join();
    EXPECT_EQ(wakeUps.load(), kRounds);
}

// Two waiters on the same manual-reset event are both released by one Set.
TEST(WaitForAnyTest, ManualResetReleasesEveryWaiter)
{
    os::Event gate(true, false);
    os::Event other(false, false);
    std::atomic<int> released{0};
    auto wait = [&] {
        os::Event* events[] = {&other, &gate};
        if (os::WaitForAny(events, 2, os::kInfinite) == 1)
            released.fetch_add(1);
    };
    std::thread a(wait), b(wait);
    gate.Set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

} // namespace
