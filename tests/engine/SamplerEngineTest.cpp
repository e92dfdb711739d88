#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "samples/StreamingClient.h"
#include "settings/Preferences.h"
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

// A streaming client that always registers, and the streaming settings restored afterwards.
class LoadedExtension
{
public:
    LoadedExtension()
    {
        hooks_.context = this;
        hooks_.initialize = [](void*) { return int32_t(3); };
        hooks_.setBufferSize = [](void* self, int32_t, int32_t bytes) {
            static_cast<LoadedExtension*>(self)->lastBufferSize = bytes;
        };
        StreamingClient::SetHooks(&hooks_);
        enableQBS = true;
    }
    ~LoadedExtension()
    {
        StreamingClient::SetHooks(nullptr);
        enableQBS = enabled_;
        numVoicesQBS = voices_;
        bufferSizeQBS = size_;
        bufferSizeVoiceQBS = voiceSize_;
        qbsUnavailable = 0;
    }

    int32_t lastBufferSize = -1;

private:
    StreamingClientHooks hooks_;
    bool enabled_ = enableQBS;
    int32_t voices_ = numVoicesQBS;
    int32_t size_ = bufferSizeQBS;
    int32_t voiceSize_ = bufferSizeVoiceQBS;
};

// With the extension: the voice count is normalised to 8..248, every record gets its buffer; a
// record whose buffer cannot be allocated is dropped, and with none left streaming is off.
TEST(SamplerEngine, InitWithStreamingKeepsOnlyUsableRecords)
{
    struct Case
    {
        int32_t voices;
        bool failBuffers;
        uint32_t records;
    };
    for (const Case& c : {Case{4, false, 8}, Case{32, false, 32}, Case{300, false, 248},
                          Case{16, true, 0}}) {
        LoadedExtension extension;
        numVoicesQBS = c.voices;
        bufferSizeQBS = 0x6000;
        bufferSizeVoiceQBS = 0x6000;
        EngineTestBench bench;
        if (c.failBuffers)
            bench.heap.failRequestSize = 0x6000 + 256;
        bench.engine->Init();
        bench.heap.failRequestSize = 0;
        EXPECT_EQ(qbsUnavailable, 0);
        EXPECT_EQ(bench.engine->voicePool.streamBuffers.GetCount(), c.records) << c.voices;
        EXPECT_EQ(bench.engine->streamVoiceCount, int32_t(c.records));
        for (uint32_t j = 0; j < bench.engine->voicePool.streamBuffers.GetCount(); ++j)
            EXPECT_TRUE(bench.engine->voicePool.streamBuffers.At(j)->IsUsable());
        EXPECT_EQ(enableQBS, !c.failBuffers);
        EXPECT_EQ(extension.lastBufferSize, c.failBuffers ? 0 : 0x6000);
    }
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
