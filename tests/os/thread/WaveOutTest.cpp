#include "os/wave/Wave.h"

#include "os/audio/AudioDevices.h"
#include "os/audio/AudioStream.h"
#include "tests/os/thread/NullDeviceClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using os::wave::WaveHeader;

constexpr int64_t kStep = 5000000; // 5 ms: a little more than one 220-frame period at 44100 Hz

// Collects what the null output pulls.
struct Capture
{
    static void Sink(void* context, const int16_t* samples, uint32_t frames, uint32_t channels)
    {
        auto* self = static_cast<Capture*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->samples.insert(self->samples.end(), samples, samples + std::size_t(frames) * channels);
    }
    std::vector<int16_t> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return samples;
    }
    std::mutex mutex;
    std::vector<int16_t> samples;
};

// A header over its own stereo frames whose samples count up from `first`.
struct Buffer
{
    Buffer(uint32_t frames, int16_t first) : data(std::size_t(frames) * 2)
    {
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = int16_t(first + int16_t(i));
        header.data = data.data();
        header.length = uint32_t(data.size() * sizeof(int16_t));
    }
    std::vector<int16_t> data;
    WaveHeader header;
};

class WaveOutTest : public testing::Test
{
protected:
    void SetUp() override
    {
        os::audio::SetAlsaProbing(false);
        os::audio::EnumerateAudioDevices();
        os::audio::NullDeviceOptions options;
        options.sink = &Capture::Sink;
        options.sinkContext = &capture;
        os::audio::SetNullDeviceOptions(options);
        os::audio::SetNullDeviceClock(&clock);
    }
    void TearDown() override
    {
        if (handle != nullptr) {
            os::wave::WaveOutReset(handle);
            EXPECT_EQ(os::wave::WaveOutClose(handle), os::wave::kWaveNoError);
        }
        os::audio::SetNullDeviceClock(nullptr);
        os::audio::SetNullDeviceOptions({});
        os::audio::SetNullFreewheel(false);
        os::audio::SetAlsaProbing(true);
    }

    void Open()
    {
        ASSERT_EQ(os::wave::WaveOutOpen(&handle, 0, {2, 44100, 16}, &done, false),
                  os::wave::kWaveNoError);
    }
    void Write(Buffer& buffer)
    {
        ASSERT_EQ(os::wave::WaveOutPrepareHeader(handle, &buffer.header), os::wave::kWaveNoError);
        ASSERT_EQ(os::wave::WaveOutWrite(handle, &buffer.header), os::wave::kWaveNoError);
    }
    uint32_t Position()
    {
        uint32_t samples = 0;
        EXPECT_EQ(os::wave::WaveOutGetPosition(handle, &samples), os::wave::kWaveNoError);
        return samples;
    }

    // Headers live in the fixture so that TearDown's reset still finds them alive.
    Buffer& Make(uint32_t frames, int16_t first)
    {
        buffers.push_back(std::make_unique<Buffer>(frames, first));
        return *buffers.back();
    }

    std::vector<std::unique_ptr<Buffer>> buffers;
    Capture capture;
    testsupport::SteppedAudioClock clock;
    os::Event done{false, false};
    os::wave::WaveOutHandle handle = nullptr;
};

// Two 441-frame headers played as the driver does (pause, write both, restart), each done
// header written again before the clock moves on: one second of clock gives exactly 100 done
// headers (201 periods of 220 frames = 44220 frames), with no underrun.
TEST_F(WaveOutTest, RealTimePacingGivesOneHundredBuffersPerSecond)
{
    Open();
    Buffer& a = Make(441, 0);
    Buffer& b = Make(441, 0);
    ASSERT_EQ(os::wave::WaveOutPrepareHeader(handle, &a.header), os::wave::kWaveNoError);
    ASSERT_EQ(os::wave::WaveOutPrepareHeader(handle, &b.header), os::wave::kWaveNoError);
    ASSERT_EQ(os::wave::WaveOutPause(handle), os::wave::kWaveNoError);
    ASSERT_EQ(os::wave::WaveOutWrite(handle, &a.header), os::wave::kWaveNoError);
    ASSERT_EQ(os::wave::WaveOutWrite(handle, &b.header), os::wave::kWaveNoError);
    ASSERT_EQ(os::wave::WaveOutRestart(handle), os::wave::kWaveNoError);

    int doneHeaders = 0;
    auto requeue = [&] {
        for (WaveHeader* header : {&a.header, &b.header})
            if (header->done.load(std::memory_order_acquire)) {
                ++doneHeaders;
                ASSERT_EQ(os::wave::WaveOutWrite(handle, header), os::wave::kWaveNoError);
            }
    };
    for (int step = 0; step < 200; ++step) {
        clock.WaitUntilParked();
        requeue();
        clock.Advance(kStep);
    }
    clock.WaitUntilParked();
    requeue();

    EXPECT_EQ(doneHeaders, 100);
    EXPECT_EQ(Position(), 44220u);
    const os::wave::WaveCounters counters = os::wave::WaveOutGetCounters(handle);
    EXPECT_EQ(counters.periods, 201u);
    EXPECT_EQ(counters.underruns, 0u);
    EXPECT_EQ(counters.xruns, 0u);
    EXPECT_EQ(counters.skippedFrames, 0u);

    // Far behind: the device re-anchors and moves one period, not a burst.
    clock.Advance(4 * kStep);
    clock.WaitUntilParked();
    const os::wave::WaveCounters late = os::wave::WaveOutGetCounters(handle);
    EXPECT_EQ(late.periods, 202u);
    EXPECT_EQ(late.xruns, 1u);
    // The time since the period it played at once was due is skipped: the 20 ms less the part
    // of a period that was still to come when the clock moved.
    EXPECT_GE(late.skippedFrames, 882u - 220u);
    EXPECT_LE(late.skippedFrames, 882u);
}

