#pragma once

// The audio side of the import thread tests: the block callback that dispatches the posted MIDI,
// and the notes each round plays on channel 1 (slot 0, rendered throughout) and channel 2 (the
// slot imported into).

#include <cstdint>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "tests/engine/FakeAudioThread.h"

namespace notara::test {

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

} // namespace notara::test
