#include "os/audio/AlsaStream.h"
#include "os/audio/AudioDevices.h"
#include "os/audio/AudioStream.h"
#include "tests/os/thread/NullDeviceClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using os::audio::AudioStream;
using os::audio::Direction;

// Counts client calls and notes any that arrive while the test says the stream is stopped.
class CountingClient : public os::audio::StreamClient
{
public:
    uint32_t FillOutput(int16_t* samples, uint32_t frames) override
    {
        Note();
        for (uint32_t i = 0; i < frames * 2; ++i)
            samples[i] = 1000;
        return frames;
    }
    void TakeInput(const int16_t*, uint32_t) override { Note(); }

    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> callsAfterStop{0};

private:
    void Note()
    {
        calls.fetch_add(1);
        if (stopped.load())
            callsAfterStop.fetch_add(1);
    }
};

void RunUntilCalledAndStop(AudioStream& stream, CountingClient& client)
{
    ASSERT_TRUE(stream.Start());
    while (client.calls.load() < 10)
        std::this_thread::yield();
    stream.Stop();
    client.stopped.store(true);
    const int calls = client.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(client.calls.load(), calls);
    EXPECT_EQ(client.callsAfterStop.load(), 0);
    const os::audio::StreamCounters counters = stream.Counters();
    EXPECT_EQ(counters.periods, uint64_t(calls));
    EXPECT_EQ(counters.underruns, 0u);
}

// The null device, real time and freewheel, in both directions: the device thread calls the
// client once per period, Stop joins it, and the counters match the calls.
TEST(AudioStreamTest, NullStreamsCallPerPeriodUntilStop)
{
    os::audio::SetAlsaProbing(false);
    os::audio::EnumerateAudioDevices();
    for (bool freewheel : {false, true}) {
        os::audio::SetNullFreewheel(freewheel);
        for (Direction direction : {Direction::Output, Direction::Input}) {
            SCOPED_TRACE(testing::Message() << "freewheel " << freewheel << " input "
                                            << (direction == Direction::Input));
            CountingClient client;
            os::audio::StreamResult result;
            // 1 ms periods keep the real-time run short.
            auto stream = AudioStream::Open(direction, 0, {48000, 2, 48}, &client, &result);
            ASSERT_TRUE(stream != nullptr);
            RunUntilCalledAndStop(*stream, client);
            EXPECT_EQ(stream->Counters().frames, uint64_t(client.calls.load()) * 48);
        }
    }
    os::audio::SetNullFreewheel(false);
    os::audio::SetAlsaProbing(true);
}

// A real-time null output on the stepped clock whose client blocks for five and a half periods
// during one call (the clock moves on while it runs): the device restarts its clock once and
// counts, to the frame, the four and a half periods' time that passed meanwhile and never reached
// the client. A client on time counts nothing.
TEST(AudioStreamTest, LateNullOutputCountsTheSkippedTime)
{
    constexpr int64_t kPeriod = 10000000; // 480 frames at 48000 Hz
    os::audio::SetAlsaProbing(false);
    os::audio::EnumerateAudioDevices();
    testsupport::SteppedAudioClock clock;
    os::audio::SetNullDeviceClock(&clock);

    class BlockingClient : public os::audio::StreamClient
    {
    public:
        BlockingClient(testsupport::SteppedAudioClock& clock, int blockingCall) : clock_(clock), blockingCall_(blockingCall) {}
        uint32_t FillOutput(int16_t*, uint32_t frames) override
        {
            if (++calls_ == blockingCall_)
                clock_.Advance(5 * kPeriod + kPeriod / 2);
            return frames;
        }

    private:
        testsupport::SteppedAudioClock& clock_;
        int blockingCall_;
        int calls_ = 0;
    };

    for (const int blockingCall : {0, 3}) {
        SCOPED_TRACE(blockingCall);
        BlockingClient client(clock, blockingCall);
        os::audio::StreamResult result;
        auto stream = AudioStream::Open(Direction::Output, 0, {48000, 2, 480}, &client, &result);
        ASSERT_TRUE(stream != nullptr);
        ASSERT_TRUE(stream->Start());
        for (int step = 0; step < 8; ++step) {
            clock.WaitUntilParked();
            clock.Advance(kPeriod);
        }
        clock.WaitUntilParked();
        stream->Stop();
        const os::audio::StreamCounters counters = stream->Counters();
        EXPECT_EQ(counters.xruns, blockingCall != 0 ? 1u : 0u);
        EXPECT_EQ(counters.skippedFrames, blockingCall != 0 ? 4u * 480u + 240u : 0u);
        EXPECT_EQ(counters.underruns, 0u);
    }
    os::audio::SetNullDeviceClock(nullptr);
    os::audio::SetAlsaProbing(true);
}

// alsa-lib's "null" PCM needs no sound card: the blocking ALSA loop runs against it.
TEST(AudioStreamTest, AlsaStreamRunsAgainstTheNullPcm)
{
    EXPECT_TRUE(os::audio::AlsaStream::QueryFormat("null", Direction::Output, {44100, 2, 220}));
    CountingClient client;
    os::audio::StreamResult result;
    auto stream = os::audio::AlsaStream::Open("null", Direction::Output, {44100, 2, 220}, &client,
                                              &result);
    ASSERT_TRUE(stream != nullptr) << int(result.error) << " " << result.alsaError;
    RunUntilCalledAndStop(*stream, client);

    const os::audio::StreamResult missing =
        os::audio::AlsaStream::QueryFormat("no-such-pcm", Direction::Output, {44100, 2, 220});
    EXPECT_EQ(missing.error, os::audio::StreamError::Alsa);
    EXPECT_LT(missing.alsaError, 0);
}

} // namespace
