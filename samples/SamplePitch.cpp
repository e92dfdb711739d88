// Runs where samples are loaded and analysed (never on the audio thread); MeasureSamplePitch
// only reads the sample, so it may run while the sample plays.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "os/Thread.h"
#include "samples/FloatDot.h"
#include "samples/LagRows.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"

namespace {

// The pitches the estimate looks for (Hz); the rate of the first search at most; the track's
// step (seconds); the largest normalised difference of a dip that marks a period (YIN's
// threshold), and of the deepest dip when none falls below it (a voice, a kick: periodic
// enough); the frames the refinement at the buffers' rate compares (seconds).
constexpr double kLowestHz = 40.0;
constexpr double kHighestHz = 2000.0;
constexpr double kCoarseRate = 11025.0;
constexpr double kHopSeconds = 0.005;
constexpr double kVoicedThreshold = 0.15;
constexpr double kPeriodicThreshold = 0.35;
constexpr double kFineSeconds = 0.01;
// The normalised difference at a multiple of the period up to which the multiple still refines
// it (the sound has kept its period that long).
constexpr double kMultipleThreshold = 0.2;

using float_rows::SquaredDistance;
using lag_rows::kLagBlock;
using lag_rows::SumSquaredDistances;

// The entries of the track analysed together: the frames they need are read, low-passed and
// summed once for all of them, and nothing longer than a batch is held.
constexpr int32_t kBatchEntries = 32;

// The period in frames from the difference function d[tau] = sum (x[j] - x[j + tau])^2, tau in
// 1 .. w (YIN): the first lag from `shortest` whose cumulative-mean-normalised difference falls
// below the threshold, at its local minimum, else the deepest dip where it is periodic enough;
// refined by a parabola; 0 when there is none (noise, a hit). n is a work row.
double PeriodOfDifferences(const float* d, int32_t w, int32_t shortest, std::vector<double>& n)
{
    n.resize(std::size_t(w) + 1);
    // Cumulative mean normalisation, formed only as far as the search reads it (a tone's period is
    // found long before the longest lag).
    double sum = 0.0;
    int32_t formed = 0;
    const auto formTo = [&](int32_t last) {
        for (; formed < last; ++formed) {
            const int32_t tau = formed + 1;
            sum += double(d[tau]);
            n[std::size_t(tau)] = sum > 0.0 ? double(d[tau]) * double(tau) / sum : 1.0;
        }
    };
    const int32_t first = std::max(shortest, 2);
    int32_t at = 0;
    int32_t deepest = first;
    formTo(std::min(first + 1, w));
    for (int32_t tau = first; tau < w; ++tau) {
        formTo(tau + 1);
        if (n[std::size_t(tau)] < n[std::size_t(deepest)])
            deepest = tau;
        if (n[std::size_t(tau)] >= kVoicedThreshold)
            continue;
        formTo(std::min(tau + 2, w));
        while (tau + 1 < w && n[std::size_t(tau) + 1] < n[std::size_t(tau)]) {
            ++tau;
            formTo(std::min(tau + 2, w));
        }
        at = tau;
        break;
    }
    formTo(std::min(std::max(at, deepest) + 1, w));
    if (at == 0) {
        if (!(n[std::size_t(deepest)] < kPeriodicThreshold) || deepest + 1 >= w)
            return 0.0;
        at = deepest;
    }
    const double l = n[std::size_t(at) - 1], c = n[std::size_t(at)], h = n[std::size_t(at) + 1];
    const double curve = l - 2.0 * c + h;
    const double shift = curve > 0.0 ? std::clamp(0.5 * (l - h) / curve, -0.5, 0.5) : 0.0;
    return double(at) + shift;
}

// d[t] += row[t] for t < stride.
void AddRow(const float* row, float* d, int32_t stride)
{
    int32_t t = 0;
#if defined(__SSE2__)
    for (; t < stride; t += 4)
        _mm_storeu_ps(d + t, _mm_add_ps(_mm_loadu_ps(d + t), _mm_loadu_ps(row + t)));
#endif
    for (; t < stride; ++t)
        d[t] += row[t];
}

// Frames of the channel held for a batch: x[k] is frame first + k (0 outside the channel); s1 and
// s2 are the prefix sums (double) of x and of x^2, so that the mean and the energy without the
// mean of any run come in two subtractions.
struct FrameRun
{
    const float* x = nullptr;
    const double* s1 = nullptr;
    const double* s2 = nullptr;
    int64_t first = 0;
    int64_t frames = 0; // the channel's

