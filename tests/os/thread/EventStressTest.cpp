// Stress of the event's sleep and wake-up paths: many rounds of setters and waiters on Wait and
// WaitForAny, auto- and manual-reset, looking for a wake-up that is lost. Every wait is bounded
// by a limit far above any scheduling delay, so a lost wake-up shows as a counted time-out rather
// than a hang; nothing about timing is asserted.
#include "os/Event.h"
#include "os/WaitForAny.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using os::Event;
using os::WaitResult;

constexpr uint32_t kHangLimitMs = 30000;

// Takes every token there is; the count taken.
int64_t Drain(std::atomic<int64_t>& tokens) {
    int64_t taken = 0;
    int64_t available = tokens.load(std::memory_order_acquire);
    while (available > 0) {
        if (tokens.compare_exchange_weak(available, available - 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
            ++taken;
            available = tokens.load(std::memory_order_acquire);
        }
    }
    return taken;
}

// Two threads hand one turn back and forth, each sleeping until the other sets its event: a
// Set that does not wake the sleeper stalls the pair. One pair waits with Wait, one with
// WaitForAny (beside an event nobody sets), both at once.
TEST(EventStressTest, AutoResetTurnsPassedBackAndForthAreNeverLost) {
    constexpr int kRounds = 50000;
    struct Pair {
        Event ping{false, false};
        Event pong{false, false};
        Event idle{false, false};
        std::atomic<int> timeouts{0};
    };
    Pair pairs[2];
    auto wait = [](Pair& pair, Event& event, bool any) {
        if (!any) {
            return event.Wait(kHangLimitMs) == WaitResult::Signaled;
        }
        Event* events[] = {&pair.idle, &event};
        return os::WaitForAny(events, 2, kHangLimitMs) == 1;
    };
    std::vector<std::thread> threads;
    for (int p = 0; p < 2; ++p) {
        Pair& pair = pairs[p];
        const bool any = p == 1;
        threads.emplace_back([&pair, any, wait] {
            for (int i = 0; i < kRounds; ++i) {
                pair.ping.Set();
                if (!wait(pair, pair.pong, any)) {
                    pair.timeouts.fetch_add(1);
                }
            }
        });
        threads.emplace_back([&pair, any, wait] {
            for (int i = 0; i < kRounds; ++i) {
                if (!wait(pair, pair.ping, any)) {
                    pair.timeouts.fetch_add(1);
                }
                pair.pong.Set();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (Pair& pair : pairs) {
        EXPECT_EQ(pair.timeouts.load(), 0);
        EXPECT_EQ(pair.ping.WaiterCount(), 0u);
        EXPECT_EQ(pair.pong.WaiterCount(), 0u);
    }
}

// Several setters add a token and set one auto-reset event; several waiters take every token
// there is and sleep when none is left. A Set after a token always wakes a waiter that then
// finds it, so no waiter may sleep to its limit while tokens wait, and every token is taken.
// Half the waiters sleep in WaitForAny on (stop, work), half in Wait.
TEST(EventStressTest, AutoResetTokensFromSeveralSettersAreAllTakenWithoutATimeOut) {
    constexpr int kSetters = 3;
    constexpr int kWaiters = 4;
    constexpr int kTokensEach = 50000;
    Event work(false, false);
    Event stop(true, false);
    std::atomic<int64_t> tokens{0};
    std::atomic<int64_t> taken{0};
    std::atomic<bool> finished{false};
    std::atomic<int> timeouts{0};

    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        const bool any = (w & 1) != 0;
        waiters.emplace_back([&, any] {
            Event* events[] = {&stop, &work};
            for (;;) {
                taken.fetch_add(Drain(tokens));
                if (finished.load(std::memory_order_acquire)) {
                    taken.fetch_add(Drain(tokens));
                    return;
                }
                const bool woken = any ? os::WaitForAny(events, 2, kHangLimitMs) >= 0
                                       : work.Wait(kHangLimitMs) == WaitResult::Signaled;
                if (!woken) {
                    timeouts.fetch_add(1);
                }
            }
        });
    }
    std::vector<std::thread> setters;
    for (int s = 0; s < kSetters; ++s) {
        setters.emplace_back([&] {
            for (int i = 0; i < kTokensEach; ++i) {
                tokens.fetch_add(1, std::memory_order_release);
                work.Set();
            }
        });
    }
    for (std::thread& setter : setters) {
        setter.join();
    }
    // The waiters in Wait end on work, which only one of them takes per Set: set it until all
    // are gone.
    finished.store(true, std::memory_order_release);
    stop.Set();
    std::atomic<int> left{kWaiters};
    std::thread closer([&] {
        while (left.load() > 0) {
            work.Set();
            std::this_thread::yield();
        }
    });
    for (std::thread& waiter : waiters) {
        waiter.join();
        left.fetch_sub(1);
    }
    closer.join();
    EXPECT_EQ(timeouts.load(), 0);
    EXPECT_EQ(taken.load(), int64_t(kSetters) * kTokensEach);
    EXPECT_EQ(tokens.load(), 0);
}

// Several setters each reset a manual-reset gate, advance a shared count and set the gate
// again; waiters sleep on the gate until the count has moved. Every advance is followed by its
// setter's Set, so a waiter that saw the old count is always released, also when another setter
// resets the gate right after a Set (a waiter asleep at a Set is released by it).
TEST(EventStressTest, ManualResetGateWithSeveralSettersReleasesEveryWaiter) {
    constexpr int kSetters = 3;
    constexpr int kWaiters = 4;
    constexpr int kAdvancesEach = 20000;
    constexpr int64_t kTarget = int64_t(kSetters) * kAdvancesEach;
    Event gate(true, false);
    Event idle(false, false);
    std::atomic<int64_t> count{0};
    std::atomic<int> timeouts{0};
    std::atomic<int64_t> wakeUps{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < kWaiters; ++w) {
        const bool any = (w & 1) != 0;
        threads.emplace_back([&, any] {
            Event* events[] = {&idle, &gate};
            for (;;) {
                const int64_t seen = count.load(std::memory_order_acquire);
                if (seen >= kTarget) {
                    return;
                }
                const bool woken = any ? os::WaitForAny(events, 2, kHangLimitMs) == 1
                                       : gate.Wait(kHangLimitMs) == WaitResult::Signaled;
                if (woken) {
                    wakeUps.fetch_add(1, std::memory_order_relaxed);
                } else if (count.load(std::memory_order_acquire) == seen) {
                    timeouts.fetch_add(1);
                }
                // A gate still set returns at once: wait for the count to move before the next
                // wait, as a waiter on a broadcast does.
                while (count.load(std::memory_order_acquire) == seen && gate.IsSignalled()) {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (int s = 0; s < kSetters; ++s) {
        threads.emplace_back([&] {
            for (int i = 0; i < kAdvancesEach; ++i) {
                gate.Reset();
                count.fetch_add(1, std::memory_order_release);
                gate.Set();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(timeouts.load(), 0);
    EXPECT_GT(wakeUps.load(), 0);
    EXPECT_TRUE(gate.IsSignalled()) << "every setter ends with a Set";
    EXPECT_EQ(gate.WaiterCount(), 0u);
}

}  // namespace
