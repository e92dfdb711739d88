#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The streamed loop, written once for the three sample formats: the reader of a voice whose
// sample is streamed from disk. It plays the sample's preload, then the voice's ring (four
// quarters per channel that the stream thread fills), loops, keeps the ring's quarter requests
// ahead of the play position and ends the voice with a fade when the frames it needs are not in
// memory. Every read goes through a RingView built for the call; the sample's shared buffers
// are never changed.
//
// The ring mapping: with s = Q x quarterBase (plus R when negative), play position x lies at
// ring index s - preloadStart + x, taken modulo R; ring quarter k holds the frames from
// loaded[k] on. R, Q = R / 4 and H = R / 2 come from the record's ringBytes, the preload's size
// from the frames the sample's preload buffer holds.
//
// A quarter is valid for a frame when it holds what the mapping names there. A segment never
// reads a frame of a quarter that is not valid (before the preload's end while the ring has
// not started): its limit is cut before the first output whose taps reach one, and a voice
// stopped there, or whose next frame is not valid at the end of the call, fades over the call
// and ends, raising the engine's underrun flag.

#include <cstdint>

#include "engine/render/ResampleLoop.h"
#include "engine/render/VoiceScratch.h"

// Renders `frames` (in: 0..512 wanted; out: rendered) frames of the streamed voice from the
// sample's preload buffers `channels` or from the voice's ring. io as for ResampleLoop; loop
// window offsets are not read (a streamed voice plays its loops forward, without crossfade).
template <class Buffer>
void StreamedLoop(Voice& voice, const Buffer* channels, const ResampleIo& io, int32_t& frames,
                  const StreamSignals& signals);

extern template void StreamedLoop<SampleBufferFloat>(Voice&, const SampleBufferFloat*, const ResampleIo&,
                                                      int32_t&, const StreamSignals&);
extern template void StreamedLoop<SampleBuffer24>(Voice&, const SampleBuffer24*, const ResampleIo&,
                                                   int32_t&, const StreamSignals&);
extern template void StreamedLoop<SampleBuffer16>(Voice&, const SampleBuffer16*, const ResampleIo&,
                                                   int32_t&, const StreamSignals&);
