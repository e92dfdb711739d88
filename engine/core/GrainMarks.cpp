// Runs on the audio thread.
#include "engine/core/GrainMarks.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GrainSource.h"

namespace grain {
namespace {

constexpr double kPiDouble = 3.14159265358979323846;

} // namespace

template <class Buffer>
double StrongestStart(const Buffer& marks, double start, double length, double periodFrames, double readStep,
                      double ahead, bool& onSound)
{
    constexpr int kPoints = 16;
    onSound = false;
    if (!(std::fabs(start) < 1e15) || !(std::fabs(ahead) < 1e15) || !(length >= 1.0) || !(periodFrames > 0.0))
        return start;
    const float inverseEdge = float(2.0 / length);
    double best = start, most = 0.0, energies[kPlaceOffsets] = {};
    int top = 0;
    for (int j = 0; j < kPlaceOffsets; ++j) {
        const double from = start + periodFrames * j / kPlaceOffsets;
        double x[kPoints], w[kPoints], sum = 0.0, weights = 0.0;
        for (int i = 0; i < kPoints; ++i) {
            const double age = (double(i) + 0.5) * length / kPoints;
            const double frame = from + ahead + age * readStep;
            const int64_t whole = FloorToInt64(frame);
            x[i] = double(SourceAt(marks, whole, float(frame - double(whole)), false));
            w[i] = double(GrainWindow(float(age), float(length), 0.0f, inverseEdge));
            sum += w[i] * x[i];
            weights += w[i];
        }
        const double mean = weights > 0.0 ? sum / weights : 0.0;
        double energy = 0.0;
        for (int i = 0; i < kPoints; ++i)
            energy += w[i] * w[i] * (x[i] - mean) * (x[i] - mean);
        energies[j] = energy;
        if (energy > most) {
            most = energy;
            best = from;
            top = j;
        }
    }
    onSound = most > 1e-12;
    // Between the starts: the top of a parabola through the most and its two neighbours, so that
    // the phase moves with the waveform rather than from one start to the next where two hold
    // nearly as much.
    if (onSound) {
        const double before = energies[(top + kPlaceOffsets - 1) % kPlaceOffsets];
        const double after = energies[(top + 1) % kPlaceOffsets];
        const double curve = before - 2.0 * most + after;
        if (curve < 0.0)
            best += std::clamp(0.5 * (before - after) / curve, -0.5, 0.5) * periodFrames / kPlaceOffsets;
        if (best < start)
            best += periodFrames;
    }
    return best;
}

template <class Buffer>
double CentredStart(const Buffer& marks, double start, double length, double periodFrames, double readStep,
                    double ahead, double shift, bool forward, bool& onSound, bool onFundamental)
{
    onSound = false;
    if (!(std::fabs(start) < 1e15) || !(std::fabs(ahead) < 1e15) || !(length >= 1.0) || !(length < 1e9) ||
        !(periodFrames > 0.0) || !(periodFrames < 1e9) || !(readStep > 0.0))
        return start;
    const double span = length * readStep;
    const double periods = std::max(1.0, std::nearbyint(span / periodFrames));
    const double extent = periods * periodFrames;
    const int points = int(std::clamp(std::ceil(extent), 16.0, double(kCentrePoints)));
    const double part = extent / points, from = start + ahead;
    // One pass: the sums of x, x^2 and of 1, x, x^2 against the period's cosine and sine, from
    // which the energy less the mean, (x - m)^2 = x^2 - 2 m x + m^2, takes its component.
    const double turn = 2.0 * kPiDouble * periods / points;
    double s1 = 0.0, s2 = 0.0, c0 = 0.0, c1 = 0.0, c2 = 0.0, n0 = 0.0, n1 = 0.0, n2 = 0.0;
    // The period's cosine and sine at each point, turned on point by point.
    const double stepC = std::cos(turn), stepN = std::sin(turn);
    double c = std::cos(0.5 * turn), n = std::sin(0.5 * turn);
    for (int i = 0; i < points; ++i) {
        const double frame = from + (double(i) + 0.5) * part;
        const int64_t whole = FloorToInt64(frame);
        const double x = double(SourceAt(marks, whole, float(frame - double(whole)), false));
        s1 += x;
        s2 += x * x;
        c0 += c;
        c1 += c * x;
        c2 += c * x * x;
        n0 += n;
        n1 += n * x;
        n2 += n * x * x;
        const double turned = c * stepC - n * stepN;
        n = n * stepC + c * stepN;
        c = turned;
    }
    const double mean = s1 / points;
    const double energy = s2 - mean * s1;
    const double re = c2 - 2.0 * mean * c1 + mean * mean * c0;
    const double im = n2 - 2.0 * mean * n1 + mean * mean * n0;
    if (!(energy > 1e-12 * points))
        return start;
    onSound = true;
    // The energy's middle within the period (a source without one: where the periods begin), or
    // where the fundamental rises through zero: the angle of its own component, a quarter period
    // before its crest.
    const double phase = onFundamental ? std::atan2(n1, c1) / (2.0 * kPiDouble) - 0.25
                         : re * re + im * im > 0.0 ? std::atan2(im, re) / (2.0 * kPiDouble)
                                                   : 0.0;
    const double middle = from + (phase + shift) * periodFrames;
    // The start whose window's middle lies whole periods from it, nearest to `start` or after it.
    const double candidate = middle - 0.5 * span;
    const double k = forward ? std::ceil((start - candidate) / periodFrames - 1e-9)
                             : std::nearbyint((start - candidate) / periodFrames);
    return candidate + k * periodFrames;
}

template double CentredStart(const SampleBufferFloat&, double, double, double, double, double, double, bool, bool&, bool);
template double CentredStart(const SampleBuffer24&, double, double, double, double, double, double, bool, bool&, bool);
template double CentredStart(const SampleBuffer16&, double, double, double, double, double, double, bool, bool&, bool);

template double StrongestStart(const SampleBufferFloat&, double, double, double, double, double, bool&);
template double StrongestStart(const SampleBuffer24&, double, double, double, double, double, bool&);
template double StrongestStart(const SampleBuffer16&, double, double, double, double, double, bool&);

} // namespace grain
