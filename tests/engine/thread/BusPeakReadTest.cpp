#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

// The GUI's level meters read the rings while the audio thread renders and posts nothing back:
// every value read is one the render wrote (0 or the voice's level), and clips are taken once.
TEST(BusPeakRead, MetersAreReadWhileRendering)
{
    EngineTestBench bench;
    bench.Build(0, {{InMemorySamples::kDc, 0, 127, 1, 127, true}});
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    const float level = 0.5f * bench.ActiveVoice(0).gainLeft;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        for (int block = 0; block < 2000; ++block)
            bench.Render();
        stop.store(true);
    });
    int reads = 0;
    while (!stop.load()) {
        float peaks[2];
        uint8_t clips[2];
        EXPECT_EQ(bench.engine->GetBusPeak(0, peaks, clips), 0);
        EXPECT_TRUE(peaks[0] == 0.0f || NearLevel(peaks[0], level)) << peaks[0];
        EXPECT_EQ(clips[0], 0);
        ++reads;
    }
    audio.join();
    EXPECT_GT(reads, 0);
}

} // namespace
} // namespace notara::test
