#include "os/MessagePump.h"
#include "os/TimeGetTime.h"
#include "os/audio/AudioDevices.h"
#include "os/audio/AudioStream.h"
#include "os/Event.h"
#include "os/wave/Wave.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using os::audio::AudioStream;
using os::audio::Direction;

class ToneClient : public os::audio::StreamClient
{
public:
    uint32_t FillOutput(int16_t* samples, uint32_t frames) override
    {
        for (uint32_t i = 0; i < frames * 2; ++i)
            samples[i] = 1000;
        return frames;
    }
};

std::atomic<int> g_timerTicks{0};
void CountTick(uint32_t, uint64_t)
{
    g_timerTicks.fetch_add(1);
}

bool Gate(void* context)
{
    return static_cast<std::atomic<bool>*>(context)->load();
}

// A null output in freewheel on the render clock, pumped from this thread as the host does.
class RenderClockTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(os::SetGuiThread());
        os::audio::SetAlsaProbing(false);
        os::audio::EnumerateAudioDevices();
        os::audio::SetNullFreewheel(true);
        os::audio::SetRenderClock(true);
    }
    void TearDown() override
    {
        if (stream)
            stream->Stop();
        os::audio::SetRenderClockGate(nullptr, nullptr);
        os::audio::SetRenderClock(false);
        os::audio::SetNullFreewheel(false);
        os::audio::SetAlsaProbing(true);
        os::ClearGuiThread();
    }
    void Open(uint32_t rate, uint32_t period)
    {
        os::audio::StreamResult result;
        stream = AudioStream::Open(Direction::Output, 0, {rate, 2, period}, &client, &result);
        ASSERT_TRUE(stream != nullptr);
        ASSERT_TRUE(stream->Start());
    }

    ToneClient client;
    std::unique_ptr<AudioStream> stream;
};

// 240-frame periods at 48000 Hz are 5 ms: each 40 ms pump moves exactly eight of them, the
// millisecond clock moves exactly 40, and a 40 ms timer fires once per pump.
TEST_F(RenderClockTest, EachPumpMovesExactlyItsTime)
{
    Open(48000, 240);
    g_timerTicks = 0;
    const uint32_t timer = os::SetThreadTimer(40, &CountTick);
    ASSERT_NE(timer, 0u);
    for (int i = 1; i <= 50; ++i) {
        const uint64_t before = os::TimeGetTime();
        ASSERT_GE(OsPumpMessages(40), 0);
        ASSERT_EQ(stream->Counters().periods, uint64_t(i) * 8);
        ASSERT_EQ(os::TimeGetTime() - before, 40u);
        ASSERT_EQ(g_timerTicks.load(), i);
    }
    os::KillThreadTimer(timer);
    // A pump without time only dispatches.
    EXPECT_GE(OsPumpMessages(0), 0);
    EXPECT_EQ(stream->Counters().periods, 400u);
}

// At 44100 Hz a period is no whole number of milliseconds: the targets add up, so after 1000
// pumps the rendered time is within one period of their sum.
TEST_F(RenderClockTest, FractionalPeriodsDoNotDrift)
{
    Open(44100, 220);
    const uint64_t start = os::TimeGetTime();
    int64_t pumped = 0;
    for (int i = 0; i < 1000; ++i) {
        const int32_t t = 1 + i % 40;
        pumped += t;
        ASSERT_GE(OsPumpMessages(t), 0);
    }
    const double rendered = double(stream->Counters().frames) * 1000.0 / 44100.0;
    EXPECT_GE(rendered, double(pumped));
    EXPECT_LT(rendered, double(pumped) + 220 * 1000.0 / 44100.0);
    EXPECT_LE(std::llabs(int64_t(os::TimeGetTime() - start) - pumped), 5);
}

// A shut gate holds the device; opened, the pump's wait completes. A stop from another thread
// ends a pump's wait, and without an output the time jumps to the target.
TEST_F(RenderClockTest, GateHoldsTheDeviceAndStopEndsTheWait)
{
    std::atomic<bool> open{false};
    os::audio::SetRenderClockGate(&Gate, &open);
    Open(48000, 240);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(stream->Counters().periods, 0u);
        open = true;
    });
    ASSERT_GE(OsPumpMessages(40), 0);
    opener.join();
    EXPECT_EQ(stream->Counters().periods, 8u);

    open = false;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stream->Stop();
    });
    const uint64_t before = os::TimeGetTime();
    ASSERT_GE(OsPumpMessages(40), 0);
    stopper.join();
    EXPECT_EQ(stream->Counters().periods, 8u);
    EXPECT_EQ(os::TimeGetTime() - before, 40u);
    ASSERT_GE(OsPumpMessages(10), 0);
    EXPECT_EQ(os::TimeGetTime() - before, 50u);
}

