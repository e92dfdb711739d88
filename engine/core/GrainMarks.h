#pragma once
// Runs on the audio thread: where a pitch_grain note's marks take their phase in the period. No
// allocation, no lock; reads outside the channel's frames read silence.
//
// What it promises: StrongestStart answers, among kPlaceOffsets starts spread evenly over one
// period from `start`, the one where a grain of the length (a Hann window, read at the read step)
// holds the most of the source less its mean, each start judged `ahead` source frames later (a
// whole number of periods on, where the whole grain reads sound when sound begins under the
// grain at `start`) and answered at its place within the period from `start`: a grain shorter
// than two periods then holds as much of the source as its place in the period lets it, wherever
// the sound begins. `onSound` says whether any start held sound there; without sound it answers
// `start`. The phase is found to within a kPlaceOffsets-th of the period.

#include <cstdint>

#include "samples/SampleData.h"

namespace grain {

constexpr int kPlaceOffsets = 16;

template <class Buffer>
double StrongestStart(const Buffer& marks, double start, double length, double periodFrames, double readStep,
                      double ahead, bool& onSound);

// Whole periods from a grain's start to where a grain of the same length starts after its end.
inline double PeriodsAhead(double length, double readStep, double periodFrames)
{
    if (!(periodFrames > 0.0) || !(length * readStep < 1e9))
        return 0.0;
    const double periods = length * readStep / periodFrames;
    return periods > 0.0 ? double(int64_t(periods)) + 1.0 : 0.0;
}

} // namespace grain
