#pragma once
// The lower half of a Hann-windowed radix-2 FFT of x[from .. from + n) (zeros past its end), for
// the render tests that weigh harmonics.
#include <complex>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace notara::test {

inline std::vector<std::complex<double>> HannSpectrum(const std::vector<float>& x, std::size_t from,
                                                      std::size_t n)
{
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n));
        a[i] = from + i < x.size() ? w * x[from + i] : 0.0;
    }
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> wl = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k, w *= wl) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    a.resize(n / 2);
    return a;
}

} // namespace notara::test
