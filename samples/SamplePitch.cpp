// Runs where samples are loaded and analysed (never on the audio thread); MeasureSamplePitch
// only reads the sample, so it may run while the sample plays.
#include <algorithm>
#include <cmath>
#include <vector>

#include "samples/FloatDot.h"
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

using float_rows::Dot;

// The period in frames of x[0 .. 2 w) with the difference function's lags up to w (YIN): the
// first lag from `shortest` whose cumulative-mean-normalised difference falls below the
// threshold, at its local minimum, else the deepest dip where it is periodic enough; refined by
// a parabola; 0 when there is none (noise, a hit, silence). d and n are work rows.
double WindowPeriod(const float* x, int32_t w, int32_t shortest, std::vector<double>& d, std::vector<double>& n)
{
    d.assign(std::size_t(w) + 1, 0.0);
    n.assign(std::size_t(w) + 1, 1.0);
    // d(tau) = sum (x[j] - x[j + tau])^2 over j < w, from the energies and the products.
    const double e0 = Dot(x, x, w);
    if (!(e0 > 1e-10 * double(w)))
        return 0.0;
    double et = e0;
    for (int32_t tau = 1; tau <= w; ++tau) {
        et += double(x[w + tau - 1]) * double(x[w + tau - 1]) - double(x[tau - 1]) * double(x[tau - 1]);
        d[std::size_t(tau)] = std::max(0.0, e0 + et - 2.0 * Dot(x, x + tau, w));
    }
    // Cumulative mean normalisation.
    double sum = 0.0;
    for (int32_t tau = 1; tau <= w; ++tau) {
        sum += d[std::size_t(tau)];
        n[std::size_t(tau)] = sum > 0.0 ? d[std::size_t(tau)] * double(tau) / sum : 1.0;
    }
    const int32_t first = std::max(shortest, 2);
    int32_t at = 0;
    int32_t deepest = first;
    for (int32_t tau = first; tau < w; ++tau) {
        if (n[std::size_t(tau)] < n[std::size_t(deepest)])
            deepest = tau;
        if (n[std::size_t(tau)] >= kVoicedThreshold)
            continue;
        while (tau + 1 < w && n[std::size_t(tau) + 1] < n[std::size_t(tau)])
            ++tau;
        at = tau;
        break;
    }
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

// The normalised difference of the m frames from `from` with those `lag` later:
// sum (a - b)^2 / sum (a^2 + b^2), 0 (alike) .. 2; 2 when there is nothing to compare.
double Difference(const std::vector<float>& x, int64_t from, int32_t m, int64_t lag)
{
    if (from < 0 || lag < 1 || from + lag + m > int64_t(x.size()))
        return 2.0;
    const float* a = x.data() + from;
    const float* b = a + lag;
    const double aa = Dot(a, a, m), bb = Dot(b, b, m), ab = Dot(a, b, m);
    const double energy = aa + bb;
    return energy > 0.0 ? std::max(0.0, energy - 2.0 * ab) / energy : 2.0;
}

// The lag within `reach` of `near` with the least normalised difference around `centre`,
// refined by a parabola; its difference in `value`. 0 when no lag fits the frames.
double BestLag(const std::vector<float>& x, int64_t centre, int32_t m, double near, int32_t reach, double& value)
{
    const int64_t lo = std::max<int64_t>(1, std::llround(near) - reach);
    const int64_t hi = std::llround(near) + reach;
    std::vector<double> values;
    int64_t best = -1;
    for (int64_t lag = lo; lag <= hi; ++lag) {
        const double v = Difference(x, centre - (lag + m) / 2, m, lag);
        values.push_back(v);
        if (best < 0 || v < values[std::size_t(best - lo)])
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
double RefinePeriod(const std::vector<float>& x, int64_t centre, double estimate, int32_t step, int32_t m,
                    double longest)
{
    double value = 2.0;
    double period = BestLag(x, centre, m, estimate, step + 1, value);
    if (!(period > 0.0) || !(value < 2.0 * kPeriodicThreshold))
        return estimate;
    for (int k = 2; double(k) * period <= longest; k *= 2) {
        double v = 2.0;
        const double lag = BestLag(x, centre, m, double(k) * period, 2, v);
        if (!(lag > 0.0) || !(v < kMultipleThreshold))
            break;
        period = lag / double(k);
    }
    return period;
}

template <class Buffer>
SamplePitch Measure(const Buffer& buffer, double rate)
{
    SamplePitch result;
    const int32_t frames = buffer.FrameCount();
    const int32_t longest = int32_t(std::ceil(rate / kLowestHz));
    if (longest < 4 || frames < 2 * longest + 1)
        return result;
    std::vector<float> x(std::size_t(frames), 0.0f);
    for (int32_t i = 0; i < frames; ++i) {
        const float v = buffer.SampleAt(i);
        x[std::size_t(i)] = std::isfinite(v) ? v : 0.0f;
    }
    // The first search runs on the frames averaged in groups of `step` (at most kCoarseRate).
    const int32_t step = std::max(1, int32_t(std::floor(rate / kCoarseRate)));
    const double coarseRate = rate / double(step);
    const int32_t coarseFrames = frames / step;
    std::vector<float> coarse(static_cast<std::size_t>(coarseFrames));
    for (int32_t i = 0; i < coarseFrames; ++i) {
        float sum = 0.0f;
        for (int32_t k = 0; k < step; ++k)
            sum += x[std::size_t(i * step + k)];
        coarse[std::size_t(i)] = sum / float(step);
    }
    const int32_t w = int32_t(std::ceil(coarseRate / kLowestHz));
    const int32_t shortest = int32_t(std::floor(coarseRate / kHighestHz));
    if (w < 4 || coarseFrames < 2 * w + 1)
        return result;
    const int32_t hop = std::max(1, int32_t(std::lround(rate * kHopSeconds)));
    const int32_t count = frames / hop + 1;
    const int32_t m = std::max(16, int32_t(std::lround(rate * kFineSeconds)));
    std::vector<float> track(std::size_t(count), 0.0f);
    std::vector<double> levels(std::size_t(count), 0.0);
    std::vector<double> d, n;
    for (int32_t i = 0; i < count; ++i) {
        // The window of 2 w first-search frames around the entry's frame, inside the buffer.
        const int32_t from = std::clamp(i * hop / step - w, 0, coarseFrames - 2 * w);
        const float* window = coarse.data() + from;
        levels[std::size_t(i)] = Dot(window, window, 2 * w);
        const double period = WindowPeriod(window, w, shortest, d, n);
        if (period > 0.0) {
            const double refined = RefinePeriod(x, int64_t(i) * hop, period * double(step), step, m, double(longest));
            track[std::size_t(i)] = float(refined);
        }
    }
    // A lone entry an octave or more off both its neighbours is a slip of the search: the
    // neighbours' mean takes its place.
    for (int32_t i = 1; i + 1 < count; ++i) {
        const float a = track[std::size_t(i - 1)], b = track[std::size_t(i)], c = track[std::size_t(i + 1)];
        if (a > 0.0f && b > 0.0f && c > 0.0f && std::fabs(a - c) < 0.1f * a &&
            std::fabs(b - 0.5f * (a + c)) > 0.4f * b)
            track[std::size_t(i)] = 0.5f * (a + c);
    }
    // The sample's pitch: the median of the sounding entries that have one (quiet tails and gaps
    // are left out), when enough of them do: a voice, a kick in a loop; not noise or hats.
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
    }
    return result;
}

} // namespace

SamplePitch MeasureSamplePitch(const SampleData& sample)
{
    const SampleAnalysisHooks* hooks = CurrentSampleAnalysisHooks();
    if (hooks != nullptr && hooks->measurePitch != nullptr)
        hooks->measurePitch(hooks->context, sample);
    // The buffers hold frames at the file's rate: a loaded sample's rate is converted to the output
    // rate on load, a streamed sample's is not.
    const double rate = double(sample.fileRate != 0 ? sample.fileRate : sample.outputRate);
    if (!(std::isfinite(rate) && rate >= 4000.0 && rate <= 1e6) || !sample.BuffersReady())
        return {};
    switch (sample.formatCode) {
    case kSampleFormat16: return Measure(sample.buffers16[0], rate);
    case kSampleFormat24: return Measure(sample.buffers24[0], rate);
    case kSampleFormatFloat: return Measure(sample.buffersFloat[0], rate);
    default: return {};
    }
}

void ApplySamplePitch(SampleData& sample, SamplePitch&& pitch)
{
    sample.pitchPeriod = pitch.period;
    sample.pitchTrack = std::move(pitch.track);
    sample.pitchTrackCount = sample.pitchTrack != nullptr ? pitch.count : 0;
    sample.pitchTrackHop = sample.pitchTrack != nullptr ? pitch.hop : 0;
}

void AnalyzeSamplePitch(SampleData& sample)
{
    ApplySamplePitch(sample, MeasureSamplePitch(sample));
}
