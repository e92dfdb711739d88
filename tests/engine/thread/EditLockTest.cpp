#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/FakeAudioThread.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};

void RaiseLimits(SamplerEngine& engine, int32_t slot)
{
    engine.multi.GetInstrument(slot)->voiceGroups[0].maxNumVoices = 256;
}

TEST(EditLock, WithoutVoicesReturnsAtOnceAndMarksEverything)
{
    EngineTestBench bench;
    Instrument* a = bench.Build(0, {kLoopingDc});
    Instrument* b = bench.Build(7, {kLoopingDc});
    bench.engine->Init();
    bench.engine->sequenceList.entries[0] = {0, 0};
    bench.engine->sequenceList.count = 1;
    a->zones[0]->sequence.running = 1;

    SuspendAudio(bench.engine.get());
    EXPECT_EQ(bench.engine->editLocked.load(), 1);
    EXPECT_EQ(a->busy.load(), 1);
    EXPECT_EQ(b->busy.load(), 1);
    EXPECT_EQ(a->zones[0]->sequence.running, 0);
    EXPECT_EQ(bench.engine->sequenceList.count, 0);
    ResumeAudio(bench.engine.get());
    EXPECT_EQ(bench.engine->editLocked.load(), 0);
    EXPECT_EQ(a->busy.load(), 0);
}

// No audio thread runs: the wait gives up once no render has happened for a while and frees the
// looping voices itself. Notes played while locked start nothing, also after the resume.
TEST(EditLock, NoAudioThreadFreesLoopingVoices)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.engine->Init();
    RaiseLimits(*bench.engine, 0);
    for (uint8_t key = 60; key < 64; ++key)
        ASSERT_GE(bench.Play(key), 0);
    bench.Render();
    ASSERT_EQ(bench.Active(), 4);

    SuspendAudio(bench.engine.get());
    EXPECT_EQ(bench.Active(), 0);
    EXPECT_EQ(bench.Play(70), -1);
    ResumeAudio(bench.engine.get());
    bench.Render();
    EXPECT_EQ(bench.Active(), 0);
    ASSERT_GE(bench.Play(70), 0);
    EXPECT_EQ(bench.Active(), 1);
}

// A real audio thread with looping voices: the voices fade out and are freed by the renders.
TEST(EditLock, AudioThreadFreesLoopingVoices)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.engine->Init();
    RaiseLimits(*bench.engine, 0);
    for (uint8_t key = 60; key < 70; ++key)
        ASSERT_GE(bench.Play(key), 0);
    FakeAudioThread audio(*bench.engine, nullptr, std::chrono::milliseconds(2));
    while (audio.blocks.load() < 3)
        std::this_thread::yield();
    SuspendAudio(bench.engine.get());
    EXPECT_EQ(bench.Active(), 0);
    const int32_t blocks = audio.blocks.load();
    while (audio.blocks.load() < blocks + 3)
        std::this_thread::yield();
    EXPECT_EQ(bench.Active(), 0);
    ResumeAudio(bench.engine.get());
    audio.Stop();
}

// The audio thread starts a note in every block while the GUI locks: once SuspendAudio returns,
// no voice is active and none starts until ResumeAudio.
TEST(EditLock, NoteOnRacingTheLockNeverSurvivesIt)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.engine->Init();
    RaiseLimits(*bench.engine, 0);
    // Each block plays a note before its render, as the MIDI of a host block.
    std::atomic<int32_t> started{0};
    FakeAudioThread audio(*bench.engine,
                          [&started](SamplerEngine& engine, int32_t block) {
                              if (engine.NoteOn(1, uint8_t(40 + block % 41), 100, 0, 0, -1, 0) >= 0)
                                  started.fetch_add(1);
                          },
                          std::chrono::milliseconds(2));
    for (int round = 0; round < 20; ++round) {
        const int32_t before = started.load();
        while (started.load() < before + 2)
            std::this_thread::yield();
        SuspendAudio(bench.engine.get());
        const int32_t blocks = audio.blocks.load();
        while (audio.blocks.load() < blocks + 2)
            std::this_thread::yield();
        EXPECT_EQ(bench.Active(), 0) << "round " << round;
        ResumeAudio(bench.engine.get());
    }
    audio.Stop();
}

TEST(EditLock, Nests)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    bench.engine->Init();
    SuspendAudio(bench.engine.get());
    SuspendAudio(bench.engine.get());
    ResumeAudio(bench.engine.get());
    EXPECT_EQ(bench.engine->editLocked.load(), 1);
    EXPECT_EQ(instrument->busy.load(), 1);
    EXPECT_EQ(bench.Play(60), -1);
    ResumeAudio(bench.engine.get());
    EXPECT_EQ(bench.engine->editLocked.load(), 0);
    EXPECT_EQ(instrument->busy.load(), 0);
    // One resume too many does nothing.
    ResumeAudio(bench.engine.get());
    EXPECT_EQ(bench.engine->editLocked.load(), 0);
    SuspendAudio(bench.engine.get());
    EXPECT_EQ(bench.engine->editLocked.load(), 1);
    ResumeAudio(bench.engine.get());
    EXPECT_EQ(bench.engine->editLocked.load(), 0);
}

// Called from inside the engine's audio processing the lock cannot wait for the renderer: it
// frees the voices itself.
TEST(EditLock, InsideAnAudioScopeFreesAtOnce)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    {
        AudioScope scope(bench.engine->renderGate);
        ASSERT_TRUE(scope.Entered());
        SuspendAudio(bench.engine.get());
        EXPECT_EQ(bench.Active(), 0);
        EXPECT_EQ(bench.engine->editLocked.load(), 1);
    }
    ResumeAudio(bench.engine.get());
    EXPECT_EQ(bench.engine->editLocked.load(), 0);
}

// While the GUI holds the gate the audio entry does nothing and leaves the outputs alone.
TEST(EditLock, RenderSkipsWhileTheGateIsHeldForAnEdit)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    {
        EditGateHold hold(bench.engine->renderGate);
        std::thread audio([&] { bench.Render(); });
        audio.join();
    }
    EXPECT_EQ(bench.channels[0][0], 0.0f);
    EXPECT_EQ(bench.ActiveVoice(0).age, 0);
    bench.Render();
    EXPECT_GT(bench.channels[0][0], 0.0f);
}

} // namespace
} // namespace notara::test
