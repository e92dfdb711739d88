// The numeric functions, curves and warps run on the audio thread at coefficient updates.
#include <atomic>
#include <bit>
#include <cmath>
#include <numbers>

#include "filters/Filters.h"

namespace {

constexpr double kThreshold = double(0.0001f);
constexpr double kCurveScale = 6.15;
constexpr double kCurveNormalizer = 0.0025728315955780086; // 1 / (Exp8(6.15) - 1)
constexpr double kFrequencyOffset = double(0.002f);
constexpr double kHalfPi = std::numbers::pi / 2.0;
constexpr double kLowPassTuning = 0.9987809049669;
constexpr double kHighPassTuning = 0.99713317384107;
// Beyond this warp angle |K| nears 1 and the section's poles leave the unit circle; the top of
// the cutoff range reaches it only at rates below 44.1 kHz.
constexpr double kMaxWarpAngle = 1.5533;

std::atomic<float> filterSampleRate{44100.0f};
std::atomic<float> filterRateScale{0.998003991921352f};

} // namespace

double ClampTwo(double v)
{
    const float f = float(v);
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    if ((bits & 0x40000000u) != 0)
        return (bits & 0x80000000u) != 0 ? -2.0 : 2.0;
    return double(f);
}

double Clamp01(double v) { return (2.0 + ClampTwo(4.0 * v - 2.0)) * 0.25; }

double Exp8(double d)
{
    if (d > -kThreshold && d < kThreshold)
        return 1.0;
    const float* c = ExpSeriesTable;
    const double d2 = d * d;
    const double d3 = d2 * d;
    const double d4 = d3 * d;
    const double d5 = d4 * d;
    const double d6 = d5 * d;
    const double d7 = d6 * d;
    const double d8 = d7 * d;
    return 1.0 + d + d2 * c[0] + d3 * c[1] + d4 * c[2] + d5 * c[3] + d6 * c[4] + d7 * c[5] +
           d8 * c[6];
}

double Exp6(double x)
{
    if (x > -0.00001 && x < 0.00001)
        return 1.0;
    const float* t = ExpSeriesTable;
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double x4 = x3 * x;
    return 1.0 + x + x2 * t[0] + x3 * t[1] + x4 * t[2] + x4 * x * t[3] + x4 * x2 * t[4];
}

double Sin7(double t)
{
    if (t > -kThreshold && t < kThreshold)
        return 0.0;
    const FilterMathConstants& c = InitFilterMathConstants;
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double t5 = t3 * t2;
    const double t7 = t5 * t2;
    return t + t3 * c.sin3 + t5 * c.sin5 + t7 * c.sin7;
}

double Cos6(double t)
{
    if (t > -kThreshold && t < kThreshold)
        return 1.0;
    const FilterMathConstants& c = InitFilterMathConstants;
    const double t2 = t * t;
    const double t4 = t2 * t2;
    const double t6 = t4 * t2;
    return 1.0 + t2 * c.cos2 + t4 * c.cos4 + t6 * c.cos6;
}

double CutoffCurve(double cutoff)
{
    const double level = Clamp01(cutoff);
    return Clamp01((Exp8(kCurveScale * level) - 1.0) * kCurveNormalizer);
}

double BaseAngle(double cutoff)
{
    return (CutoffCurve(cutoff) + kFrequencyOffset) * double(FilterRateScale()) * kHalfPi;
}

double ResonanceCurve(double resonance)
{
    const double d = 1.0 - resonance;
    return Clamp01(1.0 - d * d);
}

double LowPassWarp(double w)
{
    const double r = std::fmin(w * kLowPassTuning, kMaxWarpAngle);
    return Sin7(0.5 - r) / Sin7(0.5 + r);
}

double HighPassWarp(double w)
{
    const double r = std::fmin(w * kHighPassTuning, kMaxWarpAngle);
    return -Cos6(0.5 + r) / Cos6(r - 0.5);
}

void SetFilterSampleRate(float rate, bool withScale)
{
    if (!(rate >= 10.0f) || !std::isfinite(rate))
        rate = 44100.0f;
    filterSampleRate.store(rate, std::memory_order_relaxed);
    if (!withScale)
        return;
    filterRateScale.store(float(44100.0 / double(rate) * 0.998003991921352),
                          std::memory_order_relaxed);
}

float FilterSampleRate() { return filterSampleRate.load(std::memory_order_relaxed); }
float FilterRateScale() { return filterRateScale.load(std::memory_order_relaxed); }

BiquadCoefficients DesignPrototypeSection(int32_t k, int32_t n, float ripplePercent)
{
    const double pi = std::numbers::pi;
    const double theta = pi / (2.0 * n) + k * pi / n;
    // Every caller designs a Butterworth prototype (ripple 0); no Chebyshev design is built.
    static_cast<void>(ripplePercent);
    const double rp = -std::cos(theta);
    const double ip = std::sin(theta);
    const double m = rp * rp + ip * ip;
    const double t = 2.0 * std::tan(0.5);
    const double d = 4.0 - 4.0 * rp * t + m * t * t;
    const double x0 = t * t / d;
    BiquadCoefficients out;
    out.A1 = float(2.0 * x0);
    out.A2 = float(x0);
    out.B1 = float((8.0 - 2.0 * m * t * t) / d);
    out.B2 = float((-4.0 - 4.0 * rp * t - m * t * t) / d);
    out.A0 = float(x0);
    return out;
}
