#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "aio/DriverManager.h"
#include "aio/MmeDriver.h"
#include "os/HostPath.h"
#include "os/TimeGetTime.h"
#include "os/audio/AudioDevices.h"
#include "platform/pxl/RegistryStore.h"
#include "player/include/NotaraLib.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempRegistry.h"
#include "tests/player/PreferenceGlobalsGuard.h"
#include "tests/os/thread/NullDeviceClock.h"
#include "tests/stream/WavCheck.h"

namespace {

using notara::test::RunCommand;

// A library started through its exports on a store of its own, playing through the null device
// (the store names no other), which streams in real time on its own thread.
class RecordThroughExportsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(VT::PXL::CreateRegistryStore("NotaraLib", "????"), 1);
        const std::string install = os::ToWindowsPath(dir.Path().c_str()) + "\\";
        VT::PXL::GetRegistryStore()->WriteString("InstallDir", install.c_str(), VT::PXL::kScopeUser);
        VT::PXL::GetRegistryStore()->WriteString("QK AudioDevice", "MME Null Output", VT::PXL::kScopeUser);
        VT::PXL::DestroyRegistryStore();
        ASSERT_EQ(VTPlexonLibInit(&handle, 0), 1);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override
    {
        if (handle != nullptr)
            VTPlexonLibDeInit(handle);
    }

    std::vector<int> CheckWavs(const std::vector<std::string>& paths)
    {
        std::string output;
        const std::vector<int> frames = notara::test::PythonWavChecks(paths, dir.File("list.txt"), &output);
        EXPECT_EQ(frames.size(), paths.size()) << output;
        return frames;
    }

    void ExpectSndfileReads(const std::string& path, int frames)
    {
        EXPECT_EQ(notara::test::SndfileFramesMismatch(path, frames), "");
    }

    notara::test::PreferenceGlobalsGuard guard;
    notara::test::TempRegistry registry;
    notara::test::TempDir dir;
    notara::test::ScriptedPresenter presenter;
    void* handle = nullptr;
};

