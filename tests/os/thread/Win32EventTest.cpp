#include "platform/pxl/Win32Event.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using VT::PXL::Win32Event;

TEST(Win32EventTest, CreateKeepsAnExistingEvent) {
    Win32Event event;
    EXPECT_FALSE(event.WaitFor(0));  // no event: never signalled
    EXPECT_EQ(event.Wait(), os::WaitResult::Failed);
    event.Set();
    event.Reset();

    event.Create(false, true);
    os::Event* handle = event.handle;
    event.Create(true, false);  // only the stored flag changes
    EXPECT_EQ(event.handle, handle);
    EXPECT_TRUE(event.manualReset);
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_FALSE(event.WaitFor(0));  // still the auto-reset event

    event.Close();
    EXPECT_EQ(event.handle, nullptr);
    event.Close();
}

TEST(Win32EventTest, WaitForTimesOutAndSeesSets) {
    Win32Event event;
    event.Create(true, false);
    EXPECT_FALSE(event.WaitFor(10));
    event.Set();
    EXPECT_TRUE(event.WaitFor(10));
    EXPECT_EQ(event.Wait(), os::WaitResult::Signaled);
    event.Reset();
    EXPECT_FALSE(event.WaitFor(0));
}

// Two threads hand a plain counter back and forth through two auto-reset
// events, as the engine's edit lock and the streaming wake-up do; the sanitizer
// builds check that every hand-over orders the memory.
TEST(Win32EventTest, TwoThreadPingPong) {
    constexpr int kRounds = 100000;
    Win32Event ping;
    Win32Event pong;
    ping.Create(false, false);
    pong.Create(false, false);
    int counter = 0;

    std::thread partner([&] {
        for (int i = 0; i < kRounds; ++i) {
            ping.Wait();
            ++counter;
            pong.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ++counter;
        ping.Set();
        pong.Wait();
    }
    partner.join();
    EXPECT_EQ(counter, 2 * kRounds);
    EXPECT_FALSE(ping.WaitFor(0));
    EXPECT_FALSE(pong.WaitFor(0));
}

}  // namespace
