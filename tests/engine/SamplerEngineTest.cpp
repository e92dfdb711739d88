#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "player/Preferences.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};

TEST(SamplerEngine, FreshEngineHasItsVoiceRecordsAtRest)
{
    EngineTestBench bench;
    const VoicePool& pool = bench.engine->voicePool;
    EXPECT_EQ(pool.ActiveCount(), 0);
    EXPECT_TRUE(pool.allVoicesFree.handle != nullptr && pool.allVoicesFree.handle->IsSignalled());
    for (int32_t n = 0; n < kVoiceCount; ++n) {
        const Voice* voice = pool.voicesByIndex[n];
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(pool.activeVoices[n], voice);
        EXPECT_EQ(voice->index, n);
        EXPECT_EQ(voice->loopSlot, 8);
        EXPECT_EQ(voice->slot.load(), -1);
        EXPECT_EQ(voice->zoneIndex.load(), -1);
        EXPECT_EQ(voice->groupIndex.load(), -1);
    }
    for (int32_t port : bench.engine->midiOutPorts)
        EXPECT_EQ(port, -1);
    EXPECT_EQ(bench.engine->voiceAreaLayout.voiceAreaSize % 64, 0);
    EXPECT_NE(bench.engine->VoiceAreaOf(255), nullptr);
    EXPECT_EQ(bench.engine->VoiceAreaOf(256), nullptr);
}

TEST(SamplerEngine, InitStartsOccupiedSlotsInTheirTailAndStreamingOff)
{
    EngineTestBench bench;
    bench.Build(3, {kLoopingDc});
    bench.engine->Init();
    EXPECT_TRUE(bench.engine->IsReady());
    for (int b = 0; b < 64; ++b)
        EXPECT_EQ(bench.engine->voicePool.busUseCounts[b], (b == 6 || b == 7) ? 1 : 0) << b;
    EXPECT_EQ(bench.engine->meterHoldBlocks, 10);
    EXPECT_EQ(bench.engine->voicePool.streamBuffers.GetCount(), 0u);
    EXPECT_EQ(bench.engine->streamVoiceCount, 0);
    EXPECT_EQ(qbsUnavailable, 1);
    EXPECT_FALSE(enableQBS);
    EXPECT_EQ(bench.engine->editLocked.load(), 0);
    EXPECT_EQ(bench.engine->busBuffers[1] - bench.engine->busBuffers[0], 512);
}

TEST(SamplerEngine, SecondInitChangesNothing)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    bench.Render();
    float* buses = bench.engine->busBuffers[0];
    const uint32_t frames = bench.engine->frameCounter;
    bench.engine->Init();
    EXPECT_EQ(bench.engine->busBuffers[0], buses);
    EXPECT_EQ(bench.engine->frameCounter, frames);
    EXPECT_EQ(bench.Active(), 1);
}

// The frame counter is unsigned and wraps instead of overflowing.
TEST(SamplerEngine, FrameCounterWraps)
{
    EngineTestBench bench;
    bench.engine->Init();
    bench.engine->frameCounter = 0xFFFFFF00u;
    bench.Render(512);
    EXPECT_EQ(bench.engine->frameCounter, 0x100u);
}

// Without its buses the engine cannot render: it reports the shortage and stays not ready, so
// Render writes nothing and no note starts.
TEST(SamplerEngine, FailedBusAllocationLeavesTheEngineNotReady)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.heap.failRequestSize = 64 * 2048 + 64; // the bus block with its alignment slack
    bench.engine->Init();
    bench.heap.failRequestSize = 0;
    EXPECT_FALSE(bench.engine->IsReady());
    EXPECT_EQ(bench.Play(60), -1);
    for (auto& channel : bench.channels)
        std::fill(channel.begin(), channel.end(), 3.0f);
    bench.Render(512, true, true);
    EXPECT_EQ(bench.channels[0][0], 3.0f);
}

TEST(SamplerEngine, DestroyedWithVoicesPlaying)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.Build(5, {kLoopingDc});
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    bench.Render();
    bench.engine.reset();
}

} // namespace
} // namespace notara::test
