#pragma once
// Measures of rendered notes shared by the grain modes' checks: means and medians, the power of
// a band around a frequency, the level and the 2nd to 4th harmonics of a stretch, the lag and
// correlation between two channels and the angle between their fundamentals, and how far one
// output lies from another.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "tests/common/HannFft.h"
#include "tests/common/PitchTrack.h"

namespace notara::test {

inline double Mean(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        sum += x[i];
    return to > from ? sum / double(std::min(to, x.size()) - from) : 0.0;
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 1e9;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The power spectrum of a Hann-windowed radix-2 FFT of x[from .. from + n) (zeros past its end).
inline std::vector<double> PowerSpectrum(const std::vector<float>& x, std::size_t from, std::size_t n)
{
    std::vector<double> power;
    for (const std::complex<double>& bin : HannSpectrum(x, from, n))
        power.push_back(std::norm(bin));
    return power;
}

// The power within 2.5 % of hz (dB), and the frequency of its strongest bin refined by a parabola.
struct Band
{
    double db = -300.0;
    double peakHz = 0.0;
};

inline Band BandAt(const std::vector<double>& power, std::size_t n, double hz, double rate = 44100.0)
{
    const double bin = rate / double(n);
    const std::size_t lo = std::size_t(std::max(1.0, hz * 0.975 / bin));
    const std::size_t hi = std::min(power.size() - 2, std::size_t(hz * 1.025 / bin) + 1);
    Band band;
    double sum = 0.0;
    std::size_t top = lo;
    for (std::size_t k = lo; k <= hi; ++k) {
        sum += power[k];
        if (power[k] > power[top])
            top = k;
    }
    band.db = 10.0 * std::log10(sum + 1e-30);
    const double l = std::log(power[top - 1] + 1e-30), c = std::log(power[top] + 1e-30),
                 h = std::log(power[top + 1] + 1e-30);
    const double curve = l - 2.0 * c + h;
    band.peakHz = (double(top) + (curve < 0.0 ? std::clamp(0.5 * (l - h) / curve, -0.5, 0.5) : 0.0)) * bin;
    return band;
}

// The RMS of x[from .. to) less its mean.
inline double AcRms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    const double mean = Mean(x, from, to);
    const double rms = Rms(x, from, to);
    return std::sqrt(std::max(0.0, rms * rms - mean * mean));
}

// The level (dB) and the 2nd to 4th harmonics against it (dB) of x[from .. from + n).
struct Timbre
{
    double level = 0.0;
    double harmonics[3] = {};
};

inline Timbre TimbreAt(const std::vector<float>& x, std::size_t from, std::size_t n, double hz, double rate = 44100.0)
{
    const std::vector<double> power = PowerSpectrum(x, from, n);
    Timbre t;
    t.level = 20.0 * std::log10(AcRms(x, from, from + n) + 1e-30);
    for (int h = 2; h <= 4; ++h)
        t.harmonics[h - 2] = BandAt(power, n, h * hz, rate).db - BandAt(power, n, hz, rate).db;
    return t;
}

// Where the right channel lies `lag` frames after the left, within half an output period of
// hz's: the lag between x and y (frames, refined by a parabola) and their normalised correlation
// there.
struct ChannelLag
{
    double frames = 0.0;
    double correlation = 0.0;
};

inline ChannelLag LagBetween(const std::vector<float>& x, const std::vector<float>& y, std::size_t from,
                             std::size_t n, double hz, double rate = 44100.0)
{
    const int reach = int(0.5 * rate / hz);
    const double mx = Mean(x, from, from + n), my = Mean(y, from, from + n);
    double xx = 0.0, yy = 0.0;
    for (std::size_t i = from; i < from + n; ++i) {
        xx += (x[i] - mx) * (x[i] - mx);
        yy += (y[i] - my) * (y[i] - my);
    }
    std::vector<double> r(std::size_t(2 * reach + 1));
    int best = 0;
    for (int d = -reach; d <= reach; ++d) {
        double xy = 0.0;
        for (std::size_t i = from; i < from + n; ++i)
            xy += (x[i] - mx) * (y[std::size_t(std::ptrdiff_t(i) + d)] - my);
        r[std::size_t(d + reach)] = xy / std::sqrt(xx * yy + 1e-30);
        if (r[std::size_t(d + reach)] > r[std::size_t(best + reach)])
            best = d;
    }
    ChannelLag lag{double(best), r[std::size_t(best + reach)]};
    if (best > -reach && best < reach) {
        const double l = r[std::size_t(best + reach - 1)], c = r[std::size_t(best + reach)],
                     h = r[std::size_t(best + reach + 1)];
        if (l - 2.0 * c + h < 0.0)
            lag.frames += 0.5 * (l - h) / (l - 2.0 * c + h);
    }
    return lag;
}

// The angle (radians, -pi .. pi) by which y's component at hz leads x's over n frames from `from`
// (a Hann window over them; both at the same frames).
inline double AngleBetween(const std::vector<float>& x, const std::vector<float>& y, std::size_t from, std::size_t n,
                           double hz, double rate = 44100.0)
{
    constexpr double kTurn = 6.283185307179586476925;
    std::complex<double> a, b;
    for (std::size_t i = 0; i < n && from + i < std::min(x.size(), y.size()); ++i) {
        const double w = 0.5 - 0.5 * std::cos(kTurn * double(i) / double(n));
        const std::complex<double> turn = std::polar(w, -kTurn * hz * double(i) / rate);
        a += double(x[from + i]) * turn;
        b += double(y[from + i]) * turn;
    }
    return std::arg(b * std::conj(a));
}

// The power of y's difference from the expected e (y = op(x)'s output, e = op of x's output)
// against e's power (dB, at least -160; 0 where their lengths differ).
inline double ApartDb(const std::vector<float>& y, const std::vector<float>& e)
{
    if (y.size() != e.size())
        return 0.0;
    double apart = 0.0, power = 0.0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        apart += (double(y[i]) - double(e[i])) * (double(y[i]) - double(e[i]));
        power += double(e[i]) * double(e[i]);
    }
    return std::max(-160.0, 10.0 * std::log10((apart + 1e-300) / (power + 1e-30)));
}

} // namespace notara::test
