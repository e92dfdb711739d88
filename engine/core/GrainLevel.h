#pragma once
// Runs on the audio thread: the measures of the source under a pitch_grain grain, from which the
// grain takes its gain and its offset. No allocation, no lock; reads outside the channel's frames
// read silence.
//
// What they promise:
// - WindowPower answers the power that a held note's grains make, per output frame of spacing,
//   over the source's own power: the grain's window squared times the source (less the offset)
//   squared, plus twice each overlap with a neighbour's window, weighed by the source where the
//   two read; over the source's power across the whole periods the grain spans. Both less the
//   source's mean there (less the grain's own mean where the grain takes it away): a grain scaled
//   by the root of the spacing over the answer keeps the source's level less its offset, which
//   the grains' windows carry as they carry any constant. Every sum takes points at most kPointSpacing output frames apart (at most
//   kMaxPoints, spread evenly), so that where in the period the grain starts never weighs a few
//   places of the period: for a harmonic source (partials below an eighth of the rate) the
//   answer moves by less than 0.1 dB with the phase. The source between frames is read
//   linearly. Below 0 where the source is silent over the grain's periods.
// - SourceLevel answers the source's mean square (less its mean, where asked) over whole periods
//   on its own, and that mean.
// - GrainMean answers the mean of the source under a grain's window: the offset of a grain shorter
//   than two periods.
// - GrainComponent answers a grain's sound at the frequency of one output period: its Hann window
//   over what it reads (the source between frames read linearly, less the offset it takes away)
//   at that frequency, as one complex number whose angle is the phase there from the grain's
//   start.
// - FundamentalComponent answers the source's fundamental over two periods from a frame (a Hann
//   window over them, where the mean and the other partials of a periodic source leave nothing).
// Each is a function of the channel's frames and its arguments alone, so that both channels of a
// stereo sample, measured on the same channel, get the same answer in either pass.

#include <complex>

#include "samples/SampleData.h"

namespace grain {

// A grain of a held pitch_grain note, as the measures see it.
struct WindowQuery
{
    double start = 0.0;        // source frame of its first read
    double length = 0.0;       // output frames; a Hann window over all of them
    double spacing = 0.0;      // output frames from one grain's start to the next
    double readStep = 1.0;     // source frames it reads per output frame
    double periodFrames = 0.0; // source frames of one period where it reads
    double advance = 1.0;      // source frames the play position moves per output frame
    double offset = 0.0;       // taken from every frame it reads (its mean)
    bool takesMean = false;    // it takes its mean away (else the periods' mean is measured away)
};

constexpr double kPointSpacing = 4.0;
constexpr int kMaxPoints = 64;

template <class Buffer>
double WindowPower(const Buffer& channel, const WindowQuery& grain);

template <class Buffer>
double SourceLevel(const Buffer& channel, double start, double span, double periodFrames, bool meanFree,
                   double* mean = nullptr);

template <class Buffer>
double GrainMean(const Buffer& channel, double start, double length, double readStep);

template <class Buffer>
std::complex<double> GrainComponent(const Buffer& channel, double start, double length, double readStep,
                                    double outputPeriod, double offset);

template <class Buffer>
std::complex<double> FundamentalComponent(const Buffer& channel, double start, double periodFrames);

// Each of the two above of two reads at once (the same answers, one pass over the window).
template <class Buffer>
void GrainComponents(const Buffer& a, double startA, double offsetA, const Buffer& b, double startB, double offsetB,
                     double length, double readStep, double outputPeriod, std::complex<double>& outA,
                     std::complex<double>& outB);
template <class Buffer>
void FundamentalComponents(const Buffer& a, const Buffer& b, double start, double periodFrames,
                           std::complex<double>& outA, std::complex<double>& outB);

} // namespace grain
