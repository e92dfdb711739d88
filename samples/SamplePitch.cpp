// Runs where samples are loaded and analysed (never on the audio thread).
#include <algorithm>
#include <cmath>
#include <vector>

#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"

namespace {

// The pitches the estimate looks for (Hz), the windows it examines at most, and the largest
// normalised difference a voiced window's period may have.
constexpr double kLowestHz = 40.0;
constexpr double kHighestHz = 2000.0;
constexpr int kWindows = 16;
constexpr double kVoicedThreshold = 0.15;

// The period in frames of x[0 .. 2 w) with the difference function's lags up to w (YIN): the
// first lag from `shortest` whose cumulative-mean-normalised difference falls below the
// threshold, at its local minimum, refined by a parabola; 0 when none does (noise, a hit,
// silence).
double WindowPeriod(const float* x, int32_t w, int32_t shortest)
{
    std::vector<double> d(std::size_t(w) + 1, 0.0);
    // d(tau) = sum (x[j] - x[j + tau])^2 over j < w, from the energies and the products.
    double e0 = 0.0;
    for (int32_t j = 0; j < w; ++j)
        e0 += double(x[j]) * double(x[j]);
    if (!(e0 > 1e-10 * double(w)))
        return 0.0;
    double et = e0;
    for (int32_t tau = 1; tau <= w; ++tau) {
        et += double(x[w + tau - 1]) * double(x[w + tau - 1]) - double(x[tau - 1]) * double(x[tau - 1]);
        float r = 0.0f;
        for (int32_t j = 0; j < w; ++j)
            r += x[j] * x[j + tau];
        d[std::size_t(tau)] = std::max(0.0, e0 + et - 2.0 * double(r));
    }
    // Cumulative mean normalisation.
    std::vector<double> n(std::size_t(w) + 1, 1.0);
    double sum = 0.0;
    for (int32_t tau = 1; tau <= w; ++tau) {
        sum += d[std::size_t(tau)];
        n[std::size_t(tau)] = sum > 0.0 ? d[std::size_t(tau)] * double(tau) / sum : 1.0;
    }
    for (int32_t tau = std::max(shortest, 2); tau < w; ++tau) {
        if (n[std::size_t(tau)] >= kVoicedThreshold)
            continue;
        while (tau + 1 < w && n[std::size_t(tau) + 1] < n[std::size_t(tau)])
            ++tau;
        const double l = n[std::size_t(tau) - 1], c = n[std::size_t(tau)], h = n[std::size_t(tau) + 1];
        const double curve = l - 2.0 * c + h;
        const double shift = curve > 0.0 ? std::clamp(0.5 * (l - h) / curve, -0.5, 0.5) : 0.0;
        return double(tau) + shift;
    }
    return 0.0;
}

template <class Buffer>
double EstimatePeriod(const Buffer& buffer, double rate)
{
    const int32_t frames = buffer.FrameCount();
    const int32_t w = int32_t(std::ceil(rate / kLowestHz));
    const int32_t shortest = int32_t(std::floor(rate / kHighestHz));
    if (w < 4 || frames < 2 * w + 1)
        return 0.0;
    // Windows spread evenly over the sample; the loudest ones take part (quiet tails and gaps
    // would only add unvoiced windows).
    const int count = std::min(kWindows, std::max(1, (frames - 2 * w) / w));
    std::vector<float> x(std::size_t(2 * w));
    std::vector<double> periods;
    std::vector<double> levels;
    std::vector<std::vector<float>> windows;
    for (int i = 0; i < count; ++i) {
        const int64_t from = count == 1 ? 0 : int64_t(frames - 2 * w) * i / (count - 1);
        double energy = 0.0;
        for (int32_t j = 0; j < 2 * w; ++j) {
            x[std::size_t(j)] = buffer.SampleAt(int32_t(from) + j);
            energy += double(x[std::size_t(j)]) * double(x[std::size_t(j)]);
        }
        levels.push_back(energy);
        windows.push_back(x);
    }
    const double loudest = *std::max_element(levels.begin(), levels.end());
    int examined = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (!(levels[i] >= 0.01 * loudest) || !(levels[i] > 0.0))
            continue;
        ++examined;
        const double period = WindowPeriod(windows[i].data(), w, shortest);
        if (period > 0.0)
            periods.push_back(period);
    }
    // Most of the sounding windows must agree that the sound has a pitch.
    if (periods.size() < 2 || 2 * periods.size() < std::size_t(examined))
        return 0.0;
    std::nth_element(periods.begin(), periods.begin() + std::ptrdiff_t(periods.size() / 2), periods.end());
    return periods[periods.size() / 2];
}

} // namespace

void AnalyzeSamplePitch(SampleData& sample)
{
    const double rate = double(sample.outputRate != 0 ? sample.outputRate : sample.fileRate);
    double period = 0.0;
    if (std::isfinite(rate) && rate >= 4000.0 && rate <= 1e6 && sample.BuffersReady()) {
        switch (sample.formatCode) {
        case kSampleFormat16: period = EstimatePeriod(sample.buffers16[0], rate); break;
        case kSampleFormat24: period = EstimatePeriod(sample.buffers24[0], rate); break;
        case kSampleFormatFloat: period = EstimatePeriod(sample.buffersFloat[0], rate); break;
        default: break;
        }
    }
    sample.pitchPeriod = period;
}
