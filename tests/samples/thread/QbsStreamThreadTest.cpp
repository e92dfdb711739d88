#include "samples/StreamingClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/Futex.h"
#include "os/audio/AudioDevices.h"
#include "settings/Preferences.h"

namespace {

using namespace std::chrono_literals;

// An engine as the thread sees it: pending while `pending` is set; a pass clears it and counts.
class FakeEngine : public StreamThreadClient
{
public:
    bool HasSegmentRequests() const override
    {
        if (holdNextLook.exchange(false, std::memory_order_acq_rel)) {
            // The engine's voices end while the thread looks at it: nothing left to serve.
            pending.store(false, std::memory_order_release);
            heldInLook.store(true, std::memory_order_release);
            while (!releaseLook.load(std::memory_order_acquire))
                std::this_thread::yield();
        }
        return pending.load(std::memory_order_acquire);
    }
    void ServeSegmentRequests() override
    {
        passes.fetch_add(1, std::memory_order_relaxed);
        if (inBlock.load(std::memory_order_acquire))
            passesInBlock.fetch_add(1, std::memory_order_relaxed);
        while (hang.load(std::memory_order_acquire))
            std::this_thread::sleep_for(1ms);
        if (again.load(std::memory_order_relaxed) > 0)
            again.fetch_sub(1, std::memory_order_relaxed);
        else
            pending.store(false, std::memory_order_release);
    }

