#pragma once

// Runs on the audio thread: the triangle LFO's generator steps for many objects at once.

#include <cstdint>

#include "modulation/core/TriangleLfo.h"

namespace lfo {

// The most lanes one call steps.
inline constexpr int kTriangleLanes = 16;

// Steps each of the count (at most kTriangleLanes) states forward by its own number of
// generator steps (0 .. Modulator::kBufferSamples), with the operations of the triangle's render
// in their order, so that the results are those of stepping one object at a time bit for bit.
// A lane whose pairs are not null also gets the pair of each step k as the render stores it: the
// wave value at pairs[k], the fade factor at pairs[Modulator::kPlaneStride + k]; the rest of its
// Modulator::kBufferFloats may be overwritten.
// avx2: eight lanes per register where the processor has AVX2 (the same bits either way).
void StepTriangleLanes(TriangleLfo::StepState* states, const int32_t* steps, float* const* pairs,
                       int count, bool avx2 = true);

// Whether StepTriangleLanes can use AVX2 here.
bool TriangleLanesUseAvx2();

} // namespace lfo
