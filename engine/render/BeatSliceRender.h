#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The beat-slice path of the tempo_grain2 mode: the voice's slice table moves its play position
// at the tempo's speed and each channel reads the table's windows through the crossfade readers
// (CrossfadeReader.h) at the voice's step, or at step 1 exactly, which reads the stored frames
// of the windows (a cubic read at fraction 0 gives its middle tap back unchanged).

#include <cstdint>

#include "samples/SampleData.h"

class VoiceScratch;
struct Voice;

// One sub-block of n frames (1..512) into the scratch's audio buffers. The table takes the
// voice's loop and play end, each channel reads from the same table state (pitchBuffer when
// pitchModulated, the tune from auxBuffer2 once per pass when speedModulated), a loop wrap
// counts the voice's loop down once per sub-block, and the voice's position follows the play
// position. A table that has ended renders nothing and ends the voice (releaseState 2). Answers
// the frames rendered: n (the readers fill the rest with zeros when the slices end), or 0 for a
// table that had ended.
template <class Buffer>
int32_t RenderBeatSlicePath(VoiceScratch& scratch, Voice& voice, const Buffer* sources, int32_t n,
                            bool pitchModulated, bool speedModulated);

extern template int32_t RenderBeatSlicePath<SampleBufferFloat>(VoiceScratch&, Voice&,
                                                               const SampleBufferFloat*, int32_t, bool,
                                                               bool);
extern template int32_t RenderBeatSlicePath<SampleBuffer24>(VoiceScratch&, Voice&, const SampleBuffer24*,
                                                            int32_t, bool, bool);
extern template int32_t RenderBeatSlicePath<SampleBuffer16>(VoiceScratch&, Voice&, const SampleBuffer16*,
                                                            int32_t, bool, bool);
