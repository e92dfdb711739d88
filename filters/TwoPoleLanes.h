#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The two-pole recursion of many channels side by side. One channel's recursion waits on its
// own last output every sample, which leaves the processor mostly idle; channels of different
// voices are independent, so up to kTwoPoleLanes of them run at once in vector lanes, each lane
// doing exactly the operations of TwoPoleFilter::Run in the same order (the outputs are the
// same bits).

#include <cstdint>

#include "filters/Filters.h"

constexpr int32_t kTwoPoleLanes = 16;
// The most spans a plan of one 512-frame run can have.
constexpr int32_t kTwoPoleMaxSpans = 512 / FilterProcessor::kControlStep + 2;

// One channel of a run: its samples (filtered in place), its history (x1, x2, y1, y2, taken and
// left as Run leaves it) and the spans of its plan (TwoPoleFilter::PlanSpans).
struct TwoPoleLaneChannel
{
    float* samples = nullptr;
    int32_t frames = 0; // at most kTwoPoleLaneFrames
    float* history = nullptr;
    const int32_t* spanStarts = nullptr;
    const BiquadCoefficients* spanCoefficients = nullptr;
    int32_t spanCount = 0;
};

constexpr int32_t kTwoPoleLaneFrames = 512;

// The room RunTwoPoleLanes works in: the interleaved inputs of one group of channels (the two
// frames before the run included) and its outputs, 16-byte aligned.
constexpr int32_t kTwoPoleLaneWorkFloats = (2 * kTwoPoleLaneFrames + 2) * kTwoPoleLanes;

// Filters count channels (any number; kTwoPoleLanes at a time) with their plans. work holds
// kTwoPoleLaneWorkFloats floats.
void RunTwoPoleLanes(const TwoPoleLaneChannel* channels, int32_t count, float* work);

// Tests: the four-lane form even where the processor has eight lanes in one register (narrow),
// or the processor's widest form; answers whether the four-lane form runs now.
bool UseNarrowTwoPoleLanes(bool narrow);
