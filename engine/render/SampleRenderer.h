#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.

#include <cstdint>

class VoiceScratch;
struct TreeProgress;
struct Voice;

// Renders one voice for a block of at most 512 frames and adds it into the destination pair
// (out[1] null: mono output) and into the per-group sends of its instrument. Dispatches by the
// sample's format code: 1 to VoiceRender16::RenderBlock, 2 to VoiceRender24::RenderBlock, 3 to
// VoiceScratch::RenderFloat; any other code (or a sample without buffers) renders nothing. A
// voice whose startOffset exceeds the frames only has it lowered by the frames; otherwise it
// sounds from frame startOffset on, which becomes 0. releaseState becomes 2 when the voice has
// played out its sample or faded out after a release request. Keeps no state.
void SampleRenderer(VoiceScratch& scratch, float* const* out, Voice& voice, int32_t frames);

// SampleRenderer that stops once the voice's first sub-block has been read, before its
// finishing stage (the modules, volume, pan, mix and sends): true with the progress in
// *progress, false when the render ended before (nothing was written). The voice then waits in
// its scratch, which nothing else may use, until SampleRendererResume finishes the block
// (modulesDone: its modules have already run on the sub-block).
bool SampleRendererBegin(VoiceScratch& scratch, float* const* out, Voice& voice, int32_t frames,
                         TreeProgress& progress);
void SampleRendererResume(VoiceScratch& scratch, Voice& voice, TreeProgress& progress, bool modulesDone);
