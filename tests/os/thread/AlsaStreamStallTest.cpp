#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/DebugOutput.h"
#include "os/DeviceFamilies.h"
#include "os/DeviceProbe.h"
#include "os/audio/AlsaStream.h"
#include "os/audio/AlsaSupport.h"
#include "os/audio/AudioDevices.h"
#include "os/audio/AudioStream.h"

// ALSA's null PCM stands for the device; what its writes do is the stand-in's. The null PCM
// itself takes every frame at once: a device without a clock.

namespace {

using Clock = std::chrono::steady_clock;
using os::audio::Direction;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// How the stand-in device behaves: it takes frames for `takesFor` seconds of its first write,
// then either takes none (-EAGAIN) or holds the write until the test lets it go.
struct StandIn
{
    double takesFor = 0.0;
    bool holds = false;

    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int held = 0;
    Clock::time_point first{};
    bool started = false;
};
// Never destroyed: a write held past the test returns into it.
StandIn* standIn = nullptr;

long StandInTransfer(snd_pcm_t*, int16_t*, uint32_t count, Direction)
{
    StandIn& device = *standIn;
    std::unique_lock<std::mutex> lock(device.mutex);
    if (!device.started) {
        device.started = true;
        device.first = Clock::now();
    }
    if (std::chrono::duration<double>(Clock::now() - device.first).count() < device.takesFor) {
        lock.unlock();
        // About real time: a period of 5 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return long(count);
    }
    if (device.holds && !device.released) {
        ++device.held;
        device.changed.notify_all();
        device.changed.wait(lock, [&] { return device.released; });
        return -EAGAIN;
    }
    lock.unlock();
    // What the wait on a device that takes nothing does, a little of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return -EAGAIN;
}

struct CountingClient final : os::audio::StreamClient
{
    std::atomic<int> calls{0};
    uint32_t FillOutput(int16_t*, uint32_t frames) override
    {
        calls.fetch_add(1);
        return frames;
    }
    void PeriodDone() override { calls.fetch_add(1); }
};

os::audio::StreamFormat Format()
{
    os::audio::StreamFormat format;
    format.rate = 44100;
    format.channels = 2;
    format.periodFrames = 220;
    return format;
}

struct StallCase
{
    const char* name;
    double takesFor;
    bool holds;
};

class AlsaStreamStallTest : public ::testing::TestWithParam<StallCase>
{
protected:
    void SetUp() override
    {
        static auto* kept = new std::vector<std::unique_ptr<StandIn>>;
        kept->push_back(std::make_unique<StandIn>());
        standIn = kept->back().get();
        standIn->takesFor = GetParam().takesFor;
        standIn->holds = GetParam().holds;
        os::audio::SetAlsaProbing(false);
        os::audio::EnumerateAudioDevices();
        os::audio::SetAlsaTransfer(&StandInTransfer);
    }
    void TearDown() override
    {
        Release();
        os::audio::SetAlsaTransfer(nullptr);
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (os::DeviceProbeOf(os::DeviceFamily::AlsaPcm).LeftBehind() && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(os::DeviceProbeOf(os::DeviceFamily::AlsaPcm).LeftBehind());
        os::audio::SetAlsaProbing(true);
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(standIn->mutex);
        standIn->released = true;
        standIn->changed.notify_all();
    }
};

// A device that takes nothing from the start, or stops after a while, by taking none or by
// holding the write inside ALSA: the stall is said within its limit in one line naming the
// device, the stop returns within a question's limit, and no client call comes after it, even
// once a held write returns. Nothing stays behind once it has.
TEST_P(AlsaStreamStallTest, ADeviceThatStopsTakingAudioIsSaidAndItsStopReturns)
{
    CountingClient client;
    os::audio::StreamResult result;
    auto stream = os::audio::AlsaStream::Open("null", Direction::Output, Format(), &client, &result);
    ASSERT_TRUE(stream != nullptr) << int(result.error) << " " << result.alsaError;
    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    ASSERT_TRUE(stream->Start());
    bool said = false;
    while (!said && SecondsSince(start) < 60.0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        said = os::audio::ReportStoppedAudioDevices();
    }
    const double noticed = SecondsSince(start) - GetParam().takesFor;
    EXPECT_TRUE(said);
    // The limit is 3 s; a generous bound on a loaded machine, far from "never".
    EXPECT_GE(noticed, 2.5);
    EXPECT_LT(noticed, 15.0);
    if (GetParam().takesFor > 0.0) {
        EXPECT_GT(stream->Counters().frames, 0u);
    }

    const auto stopping = Clock::now();
    stream->Stop();
    EXPECT_LT(SecondsSince(stopping), 15.0); // a question's limit is 2 s
    const int callsAtStop = client.calls.load();
    // While a stop is left behind, ALSA is not asked again: an open counts as absent, said once.
    if (GetParam().holds) {
        EXPECT_FALSE(os::audio::AskAlsaDevice("null", [] {}, [] {}));
        EXPECT_FALSE(os::audio::AskAlsaDevice("null", [] {}, [] {}));
    }
    Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(client.calls.load(), callsAtStop);
    stream.reset();
    const std::string text = testing::internal::GetCapturedStderr();
    const std::string line = GetParam().takesFor > 0.0 ? "the audio device (ALSA's \"null\") stopped taking audio 0."
                                                       : "the audio device (ALSA's \"null\") took no audio from its stream's start";
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    // Said once, and the stop says no more of it.
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;
    const std::size_t late = text.find("ALSA did not answer within 2 s and the audio device is not opened");
    EXPECT_EQ(late != std::string::npos, GetParam().holds) << text;
    if (late != std::string::npos) {
        EXPECT_EQ(text.find("ALSA did not answer", late + 1), std::string::npos) << text;
    }
    EXPECT_FALSE(os::audio::ReportStoppedAudioDevices());
}

INSTANTIATE_TEST_SUITE_P(Devices, AlsaStreamStallTest,
                         ::testing::Values(StallCase{"TakesNone", 0.0, false}, StallCase{"StopsTaking", 0.4, false},
                                           StallCase{"HoldsAtOnce", 0.0, true}, StallCase{"HoldsLater", 0.4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the debug output received, and on which threads.
struct DebugLines
{
    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> lines;
    static void Take(const char* text, void* context)
    {
        auto& self = *static_cast<DebugLines*>(context);
        std::lock_guard<std::mutex> lock(self.mutex);
        self.lines.emplace_back(text, std::this_thread::get_id());
    }
};

// A device that takes every frame at once (ALSA's null PCM, a device without a clock) is held to
// the system clock: a second of its stream moves about a second of audio, not minutes of it. The
// debug line that says so is written once, by the thread that stops the stream: the device's
// thread writes nothing out.
TEST(AlsaStreamPaceTest, ADeviceWithoutAClockIsHeldToRealTime)
{
    os::audio::SetAlsaProbing(false);
    os::audio::EnumerateAudioDevices();
    DebugLines debug;
    os::SetDebugOutputSink(&DebugLines::Take, &debug);
    CountingClient client;
    os::audio::StreamResult result;
    auto stream = os::audio::AlsaStream::Open("null", Direction::Output, Format(), &client, &result);
    ASSERT_TRUE(stream != nullptr) << int(result.error) << " " << result.alsaError;
    const auto start = Clock::now();
    ASSERT_TRUE(stream->Start());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t frames = stream->Counters().frames;
    const double elapsed = SecondsSince(start);
    stream->Stop();
    stream.reset();
    os::SetDebugOutputSink(nullptr, nullptr);
    EXPECT_LT(double(frames), (elapsed + 0.2) * 44100.0 + 4 * 220);
    EXPECT_GT(double(frames), 0.5 * 44100.0);
    EXPECT_FALSE(os::audio::ReportStoppedAudioDevices());
    os::audio::SetAlsaProbing(true);
    int paced = 0;
    for (const auto& [text, thread] : debug.lines) {
        if (text.find("moves audio faster than real time") == std::string::npos)
            continue;
        ++paced;
        EXPECT_EQ(text, "ALSA \"null\" moves audio faster than real time: held to the system clock\n");
        EXPECT_EQ(thread, std::this_thread::get_id()) << "written by another thread";
    }
    EXPECT_EQ(paced, 1);
}

} // namespace
