#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The grain driver of the pitch_grain and tempo_grain modes: it asks the voice's grain engine
// (PlaybackModeEngine) for output frames, feeds the sub-block's per-frame modulation into the
// engine between frames, keeps the voice's read position, and restarts the engine's source at
// its end (loop count, end of the voice). The frames themselves are the engine's.
//
// The library's engine makes each segment of a channel in one run of reads (ReadRun), given the
// segment's modulation buffers; it wraps an endless loop itself, so that a segment goes on across
// the loop's wraps (a loop of a few frames wraps at nearly every frame). An engine of a derived class is asked frame by frame: per
// channel and segment the driver picks one of twelve frame loops by its flags:
//   1 fractional step, 2 per-frame step buffer (with 1), 64 grain parameter, 128 grain speed.
// Within a frame: read, advance, grain parameter, speed. Modulation values are indexed by the
// output frame's place in the sub-block, also in a segment after a refill.

#include <cstdint>

#include "samples/SampleData.h"

class VoiceScratch;
struct Voice;

// One sub-block of n frames (1..512) into the scratch's audio buffers; pitchBuffer, auxBuffer1
// and auxBuffer2 hold the pitch, formant/grain-size and grain-speed modulation when the flags
// say so. Answers the frames rendered: short, with releaseState 2, when the engine's source
// ends, or when a refill yields no frame.
template <class Buffer>
int32_t RenderGrainPath(VoiceScratch& scratch, Voice& voice, const Buffer* sources, int32_t n,
                        bool pitchModulated, bool formantModulated, bool speedModulated);

extern template int32_t RenderGrainPath<SampleBufferFloat>(VoiceScratch&, Voice&, const SampleBufferFloat*,
                                                           int32_t, bool, bool, bool);
extern template int32_t RenderGrainPath<SampleBuffer24>(VoiceScratch&, Voice&, const SampleBuffer24*,
                                                        int32_t, bool, bool, bool);
extern template int32_t RenderGrainPath<SampleBuffer16>(VoiceScratch&, Voice&, const SampleBuffer16*,
                                                        int32_t, bool, bool, bool);
