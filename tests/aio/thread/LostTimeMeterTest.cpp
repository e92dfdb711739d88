#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "aio/drivers/LostTimeMeter.h"

namespace {

constexpr int64_t kPeriodNs = 10000000; // 441 frames at 44100 Hz
constexpr int32_t kFrames = 441;
constexpr int kSwitches = 2000;
// The first stall's lag less the period forgiven, the other 199 stalls', the reset's 50 periods,
// and the last stall's 20 periods past the one the last switch delivered.
constexpr uint64_t kLostFrames = uint64_t(1 + 199 * 2 + 50 + 20) * kFrames;
constexpr uint64_t kSpells = 202;

// An audio thread notes 2000 switches of 10 ms on a shared clock, 200 of them after stalls of 2
// periods and one after a reset that holds it 0.5 s, and then stalls for good until a stop ends
// the device, while a reader reads the counts all along (as a recording's stop may, at any
// moment): no read is ever less than one before it nor more than the counts come to at the end
// (a read torn across a switch would be, and so would one after the stop that forgot the last
// stall, which no switch ended), reads during the reset count its gap so far, and the counts end
// at the stalls' less one period of jitter plus the reset's whole gap and the last stall's.
TEST(LostTimeMeterTest, ReadsWhileTheAudioThreadNotesNeverGoBack)
{
    LostTimeMeter meter;
    meter.Start();
    std::atomic<int64_t> clock{0};
    // 1: the device is closed for the reset; 2: started again; 3: the last switch noted; 4: done
    std::atomic<int> phase{0};

    std::thread audio([&] {
        for (int i = 0; i < kSwitches; ++i) {
            if (i == kSwitches / 2) {
                meter.KeepOpen();
                phase.store(1);
                while (phase.load() != 2)
                    std::this_thread::yield();
            }
            int64_t step = kPeriodNs;
            if (i % 10 == 5)
                step += 2 * kPeriodNs;
            clock.fetch_add(i == 0 ? 0 : step);
            meter.Note(clock.load(), kFrames, 44100);
        }
        phase.store(3);
    });

    uint64_t lastRestarts = 0, lastFrames = 0, backwards = 0, beyond = 0, withinGap = 0;
    std::atomic<int> readsInLastStall{0};
    std::thread reader([&] {
        while (phase.load() != 4) {
            const bool lastStall = phase.load() == 3;
            const LostTimeMeter::Lost lost = meter.Read(clock.load());
            backwards += lost.restarts < lastRestarts || lost.frames < lastFrames;
            beyond += lost.restarts > kSpells || lost.frames > kLostFrames;
            // Before the reset: the first stall and 99 more.
            withinGap += phase.load() == 1 && lost.frames > (1 + 99 * 2) * kFrames && lost.frames < (1 + 99 * 2 + 50) * kFrames;
            lastRestarts = lost.restarts;
            lastFrames = lost.frames;
            readsInLastStall += lastStall && lost.frames == kLostFrames;
        }
    });

    while (phase.load() != 1)
        std::this_thread::yield();
    for (int step = 0; step < 50; ++step) {
        clock.fetch_add(kPeriodNs);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(meter.Start()) << "the reset's start keeps the timeline";
    phase.store(2);
    audio.join();
    // The last stall: 21 periods without a switch, read as far as it has gone, then the stop.
    clock.fetch_add(21 * kPeriodNs);
    while (readsInLastStall.load() < 10)
        std::this_thread::yield();
    meter.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    phase.store(4);
    reader.join();

    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(beyond, 0u);
    EXPECT_GT(withinGap, 0u) << "no read during the reset counted its gap so far";
    const LostTimeMeter::Lost lost = meter.Read(clock.load());
    EXPECT_EQ(lost.restarts, kSpells);
    EXPECT_EQ(lost.frames, kLostFrames);
}

} // namespace
