#pragma once

// Runs on the audio thread: the triangle LFO's generator steps for many objects at once.

#include <cstdint>

#include "modulation/core/TriangleLfo.h"

namespace lfo {

// The most lanes one call steps.
inline constexpr int kTriangleLanes = 8;

// Steps each of the count (at most kTriangleLanes) states forward by its own number of
// generator steps (0 .. Modulator::kBufferSamples), with the operations of the triangle's render
// in their order, so that the results are those of stepping one object at a time bit for bit.
// A lane whose pairs are not null also gets the pair of each step k as the render stores it: the
// wave value at pairs[k], the fade factor at pairs[Modulator::kPlaneStride + k]; the rest of its
// Modulator::kBufferFloats may be overwritten.
void StepTriangleLanes(TriangleLfo::StepState* states, const int32_t* steps, float* const* pairs,
                       int count);

} // namespace lfo
