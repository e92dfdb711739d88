#pragma once
// The fundamental of windows of a recording by the YIN method (the difference function,
// normalised by its cumulative mean, its first dip below a threshold), for the checks that
// measure a rendered pitch: the render tests and the end-to-end scripts' tool share it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace notara::test {

struct PitchWindow
{
    double seconds = 0.0; // the window's centre
    double hz = 0.0;      // 0: no pitch found (noise, silence, a sound that falls apart)
    double rms = 0.0;
};

// The fundamental of x[from .. from + 2 w) (w frames of lags, so down to rate / w Hz; up to
// rate / shortest): the first lag whose normalised difference falls below the threshold, at its
// dip, refined by a parabola through the raw differences. 0 when no lag dips that far.
inline double YinPitch(const std::vector<float>& x, std::size_t from, std::size_t w, double rate,
                       std::size_t shortest = 8, double threshold = 0.15)
{
    if (from + 2 * w > x.size() || w < 4)
        return 0.0;
    const float* p = x.data() + from;
    std::vector<double> d(w + 1, 0.0), n(w + 1, 1.0);
    double e0 = 0.0;
    for (std::size_t j = 0; j < w; ++j)
        e0 += double(p[j]) * double(p[j]);
    if (!(e0 > 1e-9 * double(w)))
        return 0.0;
    double et = e0;
    for (std::size_t tau = 1; tau <= w; ++tau) {
        et += double(p[w + tau - 1]) * double(p[w + tau - 1]) - double(p[tau - 1]) * double(p[tau - 1]);
        double r = 0.0;
        for (std::size_t j = 0; j < w; ++j)
            r += double(p[j]) * double(p[j + tau]);
        d[tau] = std::max(0.0, e0 + et - 2.0 * r);
    }
    double sum = 0.0;
    for (std::size_t tau = 1; tau <= w; ++tau) {
        sum += d[tau];
        n[tau] = sum > 0.0 ? d[tau] * double(tau) / sum : 1.0;
    }
    for (std::size_t tau = std::max<std::size_t>(shortest, 2); tau + 1 < w; ++tau) {
        if (n[tau] >= threshold)
            continue;
        while (tau + 2 < w && n[tau + 1] < n[tau])
            ++tau;
        const double l = d[tau - 1], c = d[tau], h = d[tau + 1];
        const double curve = l - 2.0 * c + h;
        const double shift = curve > 0.0 ? std::clamp(0.5 * (l - h) / curve, -0.5, 0.5) : 0.0;
        return rate / (double(tau) + shift);
    }
    return 0.0;
}

// Windows of 2 w frames every hop frames over x[from .. to).
inline std::vector<PitchWindow> TrackPitch(const std::vector<float>& x, double rate, std::size_t from,
                                           std::size_t to, std::size_t hop, std::size_t w = 1024)
{
    std::vector<PitchWindow> track;
    to = std::min(to, x.size());
    for (std::size_t at = from; at + 2 * w <= to; at += hop) {
        PitchWindow window;
        window.seconds = (double(at) + double(w)) / rate;
        window.hz = YinPitch(x, at, w, rate);
        double energy = 0.0;
        for (std::size_t i = at; i < at + 2 * w; ++i)
            energy += double(x[i]) * double(x[i]);
        window.rms = std::sqrt(energy / double(2 * w));
        track.push_back(window);
    }
    return track;
}

// Cents from b to a.
inline double Cents(double a, double b)
{
    return 1200.0 * std::log2(a / b);
}

// The RMS of x[from .. to).
inline double Rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    to = std::min(to, x.size());
    double energy = 0.0;
    for (std::size_t i = from; i < to; ++i)
        energy += double(x[i]) * double(x[i]);
    return to > from ? std::sqrt(energy / double(to - from)) : 0.0;
}

} // namespace notara::test
