#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.

#include <cstdint>

class VoiceScratch;

// Pans work buffers 0 and 1 of the scratch frame by frame over frames (at most 512): with
// s = panBuffer[i] + 2 x pan - 1, s > 0 scales buffer 0 by clamp(1 - s, 0, 1), otherwise buffer 1
// by clamp(1 + s, 0, 1); only one side is ever attenuated, so the centre keeps full level on both.
// stereo false first copies buffer 0 into buffer 1 for the frame, turning a mono signal into a
// panned pair. A null panBuffer counts as zeros.
void PanToStereo(VoiceScratch& scratch, const float* panBuffer, int32_t frames, float pan,
                 bool stereo);

// Writes *count zeros from out on and sets *count to 0; a count of 0 or less (or a null pointer)
// changes nothing. Answers count, so a caller can clear and test in one expression.
int32_t* ClearFloats(float* out, int32_t* count);
