// The rack's tick on the GUI thread while the audio thread renders and flags note and disk
// activity: the values it reads are the audio thread's atomics and the engine's accessors.
#include "model/Instrument.h"
#include "tests/player_ui/PlayerWindowFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using RackTickThreadTest = notara::test::PlayerWindowFixture;

TEST_F(RackTickThreadTest, TicksWhileTheAudioThreadRendersAndFlagsActivity)
{
    Load(0);
    Load(1);
    Open();
    window->GetRack().SelectSlot(0);
    Engine().NoteOn(0, 60, 127, 0, 0, -1, 0);
    Instrument* instruments[2] = {Engine().GetInstrument(0), Engine().GetInstrument(1)};
    ASSERT_NE(instruments[0], nullptr);
    ASSERT_NE(instruments[1], nullptr);

    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            Host().Process(nullptr, outputs, 0, 2, 512);
            blocks.fetch_add(1);
        }
    });
    std::thread flags([&] {
        for (uint32_t i = 0; !stop.load(); ++i) {
            instruments[i % 2]->activity.store(1);
            if (i % 7 == 0)
                Engine().diskActivity.store(1);
            std::this_thread::yield();
        }
    });
    for (int tick = 0; tick < 500; ++tick)
        Tick();
    stop = true;
    audio.join();
    flags.join();
    EXPECT_GT(blocks.load(), 0);
}

} // namespace