    mutable std::atomic<bool> pending{false};
    std::atomic<bool> hang{false};
    // Armed, the next look holds its caller inside it until `releaseLook`, then finds nothing.
    mutable std::atomic<bool> holdNextLook{false};
    mutable std::atomic<bool> heldInLook{false};
    std::atomic<bool> releaseLook{false};
    std::atomic<int> again{0};  // passes that leave the request pending
    std::atomic<int> passes{0};
    // Set while a block of the engine renders (ServeBeforeBlock's tests).
    std::atomic<bool> inBlock{false};
    std::atomic<int> passesInBlock{0};
};

class StreamingOn
{
public:
    StreamingOn() : saved_(enableQBS.exchange(true)) {}
    ~StreamingOn() { enableQBS = saved_; }

private:
    bool saved_;
};

template <typename F>
class ScopeExit
{
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

bool WaitUntil(const std::atomic<bool>& flag, bool value)
{
    for (int i = 0; i < 30000; ++i) {
        if (flag.load(std::memory_order_acquire) == value)
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// A device thread's blocks on the render clock: each waits for the requests of the blocks
// before it, counts itself in `unserved` if it finds them pending, then its voices ask for
// segments (some that take more than one pass) and keep rendering a while after their ask.
// The last wait ends the render.
void RenderBlocks(QbsStreamThread& thread, FakeEngine& engine, int seed, int blocks, std::atomic<int>& unserved)
{
    for (int block = 0; block <= blocks; ++block) {
        thread.ServeBeforeBlock(engine);
        if (engine.pending.load(std::memory_order_acquire))
            unserved.fetch_add(1, std::memory_order_relaxed);
        if (block == blocks)
            break;
        engine.inBlock.store(true, std::memory_order_release);
        engine.again.store((block + seed) % 3, std::memory_order_relaxed);
        engine.pending.store(true, std::memory_order_release);
        thread.Signal();
        std::this_thread::sleep_for(std::chrono::microseconds(200 + 150 * ((block + seed) % 4)));
        engine.inBlock.store(false, std::memory_order_release);
    }
}

TEST(QbsStreamThread, NotStartedThreadDoesNothingAndSwitchedOffStreamingKeepsItFromStarting)
{
    QbsStreamThread thread;
    FakeEngine engine;
    EXPECT_FALSE(thread.Pause(10));
    EXPECT_FALSE(thread.Continue(10));
    thread.Resume();
    thread.Signal();
    thread.AddClient(&engine);
    EXPECT_TRUE(thread.Stop());

    const bool saved = enableQBS.exchange(false);
    EXPECT_FALSE(thread.Start());
    EXPECT_FALSE(thread.IsStarted());
    enableQBS = saved;
}

TEST(QbsStreamThread, SweepsServeOnlyPendingEnginesAndRepeatWhileTheyWork)
{
    StreamingOn on;
    QbsStreamThread thread;
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start()) << "once";
    FakeEngine busy;
    FakeEngine quiet;
    thread.AddClient(&busy);
    thread.AddClient(&quiet);
    thread.AddClient(&busy);

    // Three passes leave the request pending: a sweep that worked is followed by another without
    // a further signal.
    busy.again = 3;
    busy.pending = true;
    thread.Signal();
    EXPECT_TRUE(WaitUntil(busy.pending, false));
    thread.Resume();
    EXPECT_EQ(busy.passes.load(), 4) << "the engine was added once";
    EXPECT_EQ(quiet.passes.load(), 0);

    // Pause and continue: a paused thread serves nothing; a pause already answered is immediate.
    EXPECT_FALSE(thread.Pause(0));
    quiet.pending = true;
    thread.Signal();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(quiet.passes.load(), 0);
    EXPECT_FALSE(thread.Continue(0));
    EXPECT_TRUE(WaitUntil(quiet.pending, false));

    // Removed engines, and an engine that was never added, leave the others served.
    thread.RemoveClient(&quiet);
    thread.RemoveClient(&quiet);
    busy.pending = true;
    quiet.pending = true;
    thread.Signal();
    EXPECT_TRUE(WaitUntil(busy.pending, false));
    thread.Resume();
    EXPECT_EQ(quiet.passes.load(), 1);
    EXPECT_TRUE(quiet.pending.load());

    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_FALSE(thread.IsRunning());
    // A stopped thread starts again and serves its list.
    ASSERT_TRUE(thread.Start());
    thread.Signal();
    EXPECT_TRUE(WaitUntil(busy.pending, false));
    EXPECT_TRUE(thread.Stop());
}

// On the render clock a block waits before it renders until the thread has served every request
// the blocks before it raised, and no pass runs while a block renders, whatever wakes the thread.
// Off the clock a block never waits, and the thread serves on its own.
TEST(QbsStreamThread, OnTheRenderClockABlockWaitsForAWholeServeAndNoPassRunsDuringIt)
{
    StreamingOn on;
    os::audio::SetRenderClock(true);
    QbsStreamThread thread;
    ASSERT_TRUE(thread.Start());
    FakeEngine engine;
    thread.AddClient(&engine);
    for (int block = 0; block < 100; ++block) {
        thread.ServeBeforeBlock(engine);
        ASSERT_FALSE(engine.pending.load()) << "block " << block;
        engine.inBlock = true;
        // The block's voices ask for segments, some that take more than one pass.
        engine.again = block % 3;
        engine.pending = true;
        thread.Signal();
        std::this_thread::sleep_for(1ms); // room for a pass that must not come
        engine.inBlock = false;
    }
    thread.ServeBeforeBlock(engine);
    EXPECT_FALSE(engine.pending.load());
    EXPECT_EQ(engine.passesInBlock.load(), 0);
    EXPECT_EQ(engine.passes.load(), 100 + 99); // one pass per block, and its repeats

    os::audio::SetRenderClock(false);
    engine.again = 1000000;
    engine.pending = true;
    thread.ServeBeforeBlock(engine); // returns at once
    EXPECT_TRUE(engine.pending.load());
    engine.again = 0;
    thread.Signal();
    EXPECT_TRUE(WaitUntil(engine.pending, false));
    EXPECT_TRUE(thread.Stop());
}

// Two engines on the render clock, each rendering on a device thread of its own, share the one
// stream thread: one engine's ask serves only engines that wait between two blocks, never one
// whose block renders, every block starts with the requests of the blocks before it served, and
// an answer wakes every device thread it answers.
TEST(QbsStreamThread, OnTheRenderClockOneEnginesAskNeverServesAnotherEngineInItsBlock)
{
    StreamingOn on;
    os::audio::SetRenderClock(true);
    QbsStreamThread thread;
    ASSERT_TRUE(thread.Start());
    FakeEngine engines[2];
    for (FakeEngine& engine : engines)
        thread.AddClient(&engine);
    std::atomic<int> unserved{0};
    auto device = [&](FakeEngine& engine, int seed) { RenderBlocks(thread, engine, seed, 200, unserved); };
    std::thread first(device, std::ref(engines[0]), 0);
    std::thread second(device, std::ref(engines[1]), 1);
    first.join();
    second.join();
    EXPECT_EQ(unserved.load(), 0) << "a block started with requests of the blocks before it unserved";
    EXPECT_EQ(thread.UntoldAnswers(), 0u) << "an answer woke one device thread and left the other waiting";
    for (FakeEngine& engine : engines) {
        EXPECT_FALSE(engine.pending.load());
        EXPECT_EQ(engine.passesInBlock.load(), 0) << "a pass ran while the engine's block rendered";
    }
    EXPECT_TRUE(thread.Stop());
    os::audio::SetRenderClock(false);
}

// A pause (a client added or removed, an engine's edit) can cut a sweep short before it reaches
// every engine that waits between two blocks. Such a sweep answers no ask, even one that found
// no work before the cut: the blocks behind the cut wait until a whole sweep after the pause
// has served them. The list is given as a layout: H waits for its block and holds the sweep in
// its look until the pause is asked, W waits with requests, R renders a block (never served).
TEST(QbsStreamThread, OnTheRenderClockASweepCutShortByAPauseAnswersNoAsk)
{
    enum class AfterPause { Continue, AddClient, RemoveClient, Resume };
    struct Case
    {
        const char* layout;
        AfterPause after;
    };
    const Case cases[] = {
        {"HW", AfterPause::Continue},
        {"HRWW", AfterPause::AddClient},
        {"RHW", AfterPause::RemoveClient},
        {"HWRW", AfterPause::Resume},
    };
    StreamingOn on;
    os::audio::SetRenderClock(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const std::string layout = c.layout;
        QbsStreamThread thread;
        ASSERT_TRUE(thread.Start());
        std::vector<std::unique_ptr<FakeEngine>> engines;
        FakeEngine* held = nullptr;
        FakeEngine* rendering = nullptr;
        for (char kind : layout) {
            engines.push_back(std::make_unique<FakeEngine>());
            FakeEngine& engine = *engines.back();
            engine.pending = true;
            if (kind == 'H')
                held = &engine;
            if (kind == 'R') {
                rendering = &engine;
                engine.inBlock = true;
            }
            thread.AddClient(&engine);
        }
        FakeEngine added;
        added.pending = true;
        added.inBlock = true;

        // The asks gather while the thread is paused, so that the first sweep after it counts
        // them all.
        ASSERT_FALSE(thread.Pause(0));
        const uint32_t asksBefore = thread.ServeAsks();
        std::atomic<int> unserved{0};
        std::vector<std::thread> devices;
        // A failed assertion leaves no thread behind: the stop ends every wait for an answer.
        const ScopeExit joinDevices([&] {
            held->releaseLook = true;
            thread.Stop();
            for (std::thread& device : devices)
                device.join();
        });
        for (size_t i = 0; i < layout.size(); ++i) {
            if (layout[i] == 'R')
                continue;
            devices.emplace_back([&, i] {
                FakeEngine& engine = *engines[i];
                thread.ServeBeforeBlock(engine);
                if (engine.pending.load(std::memory_order_acquire))
                    unserved.fetch_add(1, std::memory_order_relaxed);
            });
        }
        for (int i = 0; i < 30000 && thread.ServeAsks() - asksBefore < devices.size(); ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(thread.ServeAsks() - asksBefore, devices.size());

        held->holdNextLook = true;
        ASSERT_FALSE(thread.Continue(0));
        ASSERT_TRUE(WaitUntil(held->heldInLook, true));
        EXPECT_TRUE(thread.Pause(1)) << "the thread paused inside a look";
        held->releaseLook = true;
        ASSERT_FALSE(thread.Pause(0));
        EXPECT_LT(int32_t(thread.ServeAnswers() - thread.ServeAsks()), 0)
            << "a sweep cut short answered the asks of blocks it never reached";
        for (size_t i = 0; i < layout.size(); ++i) {
            if (layout[i] == 'W') {
                EXPECT_TRUE(engines[i]->pending.load()) << "engine " << i << " served behind the cut";
                EXPECT_EQ(engines[i]->passes.load(), 0) << "engine " << i;
            }
        }

        switch (c.after) {
        case AfterPause::Continue:
            ASSERT_FALSE(thread.Continue(0));
            break;
        case AfterPause::AddClient:
            thread.AddClient(&added);
            break;
        case AfterPause::RemoveClient:
            thread.RemoveClient(rendering);
            break;
        case AfterPause::Resume:
            thread.Resume();
            break;
        }
        for (std::thread& device : devices)
            device.join();
        devices.clear();
        EXPECT_EQ(unserved.load(), 0) << "a block started with its requests unserved";
        EXPECT_EQ(int32_t(thread.ServeAnswers() - thread.ServeAsks()), 0);
        EXPECT_EQ(thread.UntoldAsks(), 0u) << "the pause took the wake of the asks it held back";
        for (size_t i = 0; i < layout.size(); ++i) {
            if (layout[i] == 'W') {
                EXPECT_EQ(engines[i]->passes.load(), 1) << "engine " << i;
            }
            EXPECT_EQ(engines[i]->passesInBlock.load(), 0) << "engine " << i;
        }
        EXPECT_EQ(added.passes.load(), 0);
        EXPECT_TRUE(thread.Stop());
    }
    os::audio::SetRenderClock(false);
}

// The road of a render that other engines join and leave: two device threads render their
// engines' blocks on the render clock while the GUI thread adds and removes clients (engines
// rendering a block of their own, never served), edits an engine (a resume) and starts a third
// device thread with an engine that joins before its first block and leaves after its last.
// No block starts with the requests of the blocks before it unserved, and no pass runs while a
// block of its engine renders.
TEST(QbsStreamThread, OnTheRenderClockClientsComeAndGoWhileDeviceThreadsWait)
{
    StreamingOn on;
    os::audio::SetRenderClock(true);
    QbsStreamThread thread;
    ASSERT_TRUE(thread.Start());
    FakeEngine others[3];
    for (FakeEngine& other : others) {
        other.pending = true;
        other.inBlock = true;
        thread.AddClient(&other);
    }
    FakeEngine steady[2];
    FakeEngine joining;
    for (FakeEngine& engine : steady)
        thread.AddClient(&engine);

    std::atomic<int> unserved{0};
    std::atomic<int> steadyLeft{2};
    auto steadyDevice = [&](int index) {
        RenderBlocks(thread, steady[index], index, 300, unserved);
        steadyLeft.fetch_sub(1, std::memory_order_release);
    };
    std::thread first(steadyDevice, 0);
    std::thread second(steadyDevice, 1);

    int joins = 0;
    for (int round = 0; steadyLeft.load(std::memory_order_acquire) > 0; ++round) {
        thread.RemoveClient(&others[round % 3]);
        if (round % 4 == 0)
            thread.Resume();
        if (round % 8 == 0) {
            thread.AddClient(&joining);
            std::thread third([&, round] { RenderBlocks(thread, joining, round, 10, unserved); });
            thread.AddClient(&others[round % 3]);
            third.join();
            thread.RemoveClient(&joining);
            ++joins;
        } else {
            thread.AddClient(&others[round % 3]);
        }
    }
    first.join();
    second.join();

    EXPECT_GT(joins, 0);
    EXPECT_EQ(unserved.load(), 0) << "a block started with requests of the blocks before it unserved";
    EXPECT_EQ(thread.UntoldAsks(), 0u) << "a pause took the wake of an ask made during it";
    for (FakeEngine& engine : steady)
        EXPECT_EQ(engine.passesInBlock.load(), 0) << "a pass ran while the engine's block rendered";
    EXPECT_EQ(joining.passesInBlock.load(), 0);
    for (FakeEngine& other : others)
        EXPECT_EQ(other.passes.load(), 0) << "an engine rendering a block was served";
    EXPECT_TRUE(thread.Stop());
    os::audio::SetRenderClock(false);
}

// The untold counts judge a timed-out wait by the newest wake that had gone out: only a wake
// for an unanswered ask that went out before the wait's deadline was slept through. A wake that
// goes out as the slice runs out (the waker held up between answering and waking, or a slow
// answer landing just after the time-out) is late, not lost.
TEST(QbsStreamThread, OnlyAWakeThatWentOutBeforeTheWaitsDeadlineIsUntold)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> noted;
        uint32_t answered;
        std::chrono::milliseconds deadlineAfterNotes;
        bool untold;
    };
    const Case cases[] = {
        {"a wake for the ask went out well before the deadline", {8}, 7, 10s, true},
        {"the ask was answered meanwhile", {8}, 8, 10s, false},
        {"no wake went out", {}, 7, 10s, false},
        {"the wake went out as the slice ran out", {8}, 7, 0ms, false},
        {"the wake went out after the slice had ended", {8}, 7, -5ms, false},
        {"an older ask's wake noted later keeps the newer", {9, 8}, 8, 10s, true},
        {"ask numbers wrap", {0xFFFFFFFFu, 1}, 0xFFFFFFFEu, 10s, true},
        {"ask numbers wrap, answered past the wrap", {0xFFFFFFFFu, 1}, 1, 10s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QbsStreamThread::WakeRecord record;
        for (uint32_t ask : c.noted)
            record.Note(ask);
        const int64_t deadline = os::MonotonicNanoseconds() + std::chrono::nanoseconds(c.deadlineAfterNotes).count();
        EXPECT_EQ(record.WentOutAfterBefore(c.answered, deadline), c.untold);
    }
}

// The untold count sees an answer that leaves a waiting block asleep: when an answer wakes one
// waiter, of two device threads waiting for the same answer the other sleeps out its slice
// although the answer's wake went out before its deadline (the record of that wake is what
// tells such a wait from one whose answer came late). A few rounds, as the answer may land in
// the last millisecond of the sleeper's slice, where it counts as late.
TEST(QbsStreamThread, AnAnswerThatLeavesAWaitingBlockAsleepIsUntold)
{
    StreamingOn on;
    os::audio::SetRenderClock(true);
    QbsStreamThread thread;
    ASSERT_TRUE(thread.Start());
    thread.SetAnswerWakeCount(1);
    FakeEngine engines[2];
    for (FakeEngine& engine : engines)
        thread.AddClient(&engine);
    for (int round = 0; round < 20 && thread.UntoldAnswers() == 0; ++round) {
        // Both ask while the thread is paused, so that one answer serves both.
        ASSERT_FALSE(thread.Pause(0));
        const uint32_t asksBefore = thread.ServeAsks();
        std::vector<std::thread> devices;
        for (FakeEngine& engine : engines) {
            engine.pending = true;
            devices.emplace_back([&thread, &engine] { thread.ServeBeforeBlock(engine); });
        }
        for (int i = 0; i < 30000 && thread.ServeAsks() - asksBefore < 2; ++i)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(10ms); // both asleep on the answer
        EXPECT_FALSE(thread.Continue(0));
        for (std::thread& device : devices)
            device.join();
        for (FakeEngine& engine : engines)
            EXPECT_FALSE(engine.pending.load()) << "round " << round;
    }
    EXPECT_GT(thread.UntoldAnswers(), 0u) << "a block slept through its answer's wake uncounted";
    EXPECT_TRUE(thread.Stop());
    os::audio::SetRenderClock(false);
}

TEST(QbsStreamThread, ClientsComeAndGoWhileTheThreadSweeps)
{
    StreamingOn on;
    QbsStreamThread thread;
    ASSERT_TRUE(thread.Start());
    FakeEngine engines[4];
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_acquire)) {
            for (FakeEngine& engine : engines)
                engine.pending.store(true, std::memory_order_release);
            thread.Signal();
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 50; ++round) {
        for (FakeEngine& engine : engines)
            thread.AddClient(&engine);
        thread.RemoveClient(&engines[round % 4]);
        thread.Resume();
    }
    stop = true;
    audio.join();
    // The last round added engine 0 back: it is served.
    engines[0].pending = true;
    thread.Signal();
    EXPECT_TRUE(WaitUntil(engines[0].pending, false));
    EXPECT_TRUE(thread.Stop());
}

// A pass that never returns: Stop gives up after its time-outs, detaches the thread and says so;
// the thread ends by itself once the pass returns. Each run has a thread and an engine of its
// own, left to the thread should it still run when the run ends.
TEST(QbsStreamThread, StopDetachesAThreadThatDoesNotAnswer)
{
    StreamingOn on;
    struct Detached
    {
        QbsStreamThread thread;
        FakeEngine engine;
    };
    auto owned = std::make_unique<Detached>();
    QbsStreamThread& thread = owned->thread;
    FakeEngine& engine = owned->engine;
    const ScopeExit outlive([&] {
        engine.hang = false;
        if (thread.IsRunning())
            static_cast<void>(owned.release());
    });
    ASSERT_TRUE(thread.Start());
    thread.AddClient(&engine);
    engine.hang = true;
    engine.pending = true;
    thread.Signal();
    for (int i = 0; i < 30000 && engine.passes.load() == 0; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(engine.passes.load(), 1);

    thread.SetStopTimeouts(50, 50);
    EXPECT_FALSE(thread.Stop());
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.Start()) << "not while the detached thread runs";

    engine.hang = false;
    for (int i = 0; i < 30000 && thread.IsRunning(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(engine.passes.load(), 1);
}

// Engines leave the client list only while the thread runs: a stopped thread forgets its list,
// so a restart never serves an engine that was destroyed while it was stopped.
TEST(QbsStreamThread, ARestartServesOnlyEnginesAddedAfterIt)
{
    StreamingOn on;
    QbsStreamThread thread;
    FakeEngine gone;
    FakeEngine added;
    ASSERT_TRUE(thread.Start());
    thread.AddClient(&gone);
    EXPECT_TRUE(thread.Stop());
    thread.RemoveClient(&gone); // what its destruction does: it leaves the stopped list
    gone.pending = true;        // standing in for whatever its memory holds by now

    ASSERT_TRUE(thread.Start());
    thread.AddClient(&added);
    added.pending = true;
    thread.Signal();
    ASSERT_TRUE(WaitUntil(added.pending, false));
    EXPECT_EQ(gone.passes.load(), 0);
    EXPECT_TRUE(thread.Stop());
}

} // namespace

TEST(QbsStreamThread, AnEngineRemovedWhileStoppedIsNotServedAfterARestart)
{
    StreamingOn on;
    QbsStreamThread thread;
    ASSERT_TRUE(thread.Start());
    FakeEngine gone;
    FakeEngine kept;
    thread.AddClient(&gone);
    thread.AddClient(&kept);
    ASSERT_TRUE(thread.Stop());
    thread.RemoveClient(&gone);
    // The removed engine's record would be freed here; pending marks it served if it were.
    gone.pending = true;
    ASSERT_TRUE(thread.Start());
    kept.pending = true;
    thread.Signal();
    EXPECT_TRUE(WaitUntil(kept.pending, false));
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(gone.passes.load(), 0);
    EXPECT_TRUE(gone.pending.load());
}
