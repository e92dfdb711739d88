#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <set>
#include <thread>
#include <cstring>
#include <vector>

#include "aio/DriverLayer.h"
#include "aio/DriverManager.h"
#include "aio/drivers/DirectSoundDriver.h"
#include "os/DeviceFamilies.h"
#include "os/Futex.h"
#include "os/MessagePump.h"
#include "os/audio/AudioDevices.h"
#include "os/dsound/DirectSound.h"
#include "tests/aio/AioTestSupport.h"

namespace {

using notara::test::AioEnvironment;

std::atomic<int> g_blocks{0};

// Writes every output buffer of the block, as a voice renderer would.
int32_t WriteBlock(StreamBlock* block, int32_t, void*, void*)
{
    for (int32_t k = 0; k < block->output.channels; ++k)
        for (int32_t f = 0; f < block->output.frames; ++f)
            block->output.buffers[k][f] = 0.25f;
    g_blocks.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int32_t FirstDirectSoundDevice()
{
    int32_t device = 0;
    DrvGetDefaultDevice(&device);
    return device;
}

// A clock that moves only when the test advances it, for several sleeping threads: Settle
// returns once `sleepers` threads sleep until deadlines still to come.
class SharedSteppedClock final : public os::audio::AudioClock
{
public:
    int64_t NowNanoseconds() override { return now_.load(); }
    void SleepUntil(int64_t deadline, std::atomic<uint32_t>& wake, uint32_t expected) override
    {
        std::multiset<int64_t>::iterator entry;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            entry = deadlines_.insert(deadline);
        }
        while (now_.load() < deadline && wake.load() == expected) {
            const uint32_t tick = tick_.load();
            if (now_.load() >= deadline)
                break;
            os::FutexWait(tick_, tick, os::MonotonicNanoseconds() + 1000000);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        deadlines_.erase(entry);
    }
    void Advance(int64_t nanoseconds)
    {
        now_.fetch_add(nanoseconds);
        tick_.fetch_add(1);
        os::FutexWake(tick_, INT_MAX);
    }
    void Settle(std::size_t sleepers)
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (deadlines_.size() == sleepers && *deadlines_.begin() > now_.load())
                    return;
            }
            std::this_thread::yield();
        }
    }

private:
    std::atomic<int64_t> now_{1000000000};
    std::atomic<uint32_t> tick_{0};
    std::mutex mutex_;
    std::multiset<int64_t> deadlines_;
};

// "DS Null Output" primed in real time, its device on `deviceClock` and its timer on
// `timerClock`, WriteBlock its process callback; null when it does not start.
DirectSoundDriver* PrimeNullOutput(os::audio::AudioClock& deviceClock, os::audio::AudioClock& timerClock,
                                   int32_t* device)
{
    os::audio::SetNullDeviceClock(&deviceClock);
    os::dsound::Options options;
    options.timerClock = &timerClock;
    os::dsound::SetOptions(options);
    os::EnableDeviceFamily(os::DeviceFamily::DirectSound, true);
    if (DrvCreate(0x10001, nullptr) != 0)
        return nullptr;
    *device = FirstDirectSoundDevice();
    if (DrvAcquire(*device, 1) != 0)
        return nullptr;
    DrvSetProcessCallback(*device, &WriteBlock, nullptr, nullptr);
    if (DrvPrime(*device, 1) != 0)
        return nullptr;
    return static_cast<DirectSoundDriver*>(GetDriverManager()->Find(*device));
}

// Stopping frees the play buffer and its channel buffers while the timer may be inside a tick
// that writes them: the timer must be joined first. A 1 ms timer makes the overlap likely.
TEST(DirectSoundStreamingTest, PrimeOffNeverFreesUnderARunningTick)
{
    AioEnvironment env;
    // No device thread: only the timer (on the real clock) runs against Prime and Acquire, with
    // the device's positions moved by this thread.
    os::dsound::Options options;
    options.scripted = true;
    os::dsound::SetOptions(options);
    os::EnableDeviceFamily(os::DeviceFamily::DirectSound, true);
    ASSERT_EQ(DrvCreate(0x10001, nullptr), 0);
    const int32_t device = FirstDirectSoundDevice();
    ASSERT_NE(device, 0);
    ASSERT_EQ(DrvAcquire(device, 1), 0);
    DrvSetProcessCallback(device, &WriteBlock, nullptr, nullptr);
    int32_t latency = 2; // the shortest: a 1 ms timer and 128-frame blocks
    ASSERT_EQ(DrvSetProperty("Latency", device, &latency, 4), 0);
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(DrvPrime(device, 1), 0) << round;
        // One period on: the ticks have a latency to fill.
        os::dsound::LastPlayBuffer()->ScriptPositions(uint32_t(round % 16) * 512,
                                                      uint32_t(round % 16) * 512 + 880);
        if (round % 50 == 0) {
            // Now and then re-open too, which frees the channel buffers.
            ASSERT_EQ(DrvAcquire(device, 0), 0);
            ASSERT_EQ(DrvAcquire(device, 1), 0);
            DrvSetProcessCallback(device, &WriteBlock, nullptr, nullptr);
            ASSERT_EQ(DrvSetProperty("Latency", device, &latency, 4), 0);
        } else {
            ASSERT_EQ(DrvPrime(device, 0), 0) << round;
        }
    }
    EXPECT_GT(g_blocks.load(), 0);
    DrvDestroy();
}

