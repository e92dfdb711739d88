#include "AfwTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace VT::AFW;

namespace {

// A target that logs its ticks under a name and may run an action inside the tick.
class TickTarget : public EventTarget
{
public:
    TickTarget(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    bool HandleEvent(int32_t code, void* data) override
    {
        if (code != kEventPeriodic)
            return false;
        const auto* info = static_cast<const TickInfo*>(data);
        lastHandler = info->handler;
        lastInterval = info->interval;
        m_log.push_back(m_name);
        if (onTick)
            onTick();
        m_log.push_back(m_name + " end");
        return true;
    }

    std::function<void()> onTick;
    PeriodicHandler* lastHandler = nullptr;
    int32_t lastInterval = 0;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

// An attached loop on the GUI thread of the test, ticked by pumping with a stepped clock.
class EventLoopTest : public testing::Test
{
protected:
    EventLoopTest()
    {
        app.Start();
        loop = new EventLoop();
        app.AttachEventLoop(loop, nullptr);
    }

    // Runs n ticks of 40 ms and returns the log of those ticks.
    std::vector<std::string> Ticks(int n)
    {
        log.clear();
        for (int i = 0; i < n; ++i)
            gui.Advance(40);
        return log;
    }

    GuiThreadScope gui;
    RecordingApplication app;
    EventLoop* loop = nullptr;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

} // namespace

TEST_F(EventLoopTest, EqualPrioritiesRunInOrderOfAdding)
{
    TickTarget a(log, "a"), b(log, "b"), c(log, "c");
    RegisterPeriodicHandler(&a, 0, 10);
    RegisterPeriodicHandler(&b, 0, -10);
    RegisterPeriodicHandler(&c, 0, 10);
    EXPECT_EQ(Ticks(1), (Log{"a", "a end", "c", "c end", "b", "b end"}));
    EXPECT_EQ(Ticks(1), (Log{"a", "a end", "c", "c end", "b", "b end"}));
}

TEST_F(EventLoopTest, TimerRunsExactlyWhileHandlersExist)
{
    TickTarget a(log, "a"), b(log, "b");
    EXPECT_FALSE(loop->GetLoopTimer().IsRunning());
    PeriodicHandler* ha = RegisterPeriodicHandler(&a, 0, 0);
    const uint32_t id = loop->GetLoopTimer().GetTimerId();
    EXPECT_NE(id, 0u);
    PeriodicHandler* hb = RegisterPeriodicHandler(&b, 0, 0);
    EXPECT_EQ(loop->GetLoopTimer().GetTimerId(), id);
    EXPECT_EQ(os::ThreadTimerCount(), 1);

    UnregisterPeriodicHandler(&b, ha); // not b's: nothing
    EXPECT_EQ(Ticks(1), (Log{"a", "a end", "b", "b end"}));
    UnregisterPeriodicHandler(&a, ha);
    EXPECT_TRUE(loop->GetLoopTimer().IsRunning());
    UnregisterPeriodicHandler(&b, hb);
    EXPECT_FALSE(loop->GetLoopTimer().IsRunning());
    EXPECT_EQ(os::ThreadTimerCount(), 0);
    EXPECT_EQ(Ticks(3), Log{});
}

TEST_F(EventLoopTest, RemovingOwnHandlerInsideItsTickEndsAfterTheEvent)
{
    TickTarget a(log, "a");
    PeriodicHandler* handler = RegisterPeriodicHandler(&a, 0, 0);
    a.onTick = [&] {
        UnregisterPeriodicHandler(&a, handler);
        log.push_back(loop->HasPeriodicHandler(handler) ? "still listed" : "gone");
    };
    EXPECT_EQ(Ticks(1), (Log{"a", "still listed", "a end"}));
    EXPECT_EQ(loop->FirstPeriodicHandler(), nullptr);
    EXPECT_FALSE(loop->GetLoopTimer().IsRunning());
    EXPECT_EQ(Ticks(2), Log{});
}

TEST_F(EventLoopTest, RemovingTheNextHandlerInsideATickSkipsIt)
{
    TickTarget a(log, "a"), b(log, "b"), c(log, "c");
    RegisterPeriodicHandler(&a, 0, 5);
    PeriodicHandler* hb = RegisterPeriodicHandler(&b, 0, 0);
    RegisterPeriodicHandler(&c, 0, -5);
    a.onTick = [&] { UnregisterPeriodicHandler(&b, hb); };
    EXPECT_EQ(Ticks(1), (Log{"a", "a end", "c", "c end"}));
    a.onTick = nullptr;
    EXPECT_EQ(Ticks(1), (Log{"a", "a end", "c", "c end"}));
}

TEST_F(EventLoopTest, HandlerAddedInsideATickRunsNowOnlyWhenBehind)
{
    TickTarget a(log, "a"), later(log, "later"), earlier(log, "earlier");
    RegisterPeriodicHandler(&a, 0, 0);
    a.onTick = [&] {
        RegisterPeriodicHandler(&later, 0, 0);   // equal priority: after a, runs in this tick
        RegisterPeriodicHandler(&earlier, 0, 1); // higher: before a, first in the next tick
        a.onTick = nullptr;
    };
    EXPECT_EQ(Ticks(1), (Log{"a", "a end", "later", "later end"}));
    EXPECT_EQ(Ticks(1), (Log{"earlier", "earlier end", "a", "a end", "later", "later end"}));
}

TEST_F(EventLoopTest, IntervalsFireOnTheTicksThatMeetThem)
{
    struct Case
    {
        int32_t interval;
        const char* firings; // one character per 40 ms tick, x = fired
    };
    const Case cases[] = {
        {0, "xxxxxx"}, {40, "xxxxxx"}, {20, "xxxxxx"}, {100, "..x..x"},
        {60, ".x.x.x"}, {80, ".x.x.x"}, {50, "......"}, {19, "......"},
    };
    for (const Case& c : cases) {
        TickTarget target(log, "t");
        PeriodicHandler* handler = RegisterPeriodicHandler(&target, c.interval, 0);
        std::string firings;
        for (int i = 0; i < 6; ++i)
            firings += Ticks(1).empty() ? '.' : 'x';
        EXPECT_EQ(firings, c.firings) << "interval " << c.interval;
        if (c.interval != 50 && c.interval != 19) {
            EXPECT_EQ(target.lastHandler, handler);
            EXPECT_EQ(target.lastInterval, c.interval == 0 ? 40 : c.interval);
        }
        UnregisterPeriodicHandler(&target, handler);
    }
}

TEST_F(EventLoopTest, LatePumpDeliversOneTick)
{
    TickTarget a(log, "a");
    RegisterPeriodicHandler(&a, 0, 0);
    log.clear();
    EXPECT_EQ(gui.Advance(39), 0);
    EXPECT_EQ(gui.Advance(1000), 1);
    EXPECT_EQ(log, (Log{"a", "a end"}));
    // The next tick falls due a full period after that dispatch.
    EXPECT_EQ(gui.Advance(39), 0);
    EXPECT_EQ(gui.Advance(1), 1);
}

TEST_F(EventLoopTest, QuitCommandAsksFirstAndAnHandlerMayVeto)
{
    class VetoLoop : public EventLoop
    {
    public:
        bool HandleEvent(int32_t code, void* data) override
        {
            if (code == kEventQuitQuery) {
                ++queries;
                if (veto)
                    *static_cast<uint8_t*>(data) = 0;
                return true;
            }
            return EventLoop::HandleEvent(code, data);
        }
        bool veto = true;
        int queries = 0;
    };
    VetoLoop vetoing;
    int32_t command = kCommandQuit;
    EXPECT_TRUE(vetoing.SendEvent(kEventCommand, &command));
    EXPECT_EQ(vetoing.queries, 1);
    EXPECT_FALSE(vetoing.IsQuitRequested());
    vetoing.veto = false;
    EXPECT_TRUE(vetoing.SendEvent(kEventCommand, &command));
    EXPECT_TRUE(vetoing.IsQuitRequested());

    int32_t other = 30003;
    EXPECT_FALSE(loop->SendEvent(kEventCommand, &other));
    EXPECT_FALSE(loop->SendEvent(1201, &command));
    EXPECT_FALSE(loop->IsQuitRequested());
    EXPECT_TRUE(loop->SendEvent(kEventCommand, &command));
    EXPECT_TRUE(loop->IsQuitRequested());
}

TEST_F(EventLoopTest, DeletedLoopLeavesOldRegistrationsHarmless)
{
    TickTarget a(log, "a");
    PeriodicHandler* handler = RegisterPeriodicHandler(&a, 0, 0);
    ASSERT_NE(handler, nullptr);
    app.DeleteEventLoop();
    EXPECT_EQ(os::ThreadTimerCount(), 0); // Exit stopped the timer
    EXPECT_EQ(RegisterPeriodicHandler(&a, 0, 0), nullptr);
    UnregisterPeriodicHandler(&a, handler); // the handler is freed: must not be touched
    loop = new EventLoop();
    app.AttachEventLoop(loop, nullptr);
    UnregisterPeriodicHandler(&a, handler);
    EXPECT_EQ(loop->FirstPeriodicHandler(), nullptr);
}

TEST_F(EventLoopTest, TimerOfAnotherIdIsIgnored)
{
    TickTarget a(log, "a");
    RegisterPeriodicHandler(&a, 0, 0);
    log.clear();
    LoopTimer::TimerProc(loop->GetLoopTimer().GetTimerId() + 1, 0);
    EXPECT_TRUE(log.empty());
    LoopTimer::TimerProc(loop->GetLoopTimer().GetTimerId(), 0);
    EXPECT_EQ(log, (Log{"a", "a end"}));
}

TEST(MessagePumpTest, PumpAnswersOnlyOnTheGuiThread)
{
    EXPECT_EQ(OsPumpMessages(0), -1); // no GUI thread yet
    GuiThreadScope gui;
    EXPECT_EQ(OsPumpMessages(0), 0);
    std::atomic<int32_t> other{0};
    std::atomic<uint32_t> timer{1};
    std::atomic<bool> becameGui{true};
    std::thread([&] {
        other = OsPumpMessages(0);
        timer = os::SetThreadTimer(40, [](uint32_t, uint64_t) {});
        becameGui = os::SetGuiThread();
    }).join();
    EXPECT_EQ(other.load(), -1);
    EXPECT_EQ(timer.load(), 0u);
    EXPECT_FALSE(becameGui.load());
}

TEST(MessagePumpTest, PostedMessagesAndTimersAreCounted)
{
    GuiThreadScope gui;
    static std::vector<int> seen;
    seen.clear();
    std::thread([] {
        static int one = 1, two = 2;
        os::PostGuiMessage([](void* p) { seen.push_back(*static_cast<int*>(p)); }, &one);
        os::PostGuiMessage([](void* p) { seen.push_back(*static_cast<int*>(p)); }, &two);
    }).join();
    static int fired = 0;
    fired = 0;
    const uint32_t a = os::SetThreadTimer(10, [](uint32_t, uint64_t) { ++fired; });
    const uint32_t b = os::SetThreadTimer(30, [](uint32_t id, uint64_t) {
        ++fired;
        os::KillThreadTimer(id); // a timer may kill itself in its callback
    });
    EXPECT_NE(a, b);
    EXPECT_EQ(gui.Advance(5), 2); // the two messages, no timer yet
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(gui.Advance(100), 2); // both timers, one tick each
    EXPECT_EQ(os::ThreadTimerCount(), 1);
    EXPECT_EQ(gui.Advance(10), 1);
    EXPECT_TRUE(os::KillThreadTimer(a));
    EXPECT_FALSE(os::KillThreadTimer(a));
    EXPECT_EQ(fired, 3);
}

TEST(MessagePumpTest, WaitEndsWhenAMessageIsPosted)
{
    GuiThreadScope gui;
    os::SetTimerClock(nullptr); // real time for the wait
    static std::atomic<bool> ran{false};
    ran = false;
    std::thread poster([] { os::PostGuiMessage([](void*) { ran = true; }, nullptr); });
    int32_t dispatched = 0;
    // Waits up to the limit; the posted message ends the wait (the loop covers a post that lands
    // after a pump found nothing).
    for (int i = 0; i < 3 && dispatched == 0; ++i)
        dispatched = OsPumpMessages(10000);
    poster.join();
    EXPECT_EQ(dispatched, 1);
    EXPECT_TRUE(ran);
}
