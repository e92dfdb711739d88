#pragma once
// Runs on the audio thread (Prepare): the LFO steps an engine block makes for its voices at once.

#include <cstddef>
#include <cstdint>

#include "modulation/core/Modulator.h"
#include "platform/memory/AlignedBlock.h"

class VoicePool;

// Before the voices render, the triangle LFOs that are expected to only step this block (amount
// 0, no rate input) have their steps made for many voices at once in vector lanes, with the pairs
// for the one copy per shared LFO (or the copy with a cache) that stores them; each render that
// finds its state where the steps start takes them instead of stepping
// (TriangleLfo::PreparedSteps). The outputs are the same either way.
class LfoLanePass
{
public:
    // The most LFOs per block whose pairs are made.
    static constexpr int kPairLanes = 64;

    LfoLanePass();

    // The engine's Init: makes the pairs' room, zeroed and page-locked as the engine's other
    // audio-thread memory, so that its first use faults no page in. False without the room
    // (memory short): the storing copies then step on their own.
    bool Allocate();
    // The pairs' room (empty before Allocate).
    const AlignedBlock& PairRoom() const { return pairs; }

    // Off: every record is dropped and nothing is prepared (the tests compare both ways).
    bool enabled = true;

    // For the active voices of the pool in a block of frames.
    void Prepare(VoicePool& pool, int32_t frames);

private:
    // kPairLanes areas of Modulator::kBufferFloats, kPairStride apart: areas a multiple of 4 KiB
    // apart slow the lanes' stores down several times (their addresses alias in the processor).
    static constexpr size_t kPairStride = size_t(Modulator::kBufferFloats) + 64;
    AlignedBlock pairs;
};
