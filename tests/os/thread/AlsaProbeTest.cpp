#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/DeviceFamilies.h"
#include "os/DeviceProbe.h"
#include "os/audio/AlsaSupport.h"
#include "os/audio/AudioDevices.h"
#include "os/wave/Wave.h"

namespace {

using os::audio::Direction;

// An ALSA whose "default" in one direction does not open until the test lets it (a sound server
// behind it that hangs), then answers `opens`; every other open answers at once.
struct StuckAlsa
{
    std::mutex mutex;
    std::condition_variable changed;
    Direction stuckDirection = Direction::Output;
    bool released = false;
    bool opens = false;
    int stuckOpens = 0;
    int returned = 0;
};
StuckAlsa* stuck = nullptr;

bool StuckOpen(const char* pcm, Direction direction)
{
    StuckAlsa* const alsa = stuck;
    std::unique_lock<std::mutex> lock(alsa->mutex);
    if (std::string(pcm) != "default" || direction != alsa->stuckDirection)
        return alsa->released && alsa->opens;
    ++alsa->stuckOpens;
    alsa->changed.wait(lock, [alsa] { return alsa->released; });
    ++alsa->returned;
    alsa->changed.notify_all();
    return alsa->opens;
}

std::vector<std::string> Names(Direction direction)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < os::audio::AudioDeviceCount(direction); ++i)
        names.emplace_back(os::audio::GetAudioDevice(direction, i)->productName);
    return names;
}

class AlsaProbeTest : public ::testing::TestWithParam<Direction>
{
protected:
    void SetUp() override
    {
        // Never destroyed: a question left behind may wait on it after the test, until the
        // process has ended.
        static auto* kept = new std::vector<std::unique_ptr<StuckAlsa>>;
        kept->push_back(std::make_unique<StuckAlsa>());
        stuck = kept->back().get();
        stuck->stuckDirection = GetParam();
        os::audio::SetAlsaProbing(true);
        os::audio::SetAlsaPcmProbe(&StuckOpen);
    }
    void TearDown() override
    {
        Release(false);
        // The question left behind returns now, and takes itself off its family's probe.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (os::DeviceProbeOf(os::DeviceFamily::AlsaPcm).LeftBehind() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(os::DeviceProbeOf(os::DeviceFamily::AlsaPcm).LeftBehind());
        os::audio::SetAlsaPcmProbe(nullptr);
        os::audio::SetAlsaProbing(false);
        os::audio::EnumerateAudioDevices();
        os::audio::SetAlsaProbing(true);
    }
    void Release(bool opens)
    {
        std::lock_guard<std::mutex> lock(stuck->mutex);
        if (!stuck->released)
            stuck->opens = opens;
        stuck->released = true;
        stuck->changed.notify_all();
    }
    int StuckOpens()
    {
        std::lock_guard<std::mutex> lock(stuck->mutex);
        return stuck->stuckOpens;
    }
};

// Stuck in either direction, the whole listing is late: each direction lists the entry of an ALSA
// that does not answer, then its null device, and one line names ALSA. Listed again while the
// first question hangs, no second question is put (it would hang on the same thing); the entry
// chosen meanwhile finds it silent, and a driver's format queries right after are answered at
// once, even though ALSA answers again meanwhile.
TEST_P(AlsaProbeTest, ASilentAlsaIsListedAsNotAnsweringAndAskedOnceAtATime)
{
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    os::audio::EnumerateAudioDevices();
    const std::vector<std::string> outputs = Names(Direction::Output);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::vector<std::string> expected = {os::audio::kAlsaSilentName, "Null Output"};
    EXPECT_EQ(outputs, expected);
    EXPECT_EQ(Names(Direction::Input), (std::vector<std::string>{os::audio::kAlsaSilentName, "Null Input"}));
    EXPECT_EQ(os::audio::GetAudioDevice(Direction::Output, 0)->kind, os::audio::DeviceKind::AlsaSilent);
    EXPECT_NE(said.find("ALSA did not answer within 2 s and is left out of the audio devices"), std::string::npos)
        << said;
    EXPECT_LT(waited, 60.0); // the limit is 2 s; a generous bound on a loaded machine
    // Never the preferred output.
    EXPECT_EQ(os::audio::PreferredOutputDevice(), 1u);

    testing::internal::CaptureStderr();
    os::audio::EnumerateAudioDevices();
    EXPECT_EQ(Names(Direction::Output), expected);
    EXPECT_FALSE(os::audio::AskSilentAlsaAgain(GetParam(), 0));
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_EQ(StuckOpens(), 1);
    // Each line names what the first question still hangs on.
    for (std::size_t at = 0, lines = 0; lines < 2; ++lines) {
        const std::size_t line = again.find("ALSA did not answer", at);
        ASSERT_NE(line, std::string::npos) << again;
        at = again.find('\n', line);
        EXPECT_NE(again.substr(line, at - line).find("\"default\""), std::string::npos) << again;
    }

    Release(true);
    {
        std::unique_lock<std::mutex> lock(stuck->mutex);
        ASSERT_TRUE(stuck->changed.wait_for(lock, std::chrono::seconds(30), [] { return stuck->returned == 1; }));
    }
    os::wave::WaveFormat format;
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(os::wave::WaveOutOpen(nullptr, 0, format, nullptr, true), os::wave::kWaveNoError);
    EXPECT_EQ(os::audio::GetAudioDevice(Direction::Output, 0)->kind, os::audio::DeviceKind::AlsaSilent);
    EXPECT_EQ(StuckOpens(), 1);
}