// Two null outputs on the clock, of different periods, each with its own device thread: both
// write the time, so one may leave it below the target after the other settled there; each
// period pulled wakes the other side, and every pump returns. Whether a missing wake shows
// depends on how the threads meet, so eight pairs are opened afresh. A watchdog stops the outputs
// when no pump has returned for 10 s, which ends the wait and fails the test.
TEST_F(RenderClockTest, TwoOutputsWakeEachOtherAndEveryPumpReturns)
{
    constexpr int kRounds = 8;
    constexpr int kPumps = 250;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Open(48000, 240);
        ToneClient secondClient;
        os::audio::StreamResult result;
        std::unique_ptr<AudioStream> second =
            AudioStream::Open(Direction::Output, 0, {48000, 2, 480}, &secondClient, &result);
        ASSERT_TRUE(second != nullptr);
        ASSERT_TRUE(second->Start());

        std::atomic<int> pumped{0};
        std::atomic<bool> stalled{false};
        std::atomic<bool> finished{false};
        std::thread watchdog([&] {
            int seen = -1;
            int quiet = 0;
            while (!finished.load() && !stalled.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const int now = pumped.load();
                quiet = now == seen ? quiet + 1 : 0;
                seen = now;
                if (quiet >= 100) {
                    stalled = true;
                    stream->Stop();
                    second->Stop();
                }
            }
        });
        // One output alone may move the clock to every target while the other's device thread is
        // not yet scheduled (a loaded machine): the pumps go on until both have pulled a period.
        auto bothPulled = [&] { return stream->Counters().periods > 0 && second->Counters().periods > 0; };
        while (!stalled.load() && (pumped.load() < kPumps || (!bothPulled() && pumped.load() < 40 * kPumps))) {
            if (OsPumpMessages(40) < 0)
                break;
            pumped.fetch_add(1);
        }
        const int done = pumped.load();
        finished = true;
        watchdog.join();
        ASSERT_FALSE(stalled.load()) << "a pump waited for good after " << done << " pumps";
        EXPECT_GT(stream->Counters().periods, 0u);
        EXPECT_GT(second->Counters().periods, 0u);
        second->Stop();
        stream->Stop();
        stream.reset();
    }
}

// A wave output refilled as the driver refills it: two 480-frame headers (10 ms at 48000 Hz),
// each done one written again from a driver thread of its own, which reads the millisecond clock
// as it renders. Every pump returns with both headers queued again and no refill in flight, and
// the driver always reads the time that includes the header it refills, so the time a rendered
// block carries never depends on which thread ran first.
TEST_F(RenderClockTest, WaveOutputIsRefilledBeforeThePumpReturns)
{
    using namespace os::wave;
    os::Event done{false, false};
    WaveOutHandle handle = nullptr;
    ASSERT_EQ(WaveOutOpen(&handle, 0, {2, 48000, 16}, &done, false), kWaveNoError);
    std::vector<int16_t> data[2] = {std::vector<int16_t>(960, 100), std::vector<int16_t>(960, 200)};
    WaveHeader headers[2];
    for (int k = 0; k < 2; ++k) {
        headers[k].data = data[k].data();
        headers[k].length = uint32_t(data[k].size() * sizeof(int16_t));
        ASSERT_EQ(WaveOutPrepareHeader(handle, &headers[k]), kWaveNoError);
    }
    const uint64_t start = os::TimeGetTime();
    ASSERT_EQ(WaveOutPause(handle), kWaveNoError);
    ASSERT_EQ(WaveOutWrite(handle, &headers[0]), kWaveNoError);
    ASSERT_EQ(WaveOutWrite(handle, &headers[1]), kWaveNoError);
    ASSERT_EQ(WaveOutRestart(handle), kWaveNoError);

    std::atomic<bool> quit{false};
    std::atomic<int> refills{0};
    std::atomic<int> wrongTimes{0};
    std::thread driver([&] {
        int next = 0;
        while (!quit.load()) {
            done.Wait(5);
            while (headers[next].done.load(std::memory_order_acquire)) {
                const int k = refills.load() + 1;
                if (os::TimeGetTime() != start + uint64_t(k) * 10)
                    wrongTimes.fetch_add(1);
                refills.store(k);
                WaveOutWrite(handle, &headers[next]);
                next ^= 1;
            }
        }
    });
    for (int i = 1; i <= 100; ++i) {
        ASSERT_GE(OsPumpMessages(40), 0);
        ASSERT_EQ(refills.load(), 4 * i);
        ASSERT_TRUE(headers[0].queued.load() && headers[1].queued.load());
        ASSERT_EQ(os::TimeGetTime() - start, uint64_t(40 * i));
    }
    quit = true;
    driver.join();
    EXPECT_EQ(wrongTimes.load(), 0);
    WaveOutReset(handle);
    EXPECT_EQ(WaveOutClose(handle), kWaveNoError);
}