TEST_F(RecordThroughExportsTest, ThreeHundredRecordingsWhileTheDeviceStreams)
{
    constexpr int kRounds = 300;
    std::vector<std::string> paths;
    for (int round = 0; round < kRounds; ++round) {
        const std::string path = dir.File("take" + std::to_string(round) + ".wav");
        paths.push_back(path);
        ASSERT_EQ(VTPlexonLibPrepareRecord(handle, path.c_str(), 0), 1);
        ASSERT_EQ(VTPlexonLibStartRecord(handle), 1) << round;
        // From a stop at once to one a few device blocks later.
        if (round % 4 != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
        ASSERT_EQ(VTPlexonLibStopRecord(handle), 0);
    }
    // A real-time device on a busy machine may fall behind now and then; the stop reports that
    // time, which says nothing about the handshake. Any other report is a fault.
    for (const auto& shown : presenter.shown) {
        const bool late = shown.text.find("fell behind real time") != std::string::npos;
        const bool other = shown.text.find("dropped") != std::string::npos ||
                           shown.text.find("failed") != std::string::npos ||
                           shown.text.find("largest size") != std::string::npos;
        if (!late || other)
            ADD_FAILURE() << shown.text;
    }

    const std::vector<int> frames = CheckWavs(paths);
    ASSERT_EQ(frames.size(), paths.size());
    int withFrames = 0;
    for (size_t i = 0; i < paths.size(); ++i)
        if (frames[i] > 0 && withFrames++ < 10)
            ExpectSndfileReads(paths[i], frames[i]);
    EXPECT_GT(withFrames, 0); // the device really streamed into some of them
}

TEST_F(RecordThroughExportsTest, DeInitWhileRecordingLeavesACompleteWav)
{
    const std::string path = dir.File("cut.wav");
    ASSERT_EQ(VTPlexonLibPrepareRecord(handle, path.c_str(), 0), 1);
    ASSERT_EQ(VTPlexonLibStartRecord(handle), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    VTPlexonLibDeInit(handle);
    handle = nullptr;

    const std::vector<int> frames = CheckWavs({path});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_GT(frames[0], 0);
    if (frames[0] > 0)
        ExpectSndfileReads(path, frames[0]);
}

// Mode 1 records AIFF; a name without extension gets ".aif".
TEST_F(RecordThroughExportsTest, ModeOneRecordsAnAiff)
{
    const std::string take = dir.File("take");
    ASSERT_EQ(VTPlexonLibPrepareRecord(handle, take.c_str(), 1), 1);
    ASSERT_EQ(VTPlexonLibStartRecord(handle), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(VTPlexonLibStopRecord(handle), 0);
    EXPECT_FALSE(std::filesystem::exists(take));
    const std::string path = take + ".aif";
    const std::vector<int> frames = CheckWavs({path});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_GT(frames[0], 0);
    if (frames[0] > 0)
        ExpectSndfileReads(path, frames[0]);
    EXPECT_EQ(RunCommand("soxi -t '" + path + "'").output, "aiff\n");
}

// The same on a null device whose clock the test moves, and that clock the events' too (as real
// time is both on a machine): a device that falls a second behind restarts its clock and skips
// that second. Each period the driver's worker refills what the device played before the clock
// moves on, as it would in real time on an idle machine: a refill late for the device would be
// lost time too.
class LateDeviceRecordTest : public RecordThroughExportsTest
{
protected:
    void SetUp() override
    {
        steppedClock = &clock;
        previousSource = os::SetTimeGetTimeSource(&SteppedMilliseconds);
        os::audio::SetNullDeviceClock(&clock);
        RecordThroughExportsTest::SetUp();
    }
    void TearDown() override
    {
        RecordThroughExportsTest::TearDown();
        os::audio::SetNullDeviceClock(nullptr);
        os::SetTimeGetTimeSource(previousSource);
        steppedClock = nullptr;
    }
    static uint64_t SteppedMilliseconds() { return uint64_t(steppedClock->NowNanoseconds() / 1000000); }

    MmeDriver* Output()
    {
        MmeDriver* output = nullptr;
        for (AudioDriver* driver : GetDriverManager()->drivers)
            if (auto* mme = dynamic_cast<MmeDriver*>(driver); mme != nullptr && std::string(mme->Name()) == "MME Null Output")
                output = mme;
        return output;
    }
    void RunPeriods(int periods)
    {
        MmeDriver* output = Output();
        ASSERT_NE(output, nullptr);
        auto settle = [&] {
            clock.WaitUntilParked();
            while (!output->OutputsQueued())
                std::this_thread::yield();
        };
        for (int i = 0; i < periods; ++i) {
            settle();
            clock.Advance(kPeriod);
        }
        settle();
    }
    // Stops the recording while the device goes on in real time (a period of its clock every
    // real millisecond), as a device that still plays does.
    void StopWhileTheDevicePlays()
    {
        std::atomic<bool> stopped{false};
        std::thread device([&] {
            while (!stopped.load()) {
                clock.Advance(kPeriod);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        EXPECT_EQ(VTPlexonLibStopRecord(handle), 0);
        stopped.store(true);
        device.join();
    }
    // The seconds the report of the last shown message says are missing, -1 without one.
    double ReportedMissing(const std::string& lead)
    {
        if (presenter.shown.empty())
            return -1;
        const std::string& text = presenter.shown.back().text;
        const size_t at = text.find(lead);
        EXPECT_NE(at, std::string::npos) << text;
        EXPECT_NE(text.find(" s of the song are missing from the recording."), std::string::npos) << text;
        return at == std::string::npos ? -1 : std::stod(text.substr(at + lead.size()));
    }

    static constexpr int64_t kPeriod = 5000000; // a little more than a 220-frame period at 44100 Hz
    static inline testsupport::SteppedAudioClock* steppedClock = nullptr;
    os::TimeSource previousSource = nullptr;
    testsupport::SteppedAudioClock clock;
};

// The take follows the song's clock: a device that skips a second while it goes on playing
// delivers that second later, and the stop waits for it: the take is whole and nothing is said.
// One that stops delivering leaves the take short, and the stop says by how much: the second less
// the part of a period that was still due when the clock jumped, within a block of the device.
TEST_F(LateDeviceRecordTest, TheTakeWaitsForTheTimeTheDeviceSkippedOrSaysWhatItLacks)
{
    constexpr double kRate = 44100.0;
    const std::string whole = dir.File("whole.wav");
    ASSERT_EQ(VTPlexonLibPrepareRecord(handle, whole.c_str(), 0), 1);
    ASSERT_EQ(VTPlexonLibStartRecord(handle), 1);
    const int64_t started = clock.NowNanoseconds();
    RunPeriods(20);
    clock.Advance(1000000000);
    RunPeriods(20);
    const double span = double(clock.NowNanoseconds() - started) * 1e-9;
    StopWhileTheDevicePlays();
    EXPECT_TRUE(presenter.shown.empty()) << presenter.shown.front().text;
    std::vector<int> frames = CheckWavs({whole});
    ASSERT_EQ(frames.size(), 1u);
    // The recording's span on the clock (1.2 s) within a block of the device each way.
    EXPECT_NEAR(frames[0] / kRate, span, 0.02);

    const std::string late = dir.File("late.wav");
    ASSERT_EQ(VTPlexonLibPrepareRecord(handle, late.c_str(), 0), 1);
    ASSERT_EQ(VTPlexonLibStartRecord(handle), 1);
    RunPeriods(20);
    clock.Advance(1000000000);
    RunPeriods(20);
    ASSERT_EQ(VTPlexonLibStopRecord(handle), 0);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_NEAR(ReportedMissing("the audio device fell behind real time once; about "), 1.0, 0.02);
    frames = CheckWavs({late});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NEAR(frames[0] / kRate, 0.2, 0.02);

    // A recording on time reports nothing.
    const std::string onTime = dir.File("on-time.wav");
    ASSERT_EQ(VTPlexonLibPrepareRecord(handle, onTime.c_str(), 0), 1);
    ASSERT_EQ(VTPlexonLibStartRecord(handle), 1);
    RunPeriods(40);
    StopWhileTheDevicePlays();
    EXPECT_EQ(presenter.shown.size(), 1u);
}

} // namespace
