#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The resample loop of the sampler mode, written once for the three sample formats: it reads a
// voice's sample at a fractional position stepped by the voice's pitch (and an optional per-frame
// pitch buffer), plays the zone's loops (forward, alternating, crossfaded, counted through
// Voice::AdvanceLoop), follows loop-window modulation at control rate and feeds an envelope
// follower that modulates the pitch from the voice's own output. All state that lasts lives in
// the voice.
//
// One pass is cut into segments that end where something has to happen (crossfade start, loop
// end, play end, block end); every segment picks one of 60 kernels by its mode bits:
//   1 interpolate, 2 pitch buffer, 4 reverse, 8 follower multiplies, 16 follower stores,
//   32 crossfade, 256 loop start modulated, 512 loop length modulated.
// Reverse together with crossfade has no kernel: such a segment renders nothing and the loop
// plays shortened by the crossfade length.

#include <cstdint>

#include "samples/SampleData.h"

class EnvFollowModulator;
struct LoopRecord;
class VoiceScratch;
struct Voice;

// What one pass reads and writes besides the voice and its sample.
struct ResampleIo
{
    // Channel outputs from frame 0 of the pass (stored, not added). out[1] is used only for a
    // stereo sample; samples with more channels render their first two.
    float* out[2] = {nullptr, nullptr};
    // Per-frame pitch factors of the pass, or null when the pitch is not modulated. A follower
    // writes its factors into it (channel 1 then steps by what channel 0 wrote).
    float* pitch = nullptr;
    // Loop-window offsets, one value per 32 output frames as fractions of the sample length, or
    // null when that side of the window is not modulated.
    const float* loopStartOffsets = nullptr;
    const float* loopLengthOffsets = nullptr;
    // The envelope follower routed to the pitch, or null; it runs only together with `pitch`.
    EnvFollowModulator* follower = nullptr;
    // No other modulator wrote `pitch` in this pass: the follower stores instead of multiplying.
    bool followerFirst = false;
    // Take the vector forms of the block kernels (same bits as the generic ones).
    bool vector = false;
};

// Renders `frames` (in: 0..512 wanted; out: rendered) frames of the voice from its sample's
// channel buffers `channels` (channel 0 first; views are kept locally, the shared buffers are
// not written). Fewer frames come back when the voice plays out its sample (releaseState 2) or
// stops before its loop window. Buffer is SampleBufferFloat, SampleBuffer24 or SampleBuffer16.
template <class Buffer>
void ResampleLoop(Voice& voice, const Buffer* channels, const ResampleIo& io, int32_t& frames);

extern template void ResampleLoop<SampleBufferFloat>(Voice&, const SampleBufferFloat*,
                                                      const ResampleIo&, int32_t&);
extern template void ResampleLoop<SampleBuffer24>(Voice&, const SampleBuffer24*, const ResampleIo&,
                                                   int32_t&);
extern template void ResampleLoop<SampleBuffer16>(Voice&, const SampleBuffer16*, const ResampleIo&,
                                                   int32_t&);

// The io of one pass over the engine's work buffers: audio[0]/audio[1] as outputs, pitchBuffer
// when the pitch is modulated, auxBuffer1/auxBuffer2 for the loop start/length offsets, and the
// vector forms when the process-wide SSE flag is set.
ResampleIo ScratchResampleIo(const VoiceScratch& scratch, bool pitchModulated,
                             bool loopStartModulated, bool loopLengthModulated,
                             EnvFollowModulator* follower, bool followerFirst);

// Loop-window modulation: recomputes the voice's loopStart/loopLength from its current loop
// record and offsets in frames (snapping to the sample's zero crossings when snapToZero is set).
enum class LoopWindowKind
{
    kStart = 1,
    kLength = 2,
    kBoth = 3
};
void UpdateLoopWindow(Voice& voice, LoopWindowKind kind, int32_t startOffset, int32_t lengthOffset);

// A loop-window offset in frames: trunc(value x frames) in double, saturated to int32.
int32_t LoopWindowOffset(float value, int32_t frames);

// The most frames a read moves on per output frame. Extreme modulation multiplies into an
// infinite or undefined step, which no read position can follow: every reader holds its fixed
// step and each per-frame step to this (not a number counts as this), so that a position stays
// far inside the int32 range that the end tests compare in.
inline constexpr float kMaxReadStep = 65536.0f;

// A read step held to [0, kMaxReadStep]: not a number counts as kMaxReadStep, and a negative step
// (a negative loop tuning) holds the position, as no reader may walk back out of its window.
inline double BoundReadStep(double step)
{
    if (!(step <= double(kMaxReadStep)))
        return double(kMaxReadStep);
    return step > 0.0 ? step : 0.0;
}

// The read step of a segment: the voice's three pitch factors, the loop tuning while inLoop and
// the sample's pitch ratio, multiplied in double in this order and rounded once, held by
// BoundReadStep. Every reader takes it from here so that streamed and loaded voices step
// identically.
float SegmentStep(const Voice& voice, const LoopRecord& loop);

// The largest per-frame pitch factor a reader stepping by `step` x factor may take.
float PitchFactorBound(float step);

// One per-frame pitch factor held to [0, bound] (not a number counts as the bound): positions
// never fall back, and step x factor stays within kMaxReadStep.
inline float BoundPitchFactor(float factor, float bound)
{
    return factor <= bound ? (factor > 0.0f ? factor : 0.0f) : bound;
}

// The pitch factors pitch[0..count) held in place for a reader stepping by `step`: once per
// segment, so that the interpolators' per-frame loops need no test of their own. Factors that a
// follower writes while the reader runs go through BoundPitchFactor.
void BoundPitchFactors(float* pitch, int32_t count, float step);

// True when every one of values[0..count) is exactly 1.
bool AllOnes(const float* values, int32_t count);

// A loop record rewritten while the voice plays: the voice's window is read from it again and
// fitted into a sample of `frames` frames as a voice start fits it.
void RereadLoopWindow(Voice& voice, const LoopRecord& loop, int32_t frames);
