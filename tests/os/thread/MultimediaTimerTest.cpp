#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "os/DebugOutput.h"
#include "os/MultimediaTimer.h"
#include "tests/os/thread/NullDeviceClock.h"

namespace {

struct Counter
{
    std::atomic<int> calls{0};
    std::atomic<bool> killedInside{true};
    uint32_t id = 0;
};

void Count(uint32_t, void* user)
{
    static_cast<Counter*>(user)->calls.fetch_add(1);
}

TEST(MultimediaTimerTest, FiresOnTheStepsOfItsClockWithoutBursts)
{
    testsupport::SteppedAudioClock clock;
    Counter counter;
    const uint32_t id = os::TimeSetEvent(5, &Count, &counter, &clock);
    ASSERT_NE(id, 0u);
    clock.WaitUntilParked();
    EXPECT_EQ(counter.calls.load(), 0);
    for (int step = 1; step <= 4; ++step) {
        clock.Advance(5000000);
        clock.WaitUntilParked();
        EXPECT_EQ(counter.calls.load(), step);
    }
    // Far behind: one call, then the timer counts its periods from now on.
    clock.Advance(100000000);
    clock.WaitUntilParked();
    EXPECT_EQ(counter.calls.load(), 5);
    clock.Advance(5000000);
    clock.WaitUntilParked();
    EXPECT_EQ(counter.calls.load(), 6);
    EXPECT_TRUE(os::TimeKillEvent(id));
    EXPECT_FALSE(os::TimeKillEvent(id));
}

TEST(MultimediaTimerTest, KillJoinsAndAShortPeriodIsOneMillisecond)
{
    Counter counter;
    const uint32_t id = os::TimeSetEvent(0, &Count, &counter);
    ASSERT_NE(id, 0u);
    while (counter.calls.load() < 5)
        std::this_thread::yield();
    ASSERT_TRUE(os::TimeKillEvent(id));
    const int after = counter.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.calls.load(), after);
}

void KillSelf(uint32_t id, void* user)
{
    auto* counter = static_cast<Counter*>(user);
    if (counter->calls.fetch_add(1) == 0)
        counter->killedInside.store(os::TimeKillEvent(id));
}

void Collect(const char* text, void* context)
{
    *static_cast<std::string*>(context) += text;
}

TEST(MultimediaTimerTest, KillFromItsOwnCallbackIsRefused)
{
    std::string debug;
    os::SetDebugOutputSink(&Collect, &debug);
    Counter counter;
    const uint32_t id = os::TimeSetEvent(1, &KillSelf, &counter);
    while (counter.calls.load() < 2)
        std::this_thread::yield();
    EXPECT_FALSE(counter.killedInside.load());
    EXPECT_TRUE(os::TimeKillEvent(id));
    os::SetDebugOutputSink(nullptr, nullptr);
    EXPECT_NE(debug.find("own callback"), std::string::npos);
}

} // namespace
