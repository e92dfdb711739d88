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
    os::audio::SetNullDeviceClock(&clock);
    os::dsound::Options options;
    options.timerClock = &clock;
    os::dsound::SetOptions(options);
    os::EnableDeviceFamily(os::DeviceFamily::DirectSound, true);
    ASSERT_EQ(DrvCreate(0x10001, nullptr), 0);
    const int32_t device = FirstDirectSoundDevice();
    ASSERT_EQ(DrvAcquire(device, 1), 0);
    DrvSetProcessCallback(device, &WriteBlock, nullptr, nullptr);
    ASSERT_EQ(DrvPrime(device, 1), 0);
    auto* driver = static_cast<DirectSoundDriver*>(GetDriverManager()->Find(device));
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

} // namespace
