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
// `start`. The phase is found between those starts by a parabola through the most and its two
// neighbours (the neighbours of the first start and of the last lie a period on or back): where
// two starts hold nearly as much, a note placed here and one placed a few periods on, or after a
// small change of the waveform, take nearly the same phase, not one start or the other.
// `nearest` answers instead the top reached from `start` by stepping to the neighbouring start
// that holds more while one does (refined by the same parabola): the place nearest the marks where
// a grain holds more than at the starts on either side of it, which a sound that holds as much at
// two places half a period apart (a sine, a reed's odd partials) keeps, where the most flips
// between them.
//
// CentredStart answers where a grain of two periods or more starts so that its window's middle
// lies `shift` periods past the middle of the source's energy within the period: the angle of the
// first Fourier component, over one period, of the source less its mean, squared, measured over
// the whole periods (at least one) that the grain spans from `start + ahead`, at points at most
// a frame apart (at most kCentrePoints, spread evenly over those periods; the source between
// frames read linearly). A window symmetric about the pulse of the waveform (shift 0) sums each
// output partial from its two neighbouring source partials in phase, where elsewhere in the
// period they cancel in part (a saw's 3rd harmonic a fifth up moved by 5 to 8 dB with the phase,
// and near a cancellation by far more with any small shift). Whatever the shift, the marks' phase,
// and with it the timbre, is a function of the source's periods alone, not of where the note or
// its sound began. The answer is the start nearest `start` (`forward`: the first at or after it)
// with the window's middle a whole number of periods from that place. `onSound` says whether the
// source less its mean had any energy there; without it the answer is `start`.
//
// `onFundamental` takes, in place of the energy's middle, the place where the source's
// fundamental (its first Fourier component over the same periods) rises through zero: where the
// partials of a sawtooth, a square or a softer tone all rise together, and a place every tone with
// a fundamental has, where the energy of one whose halves mirror each other (a square, a clarinet:
// odd partials) has no middle. Above the source's pitch the window there keeps the source's
// spectral envelope (a clarinet's note a fifth up within 2.4 dB over its 2nd to 6th harmonics,
// where its energy's middle, which its weak even partials place, left the 3rd 23 dB low).

#include <cstdint>

#include "samples/SampleData.h"

namespace grain {

constexpr int kPlaceOffsets = 16;

template <class Buffer>
double StrongestStart(const Buffer& marks, double start, double length, double periodFrames, double readStep,
                      double ahead, bool& onSound, bool nearest = false);

constexpr int kCentrePoints = 1024;

template <class Buffer>
double CentredStart(const Buffer& marks, double start, double length, double periodFrames, double readStep,
                    double ahead, double shift, bool forward, bool& onSound, bool onFundamental = false);

// CentredStart of `count` channels (at most kCentreChannels: a stereo sample's two) at once, each
// answered as CentredStart answers it alone (at[k], onSound[k]). `middle`, where given, takes each
// channel's share of its energy less the mean that the component placing the energy's middle holds
// (a sawtooth's 0.6, a sine's none: how clearly the energy has a middle; 0 without sound, and
// where `onFundamental`, which does not seek it).
constexpr int kCentreChannels = 2;
template <class Buffer>
void CentredStarts(const Buffer* const* channels, int count, double start, double length, double periodFrames,
                   double readStep, double ahead, double shift, bool forward, bool onFundamental, double* at,
                   bool* onSound, double* middle = nullptr);

// Whole periods from a grain's start to where a grain of the same length starts after its end.
inline double PeriodsAhead(double length, double readStep, double periodFrames)
{
    if (!(periodFrames > 0.0) || !(length * readStep < 1e9))
        return 0.0;
    const double periods = length * readStep / periodFrames;
    return periods > 0.0 ? double(int64_t(periods)) + 1.0 : 0.0;
}

} // namespace grain
