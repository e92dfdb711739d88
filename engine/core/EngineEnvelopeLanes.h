#pragma once

#include <cstdint>

class AhdsrLanes;
class VoicePool;

// Runs on the audio thread, once per engine block before the voices render: the AHDSR envelopes
// that each active voice is about to step on its own, sample by sample, over the rest of the
// block get those steps made ahead for all of them at once (AhdsrLanes). frames: the block's.
void PrepareEnvelopeLanes(AhdsrLanes& lanes, VoicePool& pool, int32_t frames);
