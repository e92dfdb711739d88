#include "tests/stream/RecorderFixture.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using notara::test::RecorderFixture;
using notara::test::RunCommand;

// A stop races an audio thread that keeps calling ProcessAudio. Every file must come out whole:
// its header states exactly the frames on disk, whether the stop came before the first frame or
// in the middle of a block.
TEST_F(RecorderFixture, TwoHundredStopsRacingProcessAudio)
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
        const std::string path = dir.File("race" + std::to_string(round) + ".wav");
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

    // One python3 run checks every file: RIFF size = length - 8, data size = length - 112 and a
    // whole number of frames, and the wave module opens it. It prints the frame counts.
    const std::string list = dir.File("list.txt");
    {
        std::ofstream out(list);
        for (const std::string& p : paths)
            out << p << "\n";
    }
    const std::string script =
        "import struct,sys,wave\n"
        "for p in open(sys.argv[1]).read().split():\n"
        "    d=open(p,'rb').read(); n=len(d)\n"
        "    assert d[0:4]==b'RIFF' and struct.unpack('<I',d[4:8])[0]==n-8, p\n"
        "    assert d[104:108]==b'data' and struct.unpack('<I',d[108:112])[0]==n-112, p\n"
        "    assert (n-112)%4==0, p\n"
        "    print(wave.open(p,'rb').getnframes())\n";
    const auto check = RunCommand(notara::test::Python3() + " -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\" '" + list + "'");
    ASSERT_EQ(check.exitCode, 0) << check.output;
    std::istringstream frames(check.output);
    int withFrames = 0;
    for (const std::string& p : paths) {
        int n = -1;
        frames >> n;
        ASSERT_GE(n, 0) << p;
        // sndfile-info reports an error for a valid 0-frame file, so it sees only files with frames.
        if (n > 0 && withFrames++ < 20) {
            const auto info = RunCommand("sndfile-info '" + p + "'");
            EXPECT_EQ(info.output.find("rror"), std::string::npos) << info.output;
            EXPECT_NE(info.output.find("Frames      : " + std::to_string(n)), std::string::npos) << info.output;
        }
    }
}

} // namespace