// "DS Null Output" in real time on a stepped clock: after a second the driver has produced at
// least what the device took, and at most a latency, a device period and a block more.
TEST(DirectSoundStreamingTest, NullOutputKeepsTheDeviceFed)
{
    AioEnvironment env;
    SharedSteppedClock clock;
    int32_t device = 0;
    DirectSoundDriver* driver = PrimeNullOutput(clock, clock, &device);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->BlockFrames(), 1408);
    clock.Settle(2); // the timer and the device thread
    for (int ms = 0; ms < 1000; ++ms) {
        clock.Advance(1000000);
        clock.Settle(2);
        const int64_t produced = int64_t(driver->Callbacks()) * 1408;
        const int64_t consumed = int64_t(driver->PlayBufferForTest()->FramesPlayed());
        ASSERT_LE(produced - consumed, 1323 + 220 + 1408) << ms;
    }
    const int64_t produced = int64_t(driver->Callbacks()) * 1408;
    const int64_t consumed = int64_t(driver->PlayBufferForTest()->FramesPlayed());
    EXPECT_GE(produced - consumed, 0);
    EXPECT_GE(driver->PlayBufferForTest()->FramesPlayed(), 44100u - 220u);
    EXPECT_EQ(driver->PlayBufferForTest()->Underruns(), 0u);
    DrvDestroy();
    os::audio::SetNullDeviceClock(nullptr);
}

// "DS Null Output" held up on a busy machine: the device thread and the timer together (their
// clocks jump at once), or the timer alone while the device keeps time. Whatever the device
// skipped, and whatever laps of the buffer the late timer could no longer fill, are reported by
// "SkippedFrames": the blocks made and the frames reported skipped add up to the time that passed,
// and a hold the driver rides out reports nothing.
TEST(DirectSoundStreamingTest, TimeLostToAHoldIsReported)
{
    struct Hold
    {
        const char* what;
        bool deviceToo; // the device's clock jumps with the timer's
        int ms;
        bool skips;
    };
    // 30 ms of latency: blocks of 1408 frames, a timer of 7 ms, a ring of 4096 frames (93 ms)
    // that the timer keeps 1543 frames ahead of the device, a device period of 220 frames.
    const Hold holds[] = {
        {"both, within two device periods", true, 8, false},
        {"both, a few periods", true, 30, true},
        {"both, longer than the ring", true, 300, true},
        {"both, a second", true, 1000, true},
        {"the timer, less than the ring", false, 50, false},
        {"the timer, one lap", false, 150, true},
        {"the timer, several laps", false, 400, true},
    };
    constexpr int64_t kMs = 1000000;
    for (const Hold& hold : holds) {
        SCOPED_TRACE(hold.what);
        AioEnvironment env;
        SharedSteppedClock deviceClock;
        SharedSteppedClock timerClock;
        int32_t device = 0;
        DirectSoundDriver* driver = PrimeNullOutput(deviceClock, timerClock, &device);
        ASSERT_NE(driver, nullptr);
        ASSERT_EQ(driver->BlockFrames(), 1408);
        auto settle = [&] {
            deviceClock.Settle(1);
            timerClock.Settle(1);
        };
        auto run = [&](int ms, bool timer) {
            for (int i = 0; i < ms; ++i) {
                deviceClock.Advance(kMs);
                if (timer)
                    timerClock.Advance(kMs);
                settle();
            }
        };
        settle();
        run(60, true);
        if (hold.deviceToo) {
            deviceClock.Advance(hold.ms * kMs);
            timerClock.Advance(hold.ms * kMs);
            settle();
        } else {
            run(hold.ms, false);
            timerClock.Advance(hold.ms * kMs);
            settle();
        }
        run(150, true);

        uint64_t skipped[2] = {};
        int32_t size = sizeof skipped;
        ASSERT_EQ(DrvGetProperty("SkippedFrames", device, skipped, &size), 0);
        EXPECT_EQ(skipped[0] > 0, hold.skips) << skipped[0];
        EXPECT_EQ(skipped[1] > 0, hold.skips) << skipped[1];
        // The time that passed, in frames of 44100 Hz, against the blocks made and the frames
        // skipped: those run ahead of the device by at most the latency, a device period and
        // the block being filled.
        const int64_t passed = int64_t(60 + hold.ms + 150) * 441 / 10;
        const int64_t made = int64_t(driver->Callbacks()) * 1408;
        const int64_t accounted = made + int64_t(skipped[1]);
        EXPECT_GE(accounted, passed - 220) << made << " made, " << skipped[1] << " skipped";
        EXPECT_LE(accounted, passed + 1323 + 220 + 1408) << made << " made, " << skipped[1] << " skipped";
        DrvDestroy();
        os::audio::SetNullDeviceClock(nullptr);
    }
}

