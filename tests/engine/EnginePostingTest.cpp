#include <thread>

#include <gtest/gtest.h>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};

// Posts from a thread of its own, as the GUI does.
template <class Post>
void PostFromAnotherThread(Post post)
{
    std::thread poster(post);
    poster.join();
}

class EnginePosting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int32_t slot : {0, 1})
            ASSERT_NE(bench.Build(slot, {kLoopingDc}), nullptr);
        bench.engine->Init();
        ASSERT_GE(bench.Play(60), 0);
        ASSERT_EQ(bench.Active(), 2);
        bench.Render();
    }

    int32_t ReleasedInSlot(int32_t slot)
    {
        int32_t n = 0;
        for (int32_t i = 0; i < bench.Active(); ++i) {
            const Voice& voice = bench.ActiveVoice(i);
            if (voice.slot.load() == slot && voice.releaseState != 0)
                ++n;
        }
        return n;
    }

    EngineTestBench bench;
};

TEST_F(EnginePosting, ReleaseVoicesActsAtTheNextRender)
{
    PostFromAnotherThread([&] { bench.engine->ReleaseVoices(1, -1); });
    EXPECT_EQ(ReleasedInSlot(1), 0);
    bench.Render();
    // Released with a 10 ms fade: gone within the block or the next.
    bench.Render();
    EXPECT_EQ(bench.Active(), 1);
    EXPECT_EQ(bench.ActiveVoice(0).slot.load(), 0);
}

TEST_F(EnginePosting, FastReleaseActsAtTheNextRender)
{
    bench.engine->multi.GetInstrument(0)->muteMode = 1;
    PostFromAnotherThread([&] { bench.engine->RequestSlotFastRelease(0); });
    EXPECT_EQ(bench.Active(), 2);
    EXPECT_EQ(ReleasedInSlot(0), 0);
    bench.Render();
    bench.Render();
    EXPECT_EQ(bench.Active(), 1);
    EXPECT_EQ(bench.ActiveVoice(0).slot.load(), 1);
}

TEST_F(EnginePosting, LevelRefreshAfterAVolumeChangeDoublesTheGains)
{
    Instrument* instrument = bench.engine->multi.GetInstrument(0);
    ASSERT_FLOAT_EQ(instrument->masterVolume, 0.5f);
    Voice* voice = nullptr;
    for (int32_t i = 0; i < bench.Active(); ++i) {
        if (bench.ActiveVoice(i).slot.load() == 0)
            voice = &bench.ActiveVoice(i);
    }
    ASSERT_NE(voice, nullptr);
    const float left = voice->gainLeft;
    const float right = voice->gainRight;
    instrument->masterVolume = 1.0f;
    PostFromAnotherThread([&] { bench.engine->UpdateVoiceLevels(-1, -1, -1); });
    EXPECT_FLOAT_EQ(voice->gainLeft, left);
    bench.Render();
    EXPECT_TRUE(NearLevel(voice->gainLeft, 2.0f * left));
    EXPECT_TRUE(NearLevel(voice->gainRight, 2.0f * right));
}

// Inside the engine's audio processing the same calls act at once.
TEST_F(EnginePosting, InsideAnAudioScopeRequestsActAtOnce)
{
    {
        AudioScope scope(bench.engine->renderGate);
        ASSERT_TRUE(scope.Entered());
        bench.engine->ReleaseVoices(0, -1);
        EXPECT_EQ(ReleasedInSlot(0), 1);
    }
    EXPECT_EQ(ReleasedInSlot(1), 0);
}

// More requests than the ring holds before one render: the overflow is kept per slot and
// nothing is lost.
TEST_F(EnginePosting, OverflowedRequestsAllActAtTheNextRender)
{
    PostFromAnotherThread([&] {
        for (int i = 0; i < 1000; ++i)
            bench.engine->UpdateVoiceLevels(0, -1, -1);
        bench.engine->ReleaseVoices(1, -1);
    });
    bench.Render();
    EXPECT_EQ(ReleasedInSlot(1) + (2 - bench.Active()), 1);
    bench.Render();
    EXPECT_EQ(bench.Active(), 1);
}

TEST_F(EnginePosting, ModulationRefreshIsTakenAfterTheVoicesBlock)
{
    PostFromAnotherThread([&] { bench.engine->RequestModulationRefresh(1, -1); });
    int32_t marked = 0;
    for (int32_t i = 0; i < bench.Active(); ++i)
        marked += bench.ActiveVoice(i).modulationRefresh.load();
    EXPECT_EQ(marked, 1);
    bench.Render();
    for (int32_t i = 0; i < bench.Active(); ++i)
        EXPECT_EQ(bench.ActiveVoice(i).modulationRefresh.load(), 0);
}

} // namespace
} // namespace notara::test