// The question answered late is left to return on its own; the entry then chosen asks again,
// finds "default" opening, and is "ALSA default" in its place from then on.
TEST_P(AlsaProbeTest, TheEntryChosenOnceAlsaAnswersIsDefaultsOwnAgain)
{
    testing::internal::CaptureStderr();
    os::audio::EnumerateAudioDevices();
    ASSERT_EQ(os::audio::GetAudioDevice(GetParam(), 0)->kind, os::audio::DeviceKind::AlsaSilent);
    testing::internal::GetCapturedStderr();
    Release(true);
    {
        std::unique_lock<std::mutex> lock(stuck->mutex);
        ASSERT_TRUE(stuck->changed.wait_for(lock, std::chrono::seconds(30), [] { return stuck->returned == 1; }));
    }
    const Direction other = GetParam() == Direction::Output ? Direction::Input : Direction::Output;
    ASSERT_TRUE(os::audio::AskSilentAlsaAgain(GetParam(), 0));
    const os::audio::DeviceInfo* entry = os::audio::GetAudioDevice(GetParam(), 0);
    EXPECT_STREQ(entry->productName, "ALSA default");
    EXPECT_STREQ(entry->pcmName, "default");
    EXPECT_EQ(entry->kind, os::audio::DeviceKind::Alsa);
    // The other direction's entry is asked on its own when it is chosen.
    EXPECT_EQ(os::audio::GetAudioDevice(other, 0)->kind, os::audio::DeviceKind::AlsaSilent);
    EXPECT_FALSE(os::audio::AskSilentAlsaAgain(GetParam(), 1)); // the null device: nothing to ask
}

// A device that answered the listing and hangs when it is opened for a stream or a format query,
// until the test lets it. Shared with the question, which may outlive the test.
struct HangingDevice
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool opened = false;
    int opens = 0;
    int closes = 0;
};

// The open that hangs counts as absent by the time limit, with one line saying that the device is
// not opened and naming it; the queries a driver makes right after are answered at once, without a
// second open that would hang on the same thing, and without a second line. Once the open returns,
// what it opened is closed, and the next open is asked again and answers (nothing of it closed).
TEST(AlsaDeviceOpenTest, AnOpenThatHangsCountsAsAbsentAndWhatItOpenedIsClosedWhenItReturns)
{
    os::audio::SetAlsaProbing(false);
    os::audio::EnumerateAudioDevices();
    auto device = std::make_shared<HangingDevice>();
    const auto open = [device] {
        std::unique_lock<std::mutex> lock(device->mutex);
        ++device->opens;
        device->changed.wait(lock, [&] { return device->released; });
        device->opened = true;
    };
    const auto close = [device] {
        std::lock_guard<std::mutex> lock(device->mutex);
        device->opened = false;
        ++device->closes;
        device->changed.notify_all();
    };
    const auto counts = [device] {
        std::lock_guard<std::mutex> lock(device->mutex);
        return std::vector<int>{device->opens, device->closes};
    };

    testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(os::audio::AskAlsaDevice("plughw:7,0", open, close));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)); // the limit is 2 s
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(os::audio::AskAlsaDevice("plughw:7,0", open, close));
    // Five waits for the question left behind would take its limit each.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line = "ALSA did not answer within 2 s and the audio device is not opened; its device "
                             "\"plughw:7,0\" does not answer";
    ASSERT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find("ALSA did not answer", said.find(line) + 1), std::string::npos) << said;
    EXPECT_EQ(counts(), (std::vector<int>{1, 0}));

    {
        std::unique_lock<std::mutex> lock(device->mutex);
        device->released = true;
        device->changed.notify_all();
        ASSERT_TRUE(device->changed.wait_for(lock, std::chrono::seconds(30), [&] { return device->closes == 1; }));
        EXPECT_FALSE(device->opened);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (os::DeviceProbeOf(os::DeviceFamily::AlsaPcm).LeftBehind() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(os::audio::AskAlsaDevice("plughw:7,0", open, close));
    EXPECT_EQ(counts(), (std::vector<int>{2, 1}));
    os::audio::SetAlsaProbing(true);
}

INSTANTIATE_TEST_SUITE_P(Directions, AlsaProbeTest, ::testing::Values(Direction::Output, Direction::Input),
                         [](const auto& info) { return info.param == Direction::Output ? "Output" : "Input"; });

} // namespace