// What a null output on the render clock played: runs of silence and of the blocks' level.
struct PlayedRuns
{
    std::mutex mutex;
    uint64_t frames = 0;
    uint64_t leadingSilence = 0; // frames before the first sound
    uint64_t silentAfter = 0;    // silent frames once sound came
    uint64_t wrong = 0;          // frames neither silent nor at the blocks' level

    static void Sink(void* self, const int16_t* samples, uint32_t frames, uint32_t channels)
    {
        auto* runs = static_cast<PlayedRuns*>(self);
        std::lock_guard<std::mutex> lock(runs->mutex);
        for (uint32_t f = 0; f < frames; ++f) {
            const int16_t left = samples[size_t(f) * channels];
            const int16_t right = samples[size_t(f) * channels + 1];
            const bool silent = left == 0 && right == 0;
            const bool sound = left == right && (left == 8191 || left == 8192);
            if (silent && runs->frames == runs->leadingSilence)
                ++runs->leadingSilence;
            else if (silent)
                ++runs->silentAfter;
            else if (!sound)
                ++runs->wrong;
            ++runs->frames;
        }
    }
};

// "DS Null Output" on the render clock, as a freewheel render plays it: the device thread writes
// the buffer after each period, so every pump's time is played from the blocks without a gap,
// the blocks keep up with the clock to within a block, and no block is made after Prime off.
// Block lengths from 128 frames to more than the pump, at two rates, and pumps from 1 ms on.
TEST(DirectSoundStreamingTest, OnTheRenderClockTheDeviceThreadFillsEveryPeriod)
{
    struct Case
    {
        int32_t rate;
        int32_t latency; // the "Latency" setting
        int32_t pumpMs;
    };
    const Case cases[] = {
        {44100, 35, 40}, {44100, 35, 1}, {44100, 10, 7}, {48000, 50, 40}, {48000, 105, 3}, {44100, 205, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, latency " << c.latency << ", pumps of " << c.pumpMs << " ms");
        PlayedRuns played;
        AioEnvironment env(true);
        os::audio::NullDeviceOptions null;
        null.sink = &PlayedRuns::Sink;
        null.sinkContext = &played;
        os::audio::SetNullDeviceOptions(null);
        ASSERT_TRUE(os::SetGuiThread());
        os::audio::SetRenderClock(true);
        os::EnableDeviceFamily(os::DeviceFamily::DirectSound, true);
        ASSERT_EQ(DrvCreate(0x10001, nullptr), 0);
        const int32_t device = FirstDirectSoundDevice();
        ASSERT_EQ(DrvAcquire(device, 1), 0);
        ASSERT_EQ(DrvSetProperty("SampleRate", device, &c.rate, 4), 0);
        ASSERT_EQ(DrvSetProperty("Latency", device, &c.latency, 4), 0);
        DrvSetProcessCallback(device, &WriteBlock, nullptr, nullptr);
        g_blocks.store(0);
        ASSERT_EQ(DrvPrime(device, 1), 0);
        auto* driver = static_cast<DirectSoundDriver*>(GetDriverManager()->Find(device));
        const int64_t block = driver->BlockFrames();
        const int64_t period = c.rate / 200;
        const int64_t latency = int64_t(c.latency - 5) * c.rate / 1000;
        int64_t pumped = 0;
        for (int i = 0; pumped < 1500; ++i) {
            ASSERT_GE(OsPumpMessages(c.pumpMs), 0);
            pumped += c.pumpMs;
            const int64_t clockFrames = pumped * c.rate / 1000;
            const int64_t playedFrames = int64_t(driver->PlayBufferForTest()->FramesPlayed());
            const int64_t made = int64_t(g_blocks.load()) * block;
            // The device has played the pump's time, and the blocks made cover what it played
            // and at most a block more: its first latency was the silence it started on.
            ASSERT_GE(playedFrames, clockFrames) << "pump " << i;
            ASSERT_LE(playedFrames, clockFrames + period) << "pump " << i;
            ASSERT_GE(made, playedFrames) << "pump " << i;
            ASSERT_LE(made, playedFrames + block) << "pump " << i;
        }
        ASSERT_EQ(DrvPrime(device, 0), 0);
        const int made = g_blocks.load();
        for (int i = 0; i < 5; ++i)
            OsPumpMessages(40);
        EXPECT_EQ(g_blocks.load(), made);
        {
            std::lock_guard<std::mutex> lock(played.mutex);
            EXPECT_GE(played.frames, uint64_t(1500 * c.rate / 1000));
            // The silence the device starts on is its first latency and period, and none follows.
            EXPECT_LE(played.leadingSilence, uint64_t(latency + 2 * period));
            EXPECT_EQ(played.silentAfter, 0u);
            EXPECT_EQ(played.wrong, 0u);
        }
        EXPECT_EQ(driver->PlayBufferForTest(), nullptr);
        DrvDestroy();
        os::audio::SetRenderClock(false);
        os::ClearGuiThread();
    }
}

} // namespace