    double Sum(int64_t from, int32_t m) const { return s1[from - first + m] - s1[from - first]; }
    double MeanFreeEnergy(int64_t from, int32_t m) const
    {
        const double sum = Sum(from, m);
        return std::max(0.0, s2[from - first + m] - s2[from - first] - sum * sum / double(m));
    }
};

// The normalised difference of the m frames from `from` with those `lag` later, each without
// its mean: sum (a - b)^2 / sum (a^2 + b^2), 0 (alike) .. 2; 2 when there is nothing to compare
// (outside the channel, or silence: less than -100 dB). In two steps, so that the squared
// distances of several lags can be summed side by side: the terms, then the difference from the
// squared distance of a and a + lag.
struct DifferenceTerms
{
    const float* a = nullptr; // null: nothing to compare
    double energy = 0.0;
    double means = 0.0;
};

DifferenceTerms TermsOfDifference(const FrameRun& run, int64_t from, int32_t m, int64_t lag)
{
    if (from < 0 || lag < 1 || from + lag + m > run.frames)
        return {};
    const double energy = run.MeanFreeEnergy(from, m) + run.MeanFreeEnergy(from + lag, m);
    if (!(energy > 1e-10 * double(m)))
        return {};
    return {run.x + (from - run.first), energy, (run.Sum(from + lag, m) - run.Sum(from, m)) / double(m)};
}

double DifferenceOf(const DifferenceTerms& terms, int32_t m, double squaredDistance)
{
    const double distance = squaredDistance - double(m) * terms.means * terms.means;
    return std::clamp(distance / terms.energy, 0.0, 2.0);
}

// float_rows::SquaredDistance(a[k], a[k] + lag[k], n) for k < 4, the four side by side: each sum
// takes the same terms in the same order as there, so each is the same to the bit.
void FourSquaredDistances(const float* const (&a)[4], const int64_t (&lag)[4], int32_t n, double (&out)[4])
{
#if defined(__SSE2__)
    __m128 s0[4], s1[4];
    for (int k = 0; k < 4; ++k)
        s0[k] = s1[k] = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (int k = 0; k < 4; ++k) {
            const float* x = a[k] + i;
            const float* y = x + lag[k];
            const __m128 e0 = _mm_sub_ps(_mm_loadu_ps(x), _mm_loadu_ps(y));
            const __m128 e1 = _mm_sub_ps(_mm_loadu_ps(x + 4), _mm_loadu_ps(y + 4));
            s0[k] = _mm_add_ps(s0[k], _mm_mul_ps(e0, e0));
            s1[k] = _mm_add_ps(s1[k], _mm_mul_ps(e1, e1));
        }
    }
    for (int k = 0; k < 4; ++k) {
        float lanes[4];
        _mm_storeu_ps(lanes, _mm_add_ps(s0[k], s1[k]));
        double sum = double(lanes[0]) + double(lanes[1]) + double(lanes[2]) + double(lanes[3]);
        for (int32_t j = i; j < n; ++j) {
            const double e = double(a[k][j]) - double(a[k][j + lag[k]]);
            sum += e * e;
        }
        out[k] = sum;
    }
#else
    for (int k = 0; k < 4; ++k)
        out[k] = SquaredDistance(a[k], a[k] + lag[k], n);
#endif
}

