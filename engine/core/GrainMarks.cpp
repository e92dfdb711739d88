// Runs on the audio thread.
#include "engine/core/GrainMarks.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GrainSource.h"

namespace grain {
namespace {

constexpr double kPiDouble = 3.14159265358979323846;
// The share of the energy its first component over the period falls under where the energy has
// no middle (a sine's: rounding alone; a sawtooth's is a third of it, a tone with a 2nd partial
// 40 dB under its 1st a hundredth).
constexpr double kNoMiddle = 1e-3;

} // namespace

template <class Buffer>
double StrongestStart(const Buffer& marks, double start, double length, double periodFrames, double readStep,
                      double ahead, bool& onSound, bool nearest)
{
    constexpr int kPoints = 16;
    onSound = false;
    if (!(std::fabs(start) < 1e15) || !(std::fabs(ahead) < 1e15) || !(length >= 1.0) || !(periodFrames > 0.0))
        return start;
    const float inverseEdge = float(2.0 / length);
    // The points' places in the grain, window weights and their squares are the same at every
    // start: taken once (the same sums, in the same order, as at each start).
    double read[kPoints], w[kPoints], ww[kPoints], weights = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        const double age = (double(i) + 0.5) * length / kPoints;
        read[i] = age * readStep;
        w[i] = double(GrainWindow(float(age), float(length), 0.0f, inverseEdge));
        ww[i] = w[i] * w[i];
        weights += w[i];
    }
    // Four starts at a time, each summed in its own order (the sums of one start do not wait on
    // another's).
    constexpr int kLanes = 4;
    static_assert(kPlaceOffsets % kLanes == 0);
    double best = start, most = 0.0, energies[kPlaceOffsets] = {};
    int top = 0;
    for (int j0 = 0; j0 < kPlaceOffsets; j0 += kLanes) {
        double from[kLanes], first[kLanes], sum[kLanes], energy[kLanes], mean[kLanes];
        double x[kPoints][kLanes];
        for (int l = 0; l < kLanes; ++l) {
            from[l] = start + periodFrames * (j0 + l) / kPlaceOffsets;
            first[l] = from[l] + ahead;
            sum[l] = 0.0;
            energy[l] = 0.0;
        }
        // (Where every point lies inside the channel's frames, read straight from its samples.)
        const double lowest = first[0] + std::min(read[0], read[kPoints - 1]);
        const double highest = first[kLanes - 1] + std::max(read[0], read[kPoints - 1]);
        const auto sumOver = [&](auto at) {
            for (int i = 0; i < kPoints; ++i)
                for (int l = 0; l < kLanes; ++l) {
                    x[i][l] = at(first[l] + read[i]);
                    sum[l] += w[i] * x[i][l];
                }
        };
        if (lowest >= 1.0 && highest + 3.0 < double(marks.FrameCount())) {
            sumOver([&](double frame) { return double(LinearInside(marks, frame)); });
        } else {
            sumOver([&](double frame) {
                const int64_t whole = FloorToInt64(frame);
                return double(SourceAt(marks, whole, float(frame - double(whole)), false));
            });
        }
        for (int l = 0; l < kLanes; ++l)
            mean[l] = weights > 0.0 ? sum[l] / weights : 0.0;
        for (int i = 0; i < kPoints; ++i)
            for (int l = 0; l < kLanes; ++l)
                energy[l] += ww[i] * (x[i][l] - mean[l]) * (x[i][l] - mean[l]);
        for (int l = 0; l < kLanes; ++l) {
            energies[j0 + l] = energy[l];
            if (energy[l] > most) {
                most = energy[l];
                best = from[l];
                top = j0 + l;
            }
        }
    }
    onSound = most > 1e-12;
    // (Nearest: the top reached from `start` stepping to the neighbour that holds more.)
    if (nearest && onSound) {
        top = 0;
        for (int step = 0; step < kPlaceOffsets; ++step) {
            const int up = (top + 1) % kPlaceOffsets, down = (top + kPlaceOffsets - 1) % kPlaceOffsets;
            const int next = energies[up] >= energies[down] ? up : down;
            if (!(energies[next] > energies[top]))
                break;
            top = next;
        }
        most = energies[top];
        best = start + periodFrames * top / kPlaceOffsets;
    }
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

namespace {

struct Sums
{
    double s1[kCentreChannels] = {}, s2[kCentreChannels] = {}, c1[kCentreChannels] = {}, c2[kCentreChannels] = {},
           n1[kCentreChannels] = {}, n2[kCentreChannels] = {};
    double c0 = 0.0, n0 = 0.0;
};

// The sums CentredStarts takes its answers from, over the points of each channel (the squares'
// components only where the energy's middle is sought). Where every point lies inside the
// channels' frames, read straight from their samples.
template <int Count, bool Fundamental, class Buffer>
void AddSums(const Buffer* const* channels, double from, double part, double turn, int points, bool inside, Sums& sums)
{
    // The period's cosine and sine at each point, turned on point by point.
    const double stepC = std::cos(turn), stepN = std::sin(turn);
    double c = std::cos(0.5 * turn), n = std::sin(0.5 * turn);
    for (int i = 0; i < points; ++i) {
        const double frame = from + (double(i) + 0.5) * part;
        const int64_t whole = inside ? 0 : FloorToInt64(frame);
        const float t = inside ? 0.0f : float(frame - double(whole));
        for (int k = 0; k < Count; ++k) {
            const double x = inside ? double(LinearInside(*channels[k], frame))
                                    : double(SourceAt(*channels[k], whole, t, false));
            sums.s1[k] += x;
            sums.s2[k] += x * x;
            sums.c1[k] += c * x;
            sums.n1[k] += n * x;
            if (!Fundamental) {
                sums.c2[k] += c * x * x;
                sums.n2[k] += n * x * x;
            }
        }
        if (!Fundamental) {
            sums.c0 += c;
            sums.n0 += n;
        }
        const double turned = c * stepC - n * stepN;
        n = n * stepC + c * stepN;
        c = turned;
    }
}

} // namespace

template <class Buffer>
void CentredStarts(const Buffer* const* channels, int count, double start, double length, double periodFrames,
                   double readStep, double ahead, double shift, bool forward, bool onFundamental, double* at,
                   bool* onSound, double* middle)
{
    count = std::clamp(count, 0, kCentreChannels);
    for (int k = 0; k < count; ++k) {
        at[k] = start;
        onSound[k] = false;
        if (middle != nullptr)
            middle[k] = 0.0;
    }
    if (count == 0 || !(std::fabs(start) < 1e15) || !(std::fabs(ahead) < 1e15) || !(length >= 1.0) || !(length < 1e9) ||
        !(periodFrames > 0.0) || !(periodFrames < 1e9) || !(readStep > 0.0))
        return;
    const double span = length * readStep;
    const double periods = std::max(1.0, std::nearbyint(span / periodFrames));
    const double extent = periods * periodFrames;
    const int points = int(std::clamp(std::ceil(extent), 16.0, double(kCentrePoints)));
    const double part = extent / points, from = start + ahead;
    // One pass: the sums of x, x^2 and of 1, x, x^2 against the period's cosine and sine, from
    // which the energy less the mean, (x - m)^2 = x^2 - 2 m x + m^2, takes its component. (The
    // channels of a pair, each with sums of its own, share the cosine and sine.)
    const double turn = 2.0 * kPiDouble * periods / points;
    Sums sums;
    const double last = from + (double(points) - 0.5) * part;
    bool inside = from + 0.5 * part >= 1.0;
    for (int k = 0; k < count; ++k)
        inside = inside && last + 3.0 < double(channels[k]->FrameCount());
    if (count == 2)
        onFundamental ? AddSums<2, true>(channels, from, part, turn, points, inside, sums)
                      : AddSums<2, false>(channels, from, part, turn, points, inside, sums);
    else
        onFundamental ? AddSums<1, true>(channels, from, part, turn, points, inside, sums)
                      : AddSums<1, false>(channels, from, part, turn, points, inside, sums);
    const double* s1 = sums.s1;
    const double* s2 = sums.s2;
    const double* c1 = sums.c1;
    const double* c2 = sums.c2;
    const double* n1 = sums.n1;
    const double* n2 = sums.n2;
    const double c0 = sums.c0, n0 = sums.n0;
    for (int k = 0; k < count; ++k) {
        const double mean = s1[k] / points;
        const double energy = s2[k] - mean * s1[k];
        const double re = c2[k] - 2.0 * mean * c1[k] + mean * mean * c0;
        const double im = n2[k] - 2.0 * mean * n1[k] + mean * mean * n0;
        if (!(energy > 1e-12 * points))
            continue;
        onSound[k] = true;
        if (middle != nullptr && !onFundamental)
            middle[k] = std::sqrt(re * re + im * im) / energy;
        // The energy's middle within the period (a source without one: where the periods begin),
        // or where the fundamental rises through zero: the angle of its own component, a quarter
        // period before its crest.
        // (A sine's energy has no middle: its component is rounding alone, whose angle moves with
        // where the periods are measured from, and every seek of a sine below the source's pitch,
        // a loop's wrap, stepped the tone's phase. Where the component is under kNoMiddle of the
        // energy, the fundamental's rise places the window.)
        const bool hasMiddle = re * re + im * im > kNoMiddle * kNoMiddle * energy * energy;
        const double phase = onFundamental || !hasMiddle ? std::atan2(n1[k], c1[k]) / (2.0 * kPiDouble) - 0.25
                                                      : std::atan2(im, re) / (2.0 * kPiDouble);
        const double middle = from + (phase + shift) * periodFrames;
        // The start whose window's middle lies whole periods from it, nearest to `start` or after
        // it.
        const double candidate = middle - 0.5 * span;
        const double whole = forward ? std::ceil((start - candidate) / periodFrames - 1e-9)
                                     : std::nearbyint((start - candidate) / periodFrames);
        at[k] = candidate + whole * periodFrames;
    }
}

template <class Buffer>
double CentredStart(const Buffer& marks, double start, double length, double periodFrames, double readStep,
                    double ahead, double shift, bool forward, bool& onSound, bool onFundamental)
{
    const Buffer* const channels[1] = {&marks};
    double at = start;
    CentredStarts(channels, 1, start, length, periodFrames, readStep, ahead, shift, forward, onFundamental, &at,
                  &onSound);
    return at;
}

template double CentredStart(const SampleBufferFloat&, double, double, double, double, double, double, bool, bool&, bool);
template double CentredStart(const SampleBuffer24&, double, double, double, double, double, double, bool, bool&, bool);
template double CentredStart(const SampleBuffer16&, double, double, double, double, double, double, bool, bool&, bool);
template void CentredStarts(const SampleBufferFloat* const*, int, double, double, double, double, double, double, bool,
                            bool, double*, bool*, double*);
template void CentredStarts(const SampleBuffer24* const*, int, double, double, double, double, double, double, bool,
                            bool, double*, bool*, double*);
template void CentredStarts(const SampleBuffer16* const*, int, double, double, double, double, double, double, bool,
                            bool, double*, bool*, double*);

template double StrongestStart(const SampleBufferFloat&, double, double, double, double, double, bool&, bool);
template double StrongestStart(const SampleBuffer24&, double, double, double, double, double, bool&, bool);
template double StrongestStart(const SampleBuffer16&, double, double, double, double, double, bool&, bool);

} // namespace grain
