#include "samples/analysis/LagCorrelation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// The sum of x[i] y[i + m] over the frames both hold, in double.
double DirectSum(const std::vector<float>& x, const std::vector<float>& y, int32_t m)
{
    double sum = 0.0;
    const int32_t n = int32_t(x.size());
    for (int32_t i = std::max(0, -m); i < n && i + m < n; ++i)
        sum += double(x[std::size_t(i)]) * double(y[std::size_t(i + m)]);
    return sum;
}

double Energy(const std::vector<float>& v)
{
    double sum = 0.0;
    for (const float f : v)
        sum += double(f) * double(f);
    return sum;
}

} // namespace

// Every lag within the largest, against the direct sums: one block and many (a lag reaching across
// blocks' edges), the largest lag as large as the size allows, no lag at all, frames fewer than a
// lag, and a channel 80 dB under the other brought to its level by the gain; one object through
// sizes up and down (its twiddles made again). In lanes of four the same sums to the bit as in
// lanes of eight (where the processor has them).
TEST(LagCorrelation, SumsAtEveryLagAreTheDirectSums)
{
    struct Case
    {
        int32_t n, largest, size;
        float yLevel, yGain;
    };
    const Case cases[] = {
        {64, 16, 64, 1.0f, 1.0f},        {1000, 40, 128, 0.5f, 2.0f},   {5000, 300, 1024, 1.0f, 1.0f},
        {20000, 2048, 16384, 1.0f, 1.0f}, {20000, 2048, 8192, 1.0f, 1.0f}, {3, 7, 16, 1.0f, 1.0f},
        {777, 0, 8, 1.0f, 1.0f},          {4000, 3, 8, 1.0f, 1.0f},      {9000, 500, 2048, 1e-4f, 1e4f},
    };
    std::mt19937 random(7);
    std::normal_distribution<float> noise;
    LagCorrelation sums, four(false);
    for (const Case& c : cases) {
        // y: x 37 frames late, with noise of its own, at its level.
        std::vector<float> x(std::size_t(c.n)), y(std::size_t(c.n));
        for (float& v : x)
            v = noise(random);
        for (int32_t i = 0; i < c.n; ++i)
            y[std::size_t(i)] = c.yLevel * ((i >= 37 ? x[std::size_t(i - 37)] : 0.0f) + 0.5f * noise(random));
        std::vector<double> out(std::size_t(2 * c.largest + 1)), outFour(out.size());
        sums.Sums(x.data(), y.data(), c.n, c.largest, c.size, c.yGain, out.data());
        four.Sums(x.data(), y.data(), c.n, c.largest, c.size, c.yGain, outFour.data());
        EXPECT_EQ(out, outFour) << "n " << c.n << ", largest " << c.largest << ", size " << c.size;
        const double whole = std::sqrt(Energy(x) * Energy(y));
        double worst = 0.0;
        for (int32_t m = -c.largest; m <= c.largest; ++m)
            worst = std::max(worst, std::fabs(out[std::size_t(m + c.largest)] - DirectSum(x, y, m)) / whole);
        EXPECT_LT(worst, 2e-6) << "n " << c.n << ", largest " << c.largest << ", size " << c.size;
    }
}

TEST(LagCorrelation, RefusesASizeThatDoesNotFitTheLags)
{
    LagCorrelation sums;
    std::vector<float> x(100, 1.0f);
    std::vector<double> out(200);
    for (const int32_t size : {4, 48, 64})
        EXPECT_THROW(sums.Sums(x.data(), x.data(), 100, 32, size, 1.0f, out.data()), std::invalid_argument) << size;
}
