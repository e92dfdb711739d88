#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.

#include <cstdint>

class VoiceScratch;
struct Voice;

// Renders one voice for a block of at most 512 frames and adds it into the destination pair
// (out[1] null: mono output). A voice whose startOffset exceeds the frames only has it lowered by
// the frames; otherwise it sounds from frame startOffset on, which becomes 0. Reads the sample in
// the voice's direction at its pitch, wraps inside a sustaining loop, carries out a release
// request through VoiceScratch::MixScaled and sets releaseState 2 at the play end.
//
// This body is a float-only stand-in (linear interpolation): 16- and 24-bit samples render
// nothing until the integer renderer replaces it under the same signature.
void SampleRenderer(VoiceScratch& scratch, float* const* out, Voice& voice, int32_t frames);
