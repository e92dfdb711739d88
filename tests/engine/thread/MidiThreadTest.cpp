#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "tests/common/MappedTempDir.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/FakeAudioThread.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};

// The MIDI part of a host block before its render: a controller of its own, the messages the
// GUI queued, the flush of the coalesced controllers.
void MidiBlock(SamplerEngine& engine, int32_t block)
{
    engine.HandleMidiEvent(0xB0, 1, uint8_t(block & 0x7F), 0, 0);
    engine.DispatchQueuedMidi();
    engine.HandleMidiEvent(0, 0, 0, 0, 0);
}

// The GUI posts notes and erases a slot while the audio thread dispatches and renders: the slot
// is empty afterwards and every voice ends once the last note-off has been handled.
TEST(MidiThread, PostedNotesAndAnEraseWhileRendering)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.Build(1, {kLoopingDc});
    bench.engine->Init();
    for (int32_t slot = 0; slot < 2; ++slot)
        bench.engine->multi.GetInstrument(slot)->voiceGroups[0].maxNumVoices = 256;

    FakeAudioThread audio(*bench.engine, &MidiBlock, std::chrono::microseconds(500));
    int32_t sounded = 0;
    uint8_t previous = 0;
    for (int round = 0; round < 120; ++round) {
        const uint8_t key = uint8_t(40 + round % 40);
        // Off of the last key and on of the next back to back; one block between rounds keeps
        // the 32 records from filling, so nothing is dropped.
        if (round > 0) {
            EXPECT_EQ(bench.engine->PostMidi(0x80, previous, 64, 0), 0);
        }
        EXPECT_EQ(bench.engine->PostMidi(0x90, key, 100, 0), 0);
        previous = key;
        if (round == 60) {
            EXPECT_EQ(bench.engine->EraseSlot(1), 0);
        }
        audio.WaitBlocks(1);
        if (bench.engine->CountVoices(-1) > 0)
            ++sounded;
    }
    EXPECT_EQ(bench.engine->PostMidi(0x80, previous, 64, 0), 0);

    EXPECT_FALSE(bench.engine->IsSlotOccupied(1));
    EXPECT_EQ(bench.engine->GetInstrument(1), nullptr);
    EXPECT_TRUE(bench.engine->IsSlotOccupied(0));
    EXPECT_GT(sounded, 0);

    // The releases end within a few seconds of audio at most.
    int32_t waited = 0;
    while (bench.engine->CountVoices(-1) > 0 && waited < 1000) {
        audio.WaitBlocks(1);
        ++waited;
    }
    EXPECT_EQ(bench.engine->CountVoices(-1), 0);
    audio.Stop();
    EXPECT_EQ(bench.Active(), 0);
}

// The GUI loads patches over an occupied slot (the instrument cleared in place), a multi (every
// slot cleared) and a damaged patch while the audio thread dispatches notes and renders: each
// load ends with whole instruments, and the audio side never reads one being taken apart.
TEST(MidiThread, PatchLoadsReplaceSlotsWhileRendering)
{
    EngineTestBench bench;
    MappedTempDir dir;
    bench.Build(0, {kLoopingDc});
    bench.Build(1, {kLoopingDc});
    bench.engine->Init();
    bench.engine->multi.GetInstrument(0)->name = HeapString("replacement");
    const ContentPath program = dir.ContentPathOf("replacement.vpi");
    const ContentPath bank = dir.ContentPathOf("bank.vpm");
    ASSERT_EQ(bench.engine->ImportedSampleExport(0, program, dir.ContentPathOf("s/"), 0), 0);
    ASSERT_EQ(bench.engine->ImportedSampleExport(-1, bank, dir.ContentPathOf("s/"), 0), 0);

    FakeAudioThread audio(*bench.engine, &MidiBlock, std::chrono::microseconds(500));
    uint8_t previous = 0;
    // Rounds 7 and 15 load the multi; the last one a program.
    for (int round = 0; round < 23; ++round) {
        const uint8_t key = uint8_t(40 + round);
        if (round > 0) {
            EXPECT_EQ(bench.engine->PostMidi(0x80, previous, 64, 0), 0);
        }
        EXPECT_EQ(bench.engine->PostMidi(0x90, key, 100, 0), 0);
        previous = key;
        audio.WaitBlocks(1);
        if (round % 8 == 7) {
            EXPECT_EQ(bench.engine->LoadProgram(0, false, bank, false, false, true), 0);
        } else {
            EXPECT_EQ(bench.engine->LoadProgram(1, false, program, false, false, true), 0);
        }
        const Instrument* loaded = bench.engine->GetInstrument(1);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->zoneCount, 1);
        EXPECT_EQ(loaded->playable.load(), 1);
    }
    EXPECT_EQ(bench.engine->PostMidi(0x80, previous, 64, 0), 0);
    EXPECT_STREQ(bench.engine->GetInstrument(1)->name.GetText(), "replacement");
    EXPECT_TRUE(bench.engine->IsSlotOccupied(0));

    int32_t waited = 0;
    while (bench.engine->CountVoices(-1) > 0 && waited < 1000) {
        audio.WaitBlocks(1);
        ++waited;
    }
    EXPECT_EQ(bench.engine->CountVoices(-1), 0);
    audio.Stop();
}

} // namespace
} // namespace notara::test
