#pragma once

// The audio side of the import thread tests: the block callback that dispatches the posted MIDI,
// the notes each round plays on channel 1 (slot 0, rendered throughout) and channel 2 (the slot
// imported into), and rounds of imports into slot 1 while the fake audio thread renders.

#include <chrono>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "player_ui/ProgressDialog.h"
#include "tests/common/EngineFixtures.h"
#include "tests/engine/FakeAudioThread.h"

namespace notara::test {

// An initialised engine on a fake host, its pool the voice pool. Made after RegisterImporters(),
// the pool gets the foreign readers; destroyed before its host.
struct ImportTestEngine
{
    ImportTestEngine()
    {
        engine.SetHost(&host);
        engine.samplePool = &engine.voicePool;
        engine.Init();
    }

    FakeAudioHost host;
    std::unique_ptr<SamplerEngine> made = std::make_unique<SamplerEngine>();
    SamplerEngine& engine = *made;
};

inline void MidiBlock(SamplerEngine& engine, int32_t)
{
    engine.DispatchQueuedMidi();
    engine.HandleMidiEvent(0, 0, 0, 0, 0);
}

// Releases the key on both channels (0: none).
inline void ReleaseKey(SamplerEngine& engine, uint8_t key)
{
    if (key == 0)
        return;
    EXPECT_EQ(engine.PostMidi(0x80, key, 64, 0), 0);
    EXPECT_EQ(engine.PostMidi(0x81, key, 64, 0), 0);
}

// Releases the previous key, strikes the next on both channels and waits for a block.
inline void NextKey(SamplerEngine& engine, FakeAudioThread& audio, uint8_t& previous, uint8_t key)
{
    ReleaseKey(engine, previous);
    EXPECT_EQ(engine.PostMidi(0x90, key, 100, 0), 0);
    EXPECT_EQ(engine.PostMidi(0x91, key, 100, 0), 0);
    previous = key;
    audio.WaitBlocks(1);
}

inline void CancelImportAtOnce(ProgressDialog& dialog, void*)
{
    dialog.cancelled = true;
}

// Twelve imports into slot 1, every third cancelled at its first progress update; each finished
// import has `zones` zones and is playable. With refill, a cancelled import is followed by a
// whole one, so that every import replaces an instrument in the slot. The instrument in slot 0
// plays throughout and must stay as it was.
inline void ImportRoundsWhileRendering(SamplerEngine& engine, const ContentPath& location, int32_t zones,
                                       bool refill)
{
    const Instrument* other = engine.multi.GetInstrument(0);
    ASSERT_NE(other, nullptr);
    FakeAudioThread audio(engine, &MidiBlock, std::chrono::microseconds(300));
    uint8_t previous = 0;
    for (int round = 0; round < 12; ++round) {
        NextKey(engine, audio, previous, static_cast<uint8_t>(40 + round));
        const bool cancel = round % 3 == 2;
        ProgressDialog::SetUpdateHook(cancel ? &CancelImportAtOnce : nullptr, nullptr);
        EXPECT_EQ(engine.LoadPatch(1, location, false, false, true, true), cancel ? 1 : 0);
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
        const Instrument* imported = engine.multi.GetInstrument(1);
        if (cancel) {
            EXPECT_EQ(imported, nullptr);
            if (refill) {
                EXPECT_EQ(engine.LoadPatch(1, location, false, false, true, true), 0);
            }
            continue;
        }
        ASSERT_NE(imported, nullptr);
        EXPECT_EQ(imported->zoneCount, zones);
        EXPECT_EQ(imported->playable.load(), 1);
    }
    ReleaseKey(engine, previous);
    EXPECT_EQ(engine.multi.GetInstrument(0), other);
    audio.Stop();
}

} // namespace notara::test