// The lag within `reach` of `near` with the least normalised difference around `centre`,
// refined by a parabola; its difference in `value`. 0 when no lag fits the frames.
double BestLag(const FrameRun& run, int64_t centre, int32_t m, double near, int32_t reach, double& value,
               std::vector<double>& values)
{
    // A lag past the channel's frames has nothing to compare; one that is not a number, or too
    // large for the sum below, neither.
    if (!(near >= 0.0 && near <= double(run.frames))) {
        value = 2.0;
        return 0.0;
    }
    const int64_t lo = std::max<int64_t>(1, std::llround(near) - reach);
    const int64_t hi = std::llround(near) + reach;
    values.assign(std::size_t(std::max<int64_t>(0, hi - lo + 1)), 2.0);
    // The lags whose frames are compared go four at a time.
    DifferenceTerms pending[4];
    const float* rows[4];
    int64_t lags[4];
    std::size_t slots[4];
    int count = 0;
    const auto compare = [&] {
        double distances[4];
        if (count == 4) {
            FourSquaredDistances(rows, lags, m, distances);
        } else {
            for (int k = 0; k < count; ++k)
                distances[k] = SquaredDistance(rows[k], rows[k] + lags[k], m);
        }
        for (int k = 0; k < count; ++k)
            values[slots[k]] = DifferenceOf(pending[k], m, distances[k]);
        count = 0;
    };
    for (int64_t lag = lo; lag <= hi; ++lag) {
        // The frames compared lie around the centre, inside the channel (as the first search's
        // windows do near its ends).
        const int64_t from = std::clamp<int64_t>(centre - (lag + m) / 2, 0, std::max<int64_t>(0, run.frames - lag - m));
        const DifferenceTerms terms = TermsOfDifference(run, from, m, lag);
        if (terms.a == nullptr)
            continue;
        pending[count] = terms;
        rows[count] = terms.a;
        lags[count] = lag;
        slots[count] = std::size_t(lag - lo);
        if (++count == 4)
            compare();
    }
    compare();
    int64_t best = -1;
    for (int64_t lag = lo; lag <= hi; ++lag) {
        if (best < 0 || values[std::size_t(lag - lo)] < values[std::size_t(best - lo)])
            best = lag;
    }
    value = best < 0 ? 2.0 : values[std::size_t(best - lo)];
    if (best < 0 || !(value < 2.0))
        return 0.0;
    double shift = 0.0;
    if (best > lo && best < hi) {
        const double l = values[std::size_t(best - lo - 1)], c = value, h = values[std::size_t(best - lo + 1)];
        const double curve = l - 2.0 * c + h;
        if (curve > 0.0)
            shift = std::clamp(0.5 * (l - h) / curve, -0.5, 0.5);
    }
    return double(best) + shift;
}

// The period near `centre` from the first search's estimate at the buffers' rate: the lag of the
// least difference within a frame of the first search's step, then at twice, four times ... the
// period as long as the sound keeps it and the lags stay within `longest`: each multiple divides
// the error of the lag by its count.
double RefinePeriod(const FrameRun& run, int64_t centre, double estimate, int32_t step, int32_t m, double longest,
                    std::vector<double>& values)
{
    double value = 2.0;
    double period = BestLag(run, centre, m, estimate, step + 1, value, values);
    if (!(period > 0.0) || !(value < 2.0 * kPeriodicThreshold))
        return estimate;
    for (int64_t k = 2; double(k) * period <= longest; k *= 2) {
        double v = 2.0;
        const double lag = BestLag(run, centre, m, double(k) * period, 2, v, values);
        // A multiple under a frame a period is no period: on frames that match themselves at
        // the shortest lags the count would double without end.
        if (!(lag > 0.0) || !(v < kMultipleThreshold) || lag < double(k))
            break;
        period = lag / double(k);
    }
    return period;
}

// The channel's frames [from, to) as floats in x (0 outside the channel and where a value is not
// finite), and the prefix sums of them and of their squares in s1 and s2 (double: the energy
// without the mean of a quiet run on a large offset is a small difference of large sums).
template <class Buffer>
void ReadFrames(const Buffer& buffer, int64_t from, int64_t to, std::vector<float>& x, std::vector<double>& s1,
                std::vector<double>& s2)
{
    const std::size_t length = std::size_t(to - from);
    x.resize(length);
    s1.resize(length + 1);
    s2.resize(length + 1);
    const int64_t frames = buffer.FrameCount();
    double sum = 0.0, squares = 0.0;
    s1[0] = s2[0] = 0.0;
    for (int64_t i = from; i < to; ++i) {
        float v = i >= 0 && i < frames ? buffer.SampleAt(int32_t(i)) : 0.0f;
        v = std::isfinite(v) ? v : 0.0f;
        const std::size_t k = std::size_t(i - from);
        x[k] = v;
        sum += double(v);
        squares += double(v) * double(v);
        s1[k + 1] = sum;
        s2[k + 1] = squares;
    }
}

