#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.

#include <cstdint>

class VoiceScratch;
struct Voice;

// Renders one voice for a block of at most 512 frames and adds it into the destination pair
// (out[1] null: mono output) and into the per-group sends of its instrument. Dispatches by the
// sample's format code: 1 to VoiceRender16::RenderBlock, 2 to VoiceRender24::RenderBlock, 3 to
// VoiceScratch::RenderFloat; any other code (or a sample without buffers) renders nothing. A
// voice whose startOffset exceeds the frames only has it lowered by the frames; otherwise it
// sounds from frame startOffset on, which becomes 0. releaseState becomes 2 when the voice has
// played out its sample or faded out after a release request. Keeps no state.
void SampleRenderer(VoiceScratch& scratch, float* const* out, Voice& voice, int32_t frames);