// With a refill set, the device thread refills the headers itself as each is played: the done
// event stays clear, every refill reads the time that includes the frames just played, and a
// pump's worth of periods is played and refilled before the pump returns. A reset still sets the
// event for the owner.
struct DeviceRefiller
{
    os::wave::WaveOutHandle handle = nullptr;
    os::wave::WaveHeader* headers = nullptr;
    int next = 0;
    uint64_t start = 0;
    std::thread::id pumpThread;
    std::atomic<int> refills{0};
    std::atomic<int> wrongTimes{0};
    std::atomic<int> onPumpThread{0};
};

void RefillOnDevice(void* context)
{
    auto& r = *static_cast<DeviceRefiller*>(context);
    while (r.headers[r.next].done.load(std::memory_order_acquire)) {
        const int k = r.refills.load() + 1;
        if (os::TimeGetTime() != r.start + uint64_t(k) * 10)
            r.wrongTimes.fetch_add(1);
        if (std::this_thread::get_id() == r.pumpThread)
            r.onPumpThread.fetch_add(1);
        r.refills.store(k);
        os::wave::WaveOutWrite(r.handle, &r.headers[r.next]);
        r.next ^= 1;
    }
}

TEST_F(RenderClockTest, RefillOnTheDeviceThreadNeedsNoDoneEvent)
{
    using namespace os::wave;
    os::Event done{true, false};
    WaveOutHandle handle = nullptr;
    ASSERT_EQ(WaveOutOpen(&handle, 0, {2, 48000, 16}, &done, false), kWaveNoError);
    std::vector<int16_t> data[2] = {std::vector<int16_t>(960, 100), std::vector<int16_t>(960, 200)};
    WaveHeader headers[2];
    for (int k = 0; k < 2; ++k) {
        headers[k].data = data[k].data();
        headers[k].length = uint32_t(data[k].size() * sizeof(int16_t));
        ASSERT_EQ(WaveOutPrepareHeader(handle, &headers[k]), kWaveNoError);
    }
    DeviceRefiller refiller;
    refiller.handle = handle;
    refiller.headers = headers;
    refiller.start = os::TimeGetTime();
    refiller.pumpThread = std::this_thread::get_id();
    ASSERT_EQ(WaveOutSetRefill(handle, &RefillOnDevice, &refiller), kWaveNoError);
    ASSERT_EQ(WaveOutPause(handle), kWaveNoError);
    ASSERT_EQ(WaveOutWrite(handle, &headers[0]), kWaveNoError);
    ASSERT_EQ(WaveOutWrite(handle, &headers[1]), kWaveNoError);
    ASSERT_EQ(WaveOutRestart(handle), kWaveNoError);

    for (int i = 1; i <= 100; ++i) {
        ASSERT_GE(OsPumpMessages(40), 0);
        ASSERT_EQ(refiller.refills.load(), 4 * i);
        ASSERT_TRUE(headers[0].queued.load() && headers[1].queued.load());
        ASSERT_EQ(os::TimeGetTime() - refiller.start, uint64_t(40 * i));
    }
    EXPECT_EQ(refiller.wrongTimes.load(), 0);
    EXPECT_EQ(refiller.onPumpThread.load(), 0);
    EXPECT_FALSE(done.IsSignalled());
    WaveOutReset(handle);
    EXPECT_TRUE(done.IsSignalled());
    EXPECT_EQ(refiller.refills.load(), 400); // the reset refills nothing itself
    EXPECT_EQ(WaveOutClose(handle), kWaveNoError);
}

} // namespace
