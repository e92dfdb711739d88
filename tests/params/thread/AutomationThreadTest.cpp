#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "settings/Preferences.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/FakeAudioThread.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};

// The audio side: a note now and then, and controllers 7, 10 and 20 moving every block.
void AutomationBlock(SamplerEngine& engine, int32_t block)
{
    if (block % 8 == 0)
        engine.NoteOn(1, uint8_t(50 + block % 20), 100, 0, 0, -1, 0);
    for (const uint8_t controller : {uint8_t(7), uint8_t(10), uint8_t(20)})
        engine.HandleMidiEvent(0xB0, controller, uint8_t(block * 13 % 128), 0, 1);
    engine.HandleMidiEvent(0, 0, 0, 0, 1);
}

// The GUI loads patches with automation into the slots and adds the standard controllers
// while the audio thread sends controllers and ticks the same lists.
TEST(AutomationThread, ListsChangeWhileControllersMoveThem)
{
    std::string chunk;
    {
        EngineTestBench source;
        for (int32_t slot : {0, 1}) {
            Instrument* instrument = source.Build(slot, {kLoopingDc});
            ASSERT_NE(instrument, nullptr);
            AutObj* cutoff = instrument->groups[0]->automation.Add(source.engine.get(), 2, 2, slot, 0, 0);
            ASSERT_NE(cutoff, nullptr);
            cutoff->midiCC = 20;
            cutoff->SetDelayMs(30.0f);
            AutObj* volume = instrument->automation.Add(source.engine.get(), 116, 2, slot, -1, 0);
            volume->midiCC = 20;
        }
        uint8_t* bytes = nullptr;
        const int32_t size = source.engine->SaveStateChunk(-1, &bytes);
        ASSERT_GT(size, 36);
        chunk.assign(reinterpret_cast<const char*>(bytes), size_t(size));
    }

    EngineTestBench bench;
    ASSERT_NE(bench.Build(0, {kLoopingDc}), nullptr);
    ASSERT_NE(bench.Build(2, {kLoopingDc}), nullptr);
    useStdCCs = true;
    bench.engine->Init();
    FakeAudioThread audio(*bench.engine, &AutomationBlock, std::chrono::microseconds(100));
    for (int round = 0; round < 12; ++round) {
        bench.engine->LoadStateChunk(chunk.data(), int32_t(chunk.size()));
        for (int32_t slot : {0, 1, 2})
            bench.engine->ApplyStdControllers(slot);
        audio.WaitBlocks(2);
    }
    audio.Stop();
    useStdCCs = false;
    EXPECT_EQ(audio.nonFiniteBlocks.load(), 0);
    Instrument* loaded = bench.engine->multi.GetInstrument(1);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->automation.FindBySource(7, 2), nullptr);
    EXPECT_NE(loaded->groups[0]->automation.FindBySource(20, 2), nullptr);
}

} // namespace
} // namespace notara::test
