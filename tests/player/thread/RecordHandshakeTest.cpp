#include "tests/player/PlayerFixture.h"

#include <thread>

#include "tests/stream/WavCheck.h"

namespace notara::test {
namespace {

using RecordHandshakeTest = PlayerFixture;

// An audio thread runs the player host's blocks without pause while the GUI thread starts and
// stops recordings: each stop must wait for a block that is feeding the recorder, so every file
// is closed whole.
TEST_F(RecordHandshakeTest, StopsDuringBlocksLeaveWholeFiles)
{
    WritePatch("Demo", 1);
    ASSERT_EQ(player->LoadSlot(0, 1), 1);
    Engine().NoteOn(1, 60, 127, 0, 0, -1, 0);

    std::vector<float> left(700), right(700);
    float* outputs[2] = {left.data(), right.data()};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            Host().Process(nullptr, outputs, 0, 2, 700);
            blocks.fetch_add(1);
        }
    });

    constexpr int kRounds = 24;
    for (int round = 0; round < kRounds; ++round) {
        const std::string path = dir.File("take" + std::to_string(round) + ".wav");
        player->PrepareRecord(path.c_str(), 0);
        ASSERT_EQ(player->StartRecord(), 1);
        const int64_t seen = blocks.load();
        while (blocks.load() < seen + 1 + round % 3)
            std::this_thread::yield();
        EXPECT_EQ(player->StopRecord(), 0);
    }
    stop = true;
    audio.join();

    for (int round = 0; round < kRounds; ++round) {
        const CommandResult check = PythonWavCheck(dir.File("take" + std::to_string(round) + ".wav"));
        EXPECT_EQ(check.output.substr(0, 3), "OK ") << round << ": " << check.output;
    }
}

} // namespace
} // namespace notara::test
