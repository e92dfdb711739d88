#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.
//
// Entry points of the voice renderer for packed integer sample data (24-bit and 16-bit). The tree
// and the resample loop are the shared templates of the float renderer (RenderTree.h,
// ResampleLoop.h); only the sample fetch differs, so both widths are one class template over the
// buffer class.

#include <cstdint>

#include "samples/SampleData.h"

class EnvFollowModulator;
class SliceCursor;
class VoiceScratch;
struct TreeProgress;
struct Voice;

template <class SampleBuffer>
class VoiceRenderInt
{
public:
    using Buffer = SampleBuffer;

    // Renders the voice for *frames (at most 512; only read) from the sample's channel buffers
    // and adds it into out (out[1] null: one output).
    // With pause, stops before the first sub-block's finishing stage (RenderTree::Render) and
    // answers true; ResumeBlock goes on from there.
    static bool RenderBlock(VoiceScratch& scratch, float* const* out, Voice& voice,
                            const Buffer* sources, const int32_t* frames, TreeProgress* pause = nullptr);
    static void ResumeBlock(VoiceScratch& scratch, Voice& voice, const Buffer* sources,
                            TreeProgress& progress, bool modulesDone);

    // One pass of the resample loop into the scratch's audio buffers: *frames in, wanted; out,
    // rendered.
    static void ResampleLoop(VoiceScratch& scratch, Voice& voice, const Buffer* sources,
                             int32_t* frames, bool perSamplePitch, bool loopStartModulated,
                             bool loopLengthModulated, EnvFollowModulator* hook,
                             bool firstPitchWriter);

    // The unity-step slice reader of one channel: *remaining in, frames wanted; out, frames not
    // written (SliceRender.h).
    static void CopySlices(SliceCursor& cursor, const Buffer& buffer, float* out, int32_t* remaining);

    // The streamed loop (StreamedLoop.h) into the scratch's audio buffers: *frames in, wanted;
    // out, rendered. The engine's flags are the scratch's streamSignals.
    static void RenderStreamed(VoiceScratch& scratch, Voice& voice, const Buffer* sources,
                               int32_t* frames, bool perSamplePitch, EnvFollowModulator* hook,
                               bool firstPitchWriter);
};

extern template class VoiceRenderInt<SampleBuffer24>;
extern template class VoiceRenderInt<SampleBuffer16>;