// A 300-frame header over 220-frame periods: the second period ends in silence and the third
// is silent; both are underruns, one spell of them. The position counts only frames taken from
// headers. A header written then plays a period late, after the 360 frames of silence, and the
// silent period after it is a second spell: the counters give the time lost to them.
TEST_F(WaveOutTest, EmptyQueuePlaysSilenceAndCountsUnderruns)
{
    Open();
    Buffer& buffer = Make(300, 1);
    Write(buffer);
    clock.WaitUntilParked();
    clock.Advance(kStep);
    clock.WaitUntilParked();
    EXPECT_TRUE(buffer.header.done.load());
    EXPECT_EQ(done.Wait(0), os::WaitResult::Signaled);
    clock.Advance(kStep);
    clock.WaitUntilParked();

    const std::vector<int16_t> played = capture.Take();
    ASSERT_EQ(played.size(), 3u * 220 * 2);
    EXPECT_TRUE(std::equal(buffer.data.begin(), buffer.data.end(), played.begin()));
    EXPECT_TRUE(std::all_of(played.begin() + 600, played.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(os::wave::WaveOutGetCounters(handle).underruns, 2u);
    EXPECT_EQ(os::wave::WaveOutGetCounters(handle).underrunFrames, 360u);
    EXPECT_EQ(os::wave::WaveOutGetCounters(handle).underrunSpells, 1u);
    EXPECT_EQ(Position(), 300u);

    Buffer& late = Make(220, 2);
    Write(late);
    for (int period = 0; period < 2; ++period) {
        clock.Advance(kStep);
        clock.WaitUntilParked();
    }
    EXPECT_TRUE(late.header.done.load());
    const os::wave::WaveCounters counters = os::wave::WaveOutGetCounters(handle);
    EXPECT_EQ(counters.underruns, 3u);
    EXPECT_EQ(counters.underrunFrames, 580u);
    EXPECT_EQ(counters.underrunSpells, 2u);
    EXPECT_EQ(counters.skippedFrames, 0u);
}

TEST_F(WaveOutTest, PausePlaysSilenceWithoutConsuming)
{
    Open();
    Buffer& buffer = Make(441, 1);
    Write(buffer);
    clock.WaitUntilParked(); // period 0: frames 0..219
    ASSERT_EQ(os::wave::WaveOutPause(handle), os::wave::kWaveNoError);
    for (int i = 0; i < 3; ++i) {
        clock.Advance(kStep);
        clock.WaitUntilParked();
    }
    EXPECT_EQ(Position(), 220u);
    EXPECT_FALSE(buffer.header.done.load());
    ASSERT_EQ(os::wave::WaveOutRestart(handle), os::wave::kWaveNoError);
    clock.Advance(kStep);
    clock.WaitUntilParked();
    EXPECT_EQ(Position(), 440u);
    EXPECT_EQ(os::wave::WaveOutGetCounters(handle).underruns, 0u) << "a pause is no underrun";

    const std::vector<int16_t> played = capture.Take();
    ASSERT_EQ(played.size(), 5u * 220 * 2);
    // Period 0 data, three silent periods, then the header resumes at frame 220.
    EXPECT_TRUE(std::equal(buffer.data.begin(), buffer.data.begin() + 440, played.begin()));
    EXPECT_TRUE(std::all_of(played.begin() + 440, played.begin() + 4 * 440,
                            [](int16_t s) { return s == 0; }));
    EXPECT_TRUE(std::equal(buffer.data.begin() + 440, buffer.data.begin() + 880,
                           played.begin() + 4 * 440));
}

// Close refuses while a header is queued; Reset hands every header back done, sets the event
// and zeroes the position; then Close and Unprepare succeed.
TEST_F(WaveOutTest, ResetAndCloseWhilePlaying)
{
    Open();
    Buffer& a = Make(441, 1);
    Buffer& b = Make(441, 1);
    Write(a);
    Write(b);
    clock.WaitUntilParked();
    EXPECT_EQ(Position(), 220u);
    EXPECT_EQ(os::wave::WaveOutClose(handle), os::wave::kWaveErrStillPlaying);
    EXPECT_EQ(os::wave::WaveOutUnprepareHeader(handle, &a.header), os::wave::kWaveErrStillPlaying);
    ASSERT_EQ(os::wave::WaveOutReset(handle), os::wave::kWaveNoError);
    for (Buffer* buffer : {&a, &b}) {
        EXPECT_TRUE(buffer->header.done.load());
        EXPECT_FALSE(buffer->header.queued.load());
    }
    EXPECT_EQ(done.Wait(0), os::WaitResult::Signaled);
    EXPECT_EQ(Position(), 0u);
    EXPECT_EQ(os::wave::WaveOutUnprepareHeader(handle, &a.header), os::wave::kWaveNoError);
    EXPECT_EQ(os::wave::WaveOutWrite(handle, &a.header), os::wave::kWaveErrInvalidParam)
        << "an unprepared header is refused";
    EXPECT_EQ(os::wave::WaveOutClose(handle), os::wave::kWaveNoError);
    handle = nullptr;
    EXPECT_EQ(os::wave::WaveOutClose(nullptr), os::wave::kWaveErrInvalidHandle);
}

// Freewheel moves the queued frames as fast as they come and hands the sink only data: the
// capture is exactly the headers' frames in order, and no underrun is counted.
TEST_F(WaveOutTest, FreewheelCapturesExactlyTheWrittenFrames)
{
    os::audio::SetNullFreewheel(true);
    Open();
    for (int i = 0; i < 3; ++i)
        Make(441 + i * 100, int16_t(i * 1000));
    for (auto& buffer : buffers)
        Write(*buffer);
    for (auto& buffer : buffers)
        while (!buffer->header.done.load(std::memory_order_acquire))
            done.Wait(1000);

    std::vector<int16_t> expected;
    for (auto& buffer : buffers)
        expected.insert(expected.end(), buffer->data.begin(), buffer->data.end());
    const std::vector<int16_t> captured = capture.Take();
    ASSERT_EQ(captured.size(), expected.size());
    EXPECT_EQ(captured, expected);
    EXPECT_EQ(Position(), 441u + 541 + 641);
    EXPECT_EQ(os::wave::WaveOutGetCounters(handle).underruns, 0u);
}

} // namespace

namespace {

// The driver resets from its control thread while its worker may still be writing. A write
// that lands during a reset must still be played (and marked done) afterwards, or whoever waits
// for the header's done flag waits forever.
TEST_F(WaveOutTest, WritesRacingResetsLeaveNoHeaderStuck)
{
    os::audio::SetNullFreewheel(true);
    Open();
    Buffer& a = Make(100, 1);
    Buffer& b = Make(100, 1);
    for (Buffer* buffer : {&a, &b})
        ASSERT_EQ(os::wave::WaveOutPrepareHeader(handle, &buffer->header), os::wave::kWaveNoError);
    ASSERT_EQ(os::wave::WaveOutWrite(handle, &a.header), os::wave::kWaveNoError);
    ASSERT_EQ(os::wave::WaveOutWrite(handle, &b.header), os::wave::kWaveNoError);

    std::atomic<bool> quit{false};
    std::thread writer([&] {
        while (!quit.load())
            for (Buffer* buffer : {&a, &b})
                if (buffer->header.done.load(std::memory_order_acquire))
                    os::wave::WaveOutWrite(handle, &buffer->header);
    });
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(os::wave::WaveOutReset(handle), os::wave::kWaveNoError);
    quit.store(true);
    writer.join();

    for (Buffer* buffer : {&a, &b}) {
        // The limit only guards against a hang.
        for (int wait = 0; wait < 10000 && !buffer->header.done.load(); ++wait)
            done.Wait(1);
        EXPECT_TRUE(buffer->header.done.load());
    }
    EXPECT_EQ(os::wave::WaveOutClose(handle), os::wave::kWaveNoError);
    handle = nullptr;
}

} // namespace