// The work rows of one thread's batches.
struct BatchWork
{
    std::vector<float> x, coarse, rows, d;
    std::vector<double> s1, s2, c1, c2, n, values;
    std::vector<int64_t> starts, cuts;
    std::vector<char> searched, needed;
};

// The batches a thread takes at the least: fewer are not worth a thread's start (about 50 us; a
// batch is about 5 ms of sample at 44.1 kHz, 0.1-0.3 ms of work).
constexpr int32_t kBatchesPerThread = 8;
// The threads at the most.
constexpr unsigned kMostThreads = 8;

// Runs batch(b, work) for every b < batches, on up to kMostThreads threads (this one among them)
// that take the batches in turn; on this thread alone when there are few or no thread starts.
template <class Body>
void ForEachBatch(int32_t batches, const Body& batch)
{
    // As many as the cores the host lets this thread run on (the helpers inherit its set: a host
    // that keeps its threads to one core gets the analysis on that core alone).
    const unsigned cores = os::UsableProcessorCount();
    const unsigned threads =
        std::min({cores, kMostThreads, unsigned(std::max(1, batches / kBatchesPerThread))});
    std::atomic<int32_t> next{0};
    const auto work = [&] {
        BatchWork rows;
        for (int32_t b = next++; b < batches; b = next++)
            batch(b, rows);
    };
    // A helper's failure (no memory for its rows) reaches the caller as this thread's would.
    std::exception_ptr failure;
    std::atomic_flag failed;
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back([&] {
                try {
                    work();
                } catch (...) {
                    next = batches;
                    if (!failed.test_and_set())
                        failure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            break; // the threads started take it all
        }
    }
    try {
        work();
    } catch (...) {
        next = batches;
        for (std::thread& helper : helpers)
            helper.join();
        throw;
    }
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Which way round the waveform lies: the sign of Im(C1^2 conj(C2)) summed over the sounding
// entries of the track, C1 and C2 the fundamental's and the second harmonic's components over one
// period around each entry's frame. A shift in time turns C1 by an angle and C2 by twice it, so
// each term holds; the frames negated negate it, scaled by a factor scale it by the cube. (+1 for
// a falling sawtooth; 0 where nothing tells: a sine, silence.)
template <class Buffer>
int8_t PolarityOf(const Buffer& buffer, const std::vector<float>& track, const std::vector<double>& levels,
                  double loudest, int32_t hop)
{
    constexpr double kTwoPi = 6.283185307179586476925;
    const int64_t frames = buffer.FrameCount();
    double sum = 0.0;
    for (std::size_t i = 0; i < track.size(); ++i) {
        const double period = double(track[i]);
        if (!(levels[i] >= 0.01 * loudest) || !(levels[i] > 0.0) || !(period >= 2.0))
            continue;
        const int32_t n = int32_t(std::ceil(period));
        const double part = period / double(n);
        const double from = double(i) * double(hop) - 0.5 * period;
        if (from < 0.0 || from + period + 2.0 >= double(frames))
            continue;
        // The period's cosine and sine at each point, turned on point by point; the second
        // harmonic's are their double angle's.
        const double turn = kTwoPi / double(n);
        const double stepC = std::cos(turn), stepN = std::sin(turn);
        double c = std::cos(0.5 * turn), s = std::sin(0.5 * turn);
        double c1 = 0.0, n1 = 0.0, c2 = 0.0, n2 = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            const double t = from + (double(j) + 0.5) * part;
            const int64_t whole = int64_t(t);
            const double a = double(buffer.SampleAt(int32_t(whole)));
            const double b = double(buffer.SampleAt(int32_t(whole + 1)));
            const double x = a + (b - a) * (t - double(whole));
            if (std::isfinite(x)) {
                c1 += c * x;
                n1 += s * x;
                c2 += (c * c - s * s) * x;
                n2 += 2.0 * c * s * x;
            }
            const double turned = c * stepC - s * stepN;
            s = s * stepC + c * stepN;
            c = turned;
        }
        const double squareRe = c1 * c1 - n1 * n1, squareIm = 2.0 * c1 * n1;
        sum += squareIm * c2 - squareRe * n2;
    }
    return sum > 0.0 ? int8_t(1) : sum < 0.0 ? int8_t(-1) : int8_t(0);
}

template <class Buffer>
SamplePitch Measure(const Buffer& buffer, double rate)
{
    SamplePitch result;
    const int32_t frames = buffer.FrameCount();
    const int32_t longest = int32_t(std::ceil(rate / kLowestHz));
    if (longest < 4 || frames < 2 * longest + 1)
        return result;
    // The first search runs on the frames low-passed and taken every `step`-th: at most
    // kCoarseRate. The low pass is two running means of `step` frames (a triangle of 2 step - 1
    // frames): its zeros fall on the multiples of the first search's rate and its side lobes are
    // low enough that the partials of a bright tone folded down by the decimation do not make a
    // period of their own.
    const int32_t step = std::max(1, int32_t(std::ceil(rate / kCoarseRate)));
    const int32_t half = step / 2;
    const double coarseRate = rate / double(step);
    const int32_t coarseFrames = frames / step;
    const int32_t w = int32_t(std::ceil(coarseRate / kLowestHz));
    const int32_t shortest = int32_t(std::floor(coarseRate / kHighestHz));
    if (w < 4 || coarseFrames < 2 * w + 1)
        return result;
    const int32_t hop = std::max(1, int32_t(std::lround(rate * kHopSeconds)));
    const int32_t count = frames / hop + 1;
    const int32_t m = std::max(16, int32_t(std::lround(rate * kFineSeconds)));
    // The frames a refinement reads on either side of its entry's frame: the longest lag it
    // compares (the first search's lag rounded, with its reach, or a multiple within `longest`)
    // and the m frames compared.
    const int64_t reachAround = (int64_t(longest) + 2 * step + 4 + m) / 2 + 4;
    std::vector<float> track(std::size_t(count), 0.0f);
    std::vector<double> levels(std::size_t(count), 0.0);

    // The rows of the difference sums, a whole number of lag blocks wide.
    const int32_t stride = (w + kLagBlock - 1) / kLagBlock * kLagBlock;
    // The batches are independent (each reads its own frames and writes only its own entries), so
    // they run on several threads, each with its own work rows; a thread's order of sums is the
    // batch's own, so the track does not depend on how many threads there are.
    const auto analyseBatch = [&](int32_t i0, BatchWork& work) {
        auto& [x, coarse, rows, d, s1, s2, c1, c2, n, values, starts, cuts, searched, needed] = work;
        d.resize(std::size_t(stride) + 1);
        starts.resize(kBatchEntries);
        searched.resize(kBatchEntries);
        const int32_t i1 = std::min(count, i0 + kBatchEntries);
        // Entry i's first search takes the 2 w coarse frames around its frame, inside the buffer.
        for (int32_t i = i0; i < i1; ++i)
            starts[std::size_t(i - i0)] =
                std::clamp<int64_t>(int64_t(i) * hop / step - w, 0, int64_t(coarseFrames) - 2 * w);
        const int64_t coarseFrom = starts[0];
        const int64_t coarseTo = starts[std::size_t(i1 - 1 - i0)] + 2 * w;
        // The frames the batch reads: the coarse frames' and those the refinements compare, which
        // near an end of the channel are the 2 reachAround frames at that end.
        const int64_t from = std::min({coarseFrom * step - half, int64_t(i0) * hop - reachAround,
                                       int64_t(frames) - 2 * reachAround});
        const int64_t to = std::max({(coarseTo - 1) * step - half + 2 * step, int64_t(i1 - 1) * hop + reachAround,
                                     2 * reachAround});
        ReadFrames(buffer, from, to, x, s1, s2);
        const FrameRun run{x.data(), s1.data(), s2.data(), from, frames};
        // The coarse frames: frame k is the triangle's mean of frames k step - half .. k step -
        // half + 2 step - 2.
        const int64_t coarseLength = coarseTo - coarseFrom;
        // (and zeros after them, which the lags of a row beyond w read)
        coarse.assign(std::size_t(coarseLength + stride), 0.0f);
        c1.resize(std::size_t(coarseLength) + 1);
        c2.resize(std::size_t(coarseLength) + 1);
        c1[0] = c2[0] = 0.0;
        const double scale = 1.0 / (double(step) * double(step));
        for (int64_t k = 0; k < coarseLength; ++k) {
            const int64_t at = (coarseFrom + k) * step - half - from;
            double sum = 0.0;
            for (int32_t r = 0; r < step; ++r)
                sum += s1[std::size_t(at + r + step)] - s1[std::size_t(at + r)];
            const double v = sum * scale;
            coarse[std::size_t(k)] = float(v);
            c1[std::size_t(k) + 1] = c1[std::size_t(k)] + v;
            c2[std::size_t(k) + 1] = c2[std::size_t(k)] + v * v;
        }
        // The difference function of each window is a sum over its first w coarse frames; the
        // windows overlap, so the frames are cut where a window begins or ends its half and each
        // piece's sums, (y[j] - y[j + tau])^2 for tau in 1 .. w, are formed once.
        cuts.clear();
        for (int32_t i = i0; i < i1; ++i) {
            cuts.push_back(starts[std::size_t(i - i0)]);
            cuts.push_back(starts[std::size_t(i - i0)] + w);
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        const std::size_t pieces = cuts.size() - 1;
        // An entry is searched when its window's first half sounds (its energy without its mean
        // above -100 dB); only the pieces such entries take are summed.
        needed.assign(pieces, 0);
        std::size_t piece = 0;
        for (int32_t i = i0; i < i1; ++i) {
            const int64_t start = starts[std::size_t(i - i0)];
            const int64_t k = start - coarseFrom;
            const double whole = c2[std::size_t(k + 2 * w)] - c2[std::size_t(k)];
            const double sum = c1[std::size_t(k + 2 * w)] - c1[std::size_t(k)];
            levels[std::size_t(i)] = std::max(0.0, whole - sum * sum / double(2 * w));
            const double firstSum = c1[std::size_t(k + w)] - c1[std::size_t(k)];
            const double firstEnergy = c2[std::size_t(k + w)] - c2[std::size_t(k)] - firstSum * firstSum / double(w);
            searched[std::size_t(i - i0)] = firstEnergy > 1e-10 * double(w);
            if (!searched[std::size_t(i - i0)])
                continue;
            while (cuts[piece] < start)
                ++piece;
            for (std::size_t p = piece; cuts[p] < start + w; ++p)
                needed[p] = 1;
        }
        rows.resize(pieces * std::size_t(stride));
        for (std::size_t p = 0; p < pieces; ++p) {
            if (needed[p])
                SumSquaredDistances(coarse.data() + (cuts[p] - coarseFrom), cuts[p + 1] - cuts[p], stride,
                                    rows.data() + p * std::size_t(stride));
        }
        piece = 0;
        for (int32_t i = i0; i < i1; ++i) {
            const int64_t start = starts[std::size_t(i - i0)];
            if (!searched[std::size_t(i - i0)])
                continue;
            while (cuts[piece] < start)
                ++piece;
            // d[tau] for tau 1 .. w is d[1 + t] = the rows' sum at t.
            std::fill(d.begin(), d.end(), 0.0f);
            for (std::size_t p = piece; cuts[p] < start + w; ++p)
                AddRow(rows.data() + p * std::size_t(stride), d.data() + 1, stride);
            const double period = PeriodOfDifferences(d.data(), w, shortest, n);
            if (period > 0.0)
                track[std::size_t(i)] = float(
                    RefinePeriod(run, int64_t(i) * hop, period * double(step), step, m, double(longest), values));
        }
    };
    ForEachBatch((count + kBatchEntries - 1) / kBatchEntries,
                 [&](int32_t batch, BatchWork& work) { analyseBatch(batch * kBatchEntries, work); });
    // A lone entry an octave or more off both its neighbours is a slip of the search: the
    // neighbours' mean takes its place.
    for (int32_t i = 1; i + 1 < count; ++i) {
        const float a = track[std::size_t(i - 1)], b = track[std::size_t(i)], c = track[std::size_t(i + 1)];
        if (a > 0.0f && b > 0.0f && c > 0.0f && std::fabs(a - c) < 0.1f * a &&
            std::fabs(b - 0.5f * (a + c)) > 0.4f * b)
            track[std::size_t(i)] = 0.5f * (a + c);
    }
    // The sample's pitch: the median of the sounding entries that have one (quiet tails and gaps
    // are left out; a window's level is its energy without its mean, an offset is no sound), when
    // enough of them do: a voice, a kick in a loop; not noise or hats.
    const double loudest = *std::max_element(levels.begin(), levels.end());
    std::vector<double> periods;
    int32_t sounding = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!(levels[std::size_t(i)] >= 0.01 * loudest) || !(levels[std::size_t(i)] > 0.0))
            continue;
        ++sounding;
        if (track[std::size_t(i)] > 0.0f)
            periods.push_back(double(track[std::size_t(i)]));
    }
    if (periods.size() >= 2 && 5 * periods.size() >= std::size_t(sounding)) {
        std::nth_element(periods.begin(), periods.begin() + std::ptrdiff_t(periods.size() / 2), periods.end());
        result.period = periods[periods.size() / 2];
        result.track.reset(new (std::nothrow) float[std::size_t(count)]);
        if (result.track != nullptr) {
            std::copy(track.begin(), track.end(), result.track.get());
            result.count = count;
            result.hop = hop;
        }
        result.polarity = PolarityOf(buffer, track, levels, loudest, hop);
    }
    return result;
}

