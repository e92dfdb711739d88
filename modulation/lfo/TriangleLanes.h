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
void StepTriangleLanes(TriangleLfo::StepState* states, const int32_t* steps, int count);

} // namespace lfo
