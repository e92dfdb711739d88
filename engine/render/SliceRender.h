#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The slice readers of the slice_grain mode, written once over the three buffer classes and the
// three step kinds. One call renders one channel of one pass from the voice's slice cursor: the
// current slice up to the end of its time slot (fade-in, body, fade-out), the previous slice's
// fading tail mixed under it, the silent gap, and the move to the next slice at the slot end.
//
// Step kinds: Unity copies whole frames (the fractions are neither read nor written), Fixed
// interpolates at one step, Pitched at step x pitch[k] for output frame k. Every interpolated
// frame is Lagrange4 of the kernels, so the fades, the tail and the body agree bit for bit with
// the block interpolators in either form.
//
// Reads stay inside the buffer's frames -16 .. F + 15 whatever the slice list holds: a phase
// stops where its next read would leave them, and a position outside them reads nothing.

#include <cstdint>

#include "engine/render/SampleKernels.h"

class SliceCursor;
struct LoopRecord;
class VoiceScratch;
struct Voice;

enum class SliceStep : uint8_t
{
    Unity,
    Fixed,
    Pitched
};

// count in: frames wanted (at least 0); out: frames not written (the written ones are
// contiguous from out[0]). pitch is read only by the Pitched kind.
template <class Buffer, SliceStep Kind, KernelForm Form>
void RenderSliceChannel(SliceCursor& cursor, const Buffer& buffer, float* out, const float* pitch,
                        float step, int32_t& count);

// The slice path of the render tree for one sub-block of n frames (1..512) into the scratch's
// audio buffers: a finished cursor ends the voice (releaseState 2, 0 frames); otherwise each
// channel renders from the same cursor state, and the voice's position follows the cursor.
// pitchModulated: pitchBuffer holds the sub-block's per-frame pitch factors. Answers the frames
// rendered, which may be 0 (a slot that ended without frames of its own).
template <class Buffer>
int32_t RenderSlicePath(VoiceScratch& scratch, Voice& voice, const Buffer* sources, int32_t n,
                        bool pitchModulated);

// The voice's step of the slice and beat-slice modes: the loop's tuning while inLoop times the
// voice's three pitch factors, in float (the sample's own rate ratio is not applied), held by
// BoundReadStep.
float PlaybackModeStep(const Voice& voice);

// The voice's current loop record while it is in force for the beat-slice and grain modes (a
// looping mode above 2 and a window that reaches the play start), else null.
const LoopRecord* PlaybackModeLoop(const Voice& voice);

extern template int32_t RenderSlicePath<SampleBufferFloat>(VoiceScratch&, Voice&,
                                                           const SampleBufferFloat*, int32_t, bool);
extern template int32_t RenderSlicePath<SampleBuffer24>(VoiceScratch&, Voice&, const SampleBuffer24*,
                                                        int32_t, bool);
extern template int32_t RenderSlicePath<SampleBuffer16>(VoiceScratch&, Voice&, const SampleBuffer16*,
                                                        int32_t, bool);
