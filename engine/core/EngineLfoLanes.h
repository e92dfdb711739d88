#pragma once
// Runs on the audio thread: the LFO steps an engine block prepares for its voices at once.

#include <cstdint>

class VoicePool;

// Before the voices render, the triangle LFOs that are expected to only step this block (amount
// 0, rendering on their own, no inputs that count) have their steps made for many voices at once
// in vector lanes; each render that finds its state where the steps start takes their end
// instead of stepping (TriangleLfo::PreparedSteps). The outputs are the same either way.
class LfoLanePass
{
public:
    // Off: every record is dropped and nothing is prepared (the tests compare both ways).
    bool enabled = true;

    // For the active voices of the pool in a block of frames.
    void Prepare(VoicePool& pool, int32_t frames) const;
};
