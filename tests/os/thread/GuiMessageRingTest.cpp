#include "os/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_delivered{0};

void CountDelivery(void*)
{
    g_delivered.fetch_add(1, std::memory_order_relaxed);
}

// The GUI thread's message ring is freed when the GUI thread ends and made again when it starts.
// Posters on other threads keep posting all the while: none may push into a freed ring (the
// sanitizer builds see a use after free), and every message the pump took ran once.
TEST(GuiMessageRingTest, PostersRaceTheGuiThreadEndingAndStartingAgain)
{
    ASSERT_FALSE(os::IsGuiThread());
    g_delivered = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed))
                if (os::PostGuiMessage(CountDelivery, nullptr))
                    accepted.fetch_add(1, std::memory_order_relaxed);
        });
    }

    int pumped = 0;
    for (int round = 0; round < 300; ++round) {
        ASSERT_TRUE(os::SetGuiThread());
        const int32_t n = OsPumpMessages(0);
        ASSERT_GE(n, 0);
        pumped += n;
        os::ClearGuiThread();
        EXPECT_EQ(OsPumpMessages(0), -1);
    }
    stop = true;
    for (std::thread& poster : posters)
        poster.join();

    EXPECT_FALSE(os::PostGuiMessage(CountDelivery, nullptr)); // no GUI thread, no ring
    EXPECT_EQ(g_delivered.load(), pumped);
    // Messages still queued when a GUI thread ended were dropped with its ring, never delivered.
    EXPECT_LE(pumped, accepted.load());
}

} // namespace
