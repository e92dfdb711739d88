#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "platform/pxl/FileType.h"
#include "stream/HDStreamingHost.h"
#include "tests/aio/AioTestSupport.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"
#include "tests/stream/WavCheck.h"

namespace {

using notara::test::AioEnvironment;
using notara::test::RunCommand;
using notara::test::SoxStatValue;

constexpr int kRate = 44100;
constexpr double kFrequency = 1000.0;
constexpr float kAmplitude = 0.5f;

// A host that renders a sine into every output and hands the first second of each block to the
// recorder, as the player's host does after its engine has rendered.
class SineHost : public AudioHost
{
public:
    explicit SineHost(HDStreamingHost* recorder) : recorder_(recorder) {}

    void Process(float**, float** outputs, int32_t, int32_t outputCount, int32_t frames) override
    {
        for (int32_t i = 0; i < frames; ++i) {
            const float s = kAmplitude * float(std::sin(2.0 * M_PI * kFrequency * double(phase_) / kRate));
            ++phase_;
            for (int32_t k = 0; k < outputCount; ++k)
                outputs[k][i] = s;
        }
        const int64_t delivered = delivered_.load(std::memory_order_relaxed);
        const int64_t wanted = kRate - delivered;
        if (outputCount < 2 || wanted <= 0)
            return;
        const int32_t n = wanted < frames ? int32_t(wanted) : frames;
        recorder_->ProcessAudio(n, outputs[0], outputs[1], 0);
        delivered_.store(delivered + n, std::memory_order_release);
    }
    int32_t GetNumOutputs() override { return 2; }

    int64_t Delivered() const { return delivered_.load(std::memory_order_acquire); }

private:
    HDStreamingHost* recorder_;
    int64_t phase_ = 0;
    std::atomic<int64_t> delivered_{0};
};

TEST(AudioToRecorderTest, ASineThroughTheRealTimeNullDeviceIsRecordedTo16BitWav)
{
    ASSERT_TRUE(VT::PXL::InitFileTypes());
    notara::test::TempDir dir;
    notara::test::ScriptedPresenter messages;
    AioEnvironment env; // real-time null device, no ALSA, preferences in temporary files
    const std::string path = dir.File("out.wav");

    HDStreamingHost recorder;
    VT::PXL::FilePath file(path.c_str());
    file.SetFileType(VT::PXL::GetStandardFileType(VT::PXL::kFileTypeWav));
    recorder.AddJob(file, 16, 2, kRate, 1);
    ASSERT_TRUE(recorder.IsRecording());

    {
        AioEnvironment::WriteText("QK AudioDevice", "MME Null Output");
        SineHost host(&recorder);
        ASSERT_EQ(host.Init(nullptr), 1);
        ASSERT_EQ(AioEnvironment::ReadText("QK AudioDevice"), "MME Null Output");
        ASSERT_TRUE(host.RestoreDevice());
        AudioDeviceManager& manager = *host.GetDeviceManager();
        ASSERT_TRUE(manager.IsRunning());
        ASSERT_EQ(manager.GetDeviceSampleRate(), kRate);
        // Completion is a count of frames; ctest's timeout bounds a device that never pulls.
        while (host.Delivered() < kRate)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        host.Stop();
        EXPECT_EQ(host.Delivered(), kRate);
    }
    recorder.Stop(1);
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;

    const auto info = RunCommand("sndfile-info '" + path + "'");
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("Sample Rate : 44100"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Channels    : 2"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Bit Width     : 16"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Frames      : 44100"), std::string::npos) << info.output;

    const auto stat = RunCommand("sox '" + path + "' -n remix 1 stat");
    ASSERT_EQ(stat.exitCode, 0) << stat.output;
    EXPECT_NEAR(SoxStatValue(stat.output, "Maximum amplitude"), kAmplitude, 0.01) << stat.output;
    EXPECT_NEAR(SoxStatValue(stat.output, "Minimum amplitude"), -kAmplitude, 0.01) << stat.output;
    EXPECT_NEAR(SoxStatValue(stat.output, "RMS     amplitude"), kAmplitude / std::sqrt(2.0), 0.01)
        << stat.output;
    EXPECT_NEAR(SoxStatValue(stat.output, "Rough   frequency"), kFrequency, kFrequency * 0.02)
        << stat.output;
}

} // namespace
