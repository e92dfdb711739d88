#pragma once
// A stepped clock for the real-time null device: time moves only when the test advances it,
// and the test can wait until the device thread sleeps for a period still to come.

#include "os/Futex.h"
#include "os/audio/AudioDevices.h"

#include <atomic>
#include <climits>
#include <thread>

namespace testsupport {

class SteppedAudioClock final : public os::audio::AudioClock
{
public:
    explicit SteppedAudioClock(int64_t start = 1000000000) : now_(start) {}

    int64_t NowNanoseconds() override { return now_.load(); }

    void SleepUntil(int64_t deadline, std::atomic<uint32_t>& wake, uint32_t expected) override
    {
        parkedDeadline_.store(deadline);
        parked_.store(true);
        while (now_.load() < deadline && wake.load() == expected) {
            const uint32_t tick = tick_.load();
            if (now_.load() >= deadline)
                break;
            // Short real waits so that a stop (a change of `wake`) is seen quickly too.
            os::FutexWait(tick_, tick, os::MonotonicNanoseconds() + 1000000);
        }
        parked_.store(false);
    }

    void Advance(int64_t nanoseconds)
    {
        now_.fetch_add(nanoseconds);
        tick_.fetch_add(1);
        os::FutexWake(tick_, INT_MAX);
    }

    // Returns once the device thread sleeps until a deadline after the current time: every
    // period due so far has been moved.
    void WaitUntilParked()
    {
        while (!(parked_.load() && parkedDeadline_.load() > now_.load()))
            std::this_thread::yield();
    }

private:
    std::atomic<int64_t> now_;
    std::atomic<uint32_t> tick_{0};
    std::atomic<bool> parked_{false};
    std::atomic<int64_t> parkedDeadline_{0};
};

} // namespace testsupport
