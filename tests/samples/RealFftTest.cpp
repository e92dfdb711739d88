#include "samples/analysis/RealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

std::vector<std::complex<double>> DirectDft(const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t j = 0; j < n; ++j) {
            const double angle = -2.0 * M_PI * double((k * j) % n) / double(n);
            sum += double(x[j]) * std::complex<double>(std::cos(angle), std::sin(angle));
        }
        out[k] = sum;
    }
    return out;
}

std::vector<float> Signal(int kind, int n, uint32_t seed = 1)
{
    std::vector<float> x(size_t(n), 0.0f);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int i = 0; i < n; ++i) {
        switch (kind) {
        case 0: x[size_t(i)] = i == 3 ? 1.0f : 0.0f; break;
        case 1: x[size_t(i)] = float(std::sin(2.0 * M_PI * 7.3 * i / n)); break;
        default: x[size_t(i)] = uniform(random); break;
        }
    }
    return x;
}

TEST(RealFft, ForwardAndMagnitudeAgainstADirectTransform)
{
    for (int n : {256, 1024}) {
        RealFft fft(n);
        for (int kind : {0, 1, 2}) {
            std::vector<float> x = Signal(kind, n);
            const auto reference = DirectDft(x);
            double peak = 0.0;
            for (const auto& bin : reference)
                peak = std::max(peak, std::abs(bin));
            const double tolerance = 1e-4 * peak;
            fft.Forward(x.data());
            // Half-complex: Re in 0 .. N/2, Im of bin k at N - k.
            for (int k = 0; k <= n / 2; ++k)
                ASSERT_NEAR(x[size_t(k)], reference[size_t(k)].real(), tolerance) << n << " " << kind << " " << k;
            for (int k = 1; k < n / 2; ++k)
                ASSERT_NEAR(x[size_t(n - k)], reference[size_t(k)].imag(), tolerance) << n << " " << kind << " " << k;
            fft.Magnitude(x.data());
            for (int k = 0; k < n / 2; ++k) {
                ASSERT_NEAR(x[size_t(k)], std::abs(reference[size_t(k)]), tolerance) << n << " " << kind << " " << k;
                if (k > 0) {
                    ASSERT_EQ(x[size_t(n - k)], 0.0f);
                }
            }
            // The N/2 bin keeps its signed value.
            EXPECT_NEAR(x[size_t(n / 2)], reference[size_t(n / 2)].real(), tolerance);
        }
    }
}

TEST(RealFft, InverseOfForwardIsNTimesTheInput)
{
    for (int n = 256; n <= 8192; n *= 2) {
        RealFft fft(n);
        EXPECT_EQ(fft.Size(), n);
        const std::vector<float> x = Signal(2, n, uint32_t(n));
        std::vector<float> y = x;
        fft.Forward(y.data());
        fft.Inverse(y.data());
        float largest = 0.0f;
        for (float v : x)
            largest = std::max(largest, std::fabs(v));
        const double tolerance = 1e-5 * n * largest;
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(y[size_t(i)], double(n) * x[size_t(i)], tolerance) << n << " " << i;
    }
}

TEST(RealFft, CrossSpectrumPeaksAtTheDelay)
{
    const int n = 1024;
    RealFft fft(n);
    // Half a frame of noise, zero-padded, against itself and against copies delayed by m.
    const std::vector<float> noise = Signal(2, n / 2, 7);
    for (int delay : {0, 1, 37, 200, -90}) {
        std::vector<float> a(size_t(n), 0.0f), b(size_t(n), 0.0f), c(size_t(n), 0.0f);
        for (int i = 0; i < n / 2; ++i) {
            b[size_t(i + n / 4)] = noise[size_t(i)];
            a[size_t(i + n / 4 + delay)] = noise[size_t(i)];
        }
        fft.Forward(a.data());
        fft.Forward(b.data());
        fft.CrossSpectrum(a.data(), b.data(), c.data());
        fft.Inverse(c.data());
        const auto largest = std::max_element(c.begin(), c.end()) - c.begin();
        EXPECT_EQ(largest, n / 2 + delay) << delay;
    }
}

TEST(RealFft, SizesThatAreNoPowerOfTwoThrow)
{
    for (int n : {1000, 0, -256, 1, 3})
        EXPECT_THROW(RealFft fft(n), std::invalid_argument) << n;
}

} // namespace
