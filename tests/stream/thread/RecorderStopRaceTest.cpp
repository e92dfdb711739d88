#include "tests/stream/RecorderFixture.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using notara::test::RecorderFormatTest;
using notara::test::RunCommand;

// A stop races an audio thread that keeps calling ProcessAudio. Every file must come out whole:
// its header states exactly the frames on disk, whether the stop came before the first frame or
// in the middle of a block.
TEST_P(RecorderFormatTest, TwoHundredStopsRacingProcessAudio)
{
    constexpr int kRounds = 200;
    HDStreamingHost host;
    std::atomic<bool> running{true};
    std::atomic<uint64_t> blocks{0};
    std::thread audio([&] {
        float left[512], right[512];
        uint32_t seed = 1;
        while (running.load(std::memory_order_relaxed)) {
            seed = seed * 1664525u + 1013904223u;
            const int count = 1 + int(seed >> 23) % 512;
            for (int i = 0; i < count; ++i)
                left[i] = right[i] = (i & 1) ? 1.5f : -0.5f;
            host.ProcessAudio(count, left, right, 0);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    std::vector<std::string> paths;
    for (int round = 0; round < kRounds; ++round) {
        const std::string path = File("race" + std::to_string(round));
        paths.push_back(path);
        Start(host, path);
        ASSERT_TRUE(host.IsRecording());
        // From an immediate stop to one after a few blocks.
        const uint64_t until = blocks.load() + uint64_t(round % 7);
        while (blocks.load() < until)
            std::this_thread::yield();
        host.Stop(1);
        ASSERT_FALSE(host.IsRecording());
    }
    running.store(false);
    audio.join();
    // The audio thread here runs far faster than real time, so a round may drop frames; the
    // report of that is the only message allowed.
    for (const auto& shown : presenter.shown)
        EXPECT_NE(shown.text.find("frames were dropped"), std::string::npos) << shown.text;

    // One python3 run checks every file's layout and prints the frame counts.
    std::string output;
    const std::vector<int> frames = notara::test::PythonWavChecks(paths, dir.File("list.txt"), &output);
    ASSERT_EQ(frames.size(), paths.size()) << output;
    // sndfile-info reads every AIFF, the empty ones too; of the WAV files, 20 with frames.
    const bool aiff = GetParam().fileType == VT::PXL::kFileTypeAiff;
    int withFrames = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (frames[i] > 0 && (aiff || withFrames++ < 20)) {
            EXPECT_EQ(notara::test::SndfileFramesMismatch(paths[i], frames[i]), "");
        } else if (aiff) {
            const auto info = RunCommand("sndfile-info '" + paths[i] + "'");
            EXPECT_EQ(info.output.find("\n*"), std::string::npos) << info.output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RecorderFormatTest, ::testing::ValuesIn(notara::test::kRecordFormats),
                         notara::test::RecordFormatName);

} // namespace