// The channel the pitch is measured on: of a stereo sample's two, the one whose frames hold more
// energy (of a spaced pair, the one whose sound begins first), so that the sample with its
// channels swapped gets the same track.
template <class Buffer>
const Buffer& MeasuredChannel(const Buffer* buffers, int channels)
{
    if (channels != 2 || buffers[1].FrameCount() != buffers[0].FrameCount())
        return buffers[0];
    double energy[2] = {};
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < buffers[c].FrameCount(); ++i) {
            const double x = double(buffers[c].SampleAt(i));
            energy[c] += x * x;
        }
    return energy[1] > energy[0] ? buffers[1] : buffers[0];
}

} // namespace

SamplePitch MeasureSamplePitch(const SampleData& sample, const RelationSpan* span)
{
    const SampleAnalysisHooks* hooks = CurrentSampleAnalysisHooks();
    if (hooks != nullptr && hooks->measurePitch != nullptr)
        hooks->measurePitch(hooks->context, sample);
    // The buffers hold frames at the file's rate: a loaded sample's rate is converted to the output
    // rate on load, a streamed sample's is not.
    const double rate = double(sample.fileRate != 0 ? sample.fileRate : sample.outputRate);
    if (!(std::isfinite(rate) && rate >= 4000.0 && rate <= 1e6) || !sample.BuffersReady())
        return {};
    SamplePitch pitch;
    switch (sample.formatCode) {
    case kSampleFormat16: pitch = Measure(MeasuredChannel(sample.buffers16, sample.channels), rate); break;
    case kSampleFormat24: pitch = Measure(MeasuredChannel(sample.buffers24, sample.channels), rate); break;
    case kSampleFormatFloat: pitch = Measure(MeasuredChannel(sample.buffersFloat, sample.channels), rate); break;
    default: return {};
    }
    if (span != nullptr)
        pitch.channels = MeasureChannelRelation(sample, *span);
    return pitch;
}

void ApplySamplePitch(SampleData& sample, SamplePitch&& pitch)
{
    sample.pitchPeriod = pitch.period;
    sample.pitchPolarity = pitch.period > 0.0 ? pitch.polarity : int8_t(0);
    sample.pitchTrack = std::move(pitch.track);
    sample.pitchTrackCount = sample.pitchTrack != nullptr ? pitch.count : 0;
    sample.pitchTrackHop = sample.pitchTrack != nullptr ? pitch.hop : 0;
    if (pitch.channels.measured != 0) {
        // A new measure of the sample: the parts' measures go with the old one.
        sample.partRelationCount.store(0, std::memory_order_release);
        sample.channelRelation = pitch.channels;
    }
}

void AnalyzeSamplePitch(SampleData& sample)
{
    const RelationSpan whole;
    ApplySamplePitch(sample, MeasureSamplePitch(sample, &whole));
}
