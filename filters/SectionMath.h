#pragma once
// Runs on the audio thread at coefficient updates.

// The frequency transforms and normalizations the filter classes share, in double precision.

#include <bit>
#include <cstdint>

#include "filters/Filters.h"

// y = a0*x + a1*x[n-1] + a2*x[n-2] + b1*y[n-1] + b2*y[n-2].
struct Section
{
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0;

    // Gain at DC and at the Nyquist frequency.
    double DcGainFactor(double gain) const { return gain * (1.0 - b1 - b2) / (a0 + a1 + a2); }
    double NyquistGainFactor(double gain) const { return gain * (1.0 + b1 - b2) / (a0 - a1 + a2); }
    void ScaleNumerator(double g)
    {
        a0 *= g;
        a1 *= g;
        a2 *= g;
    }
    BiquadCoefficients Store() const
    {
        return BiquadCoefficients{float(a1), float(a2), float(b1), float(b2), float(a0)};
    }
};

// The one-pole transform of the prototype (x0, x1, y1) with warp value k; a high-pass section
// negates a1 and b1.
inline Section TransformOnePole(double x0, double x1, double y1, double k, bool highPass)
{
    const double d = 1.0 / (k * y1 + 1.0);
    Section s;
    s.a0 = (x0 - k * x1) * d;
    s.a1 = (x1 - k * x0) * d;
    s.b1 = (k + y1) * d;
    if (highPass) {
        s.a1 = -s.a1;
        s.b1 = -s.b1;
    }
    return s;
}

// The two-pole transform of a prototype whose feedback terms are scaled by (1 + f1*q) and
// (1 + f2*q); a high-pass section negates a1 and b1.
inline Section TransformTwoPole(const BiquadCoefficients& p, double f1, double f2, double q, double k,
                                bool highPass)
{
    const double x0 = p.A0, x1 = p.A1, x2 = p.A2;
    const double y1 = double(p.B1) * (1.0 + f1 * q);
    const double y2 = double(p.B2) * (1.0 + f2 * q);
    const double k2 = k * k;
    const double d = 1.0 / (1.0 + k * y1 - k2 * y2);
    Section s;
    s.a0 = (x0 - k * x1 + k2 * x2) * d;
    s.a1 = (x1 - 2.0 * k * x0 - 2.0 * k * x2 + k2 * x1) * d;
    s.a2 = (x2 - k * x1 + k2 * x0) * d;
    s.b1 = (2.0 * k + y1 + k2 * y1 - 2.0 * k * y2) * d;
    s.b2 = (y2 - k * y1 - k2) * d;
    if (highPass) {
        s.a1 = -s.a1;
        s.b1 = -s.b1;
    }
    return s;
}

// The soft saturation of the four-pole cascades: s below magnitude 1, slope `slope` beyond. The
// knee is found by the exponent bit as ClampTwo does, inline for the per-sample loops.
inline float SoftLimit(float s, float slope)
{
    const float v = 2.0f * s;
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    const float c = (bits & 0x40000000u) != 0 ? std::bit_cast<float>((bits & 0x80000000u) | 0x40000000u) : v;
    return (c + slope * (v - c)) * 0.5f;
}

// The sum of one biquad section over a history of x1, x2 (at xs) and y1, y2 (at ys).
inline float SectionSum(const BiquadCoefficients& c, const float* xs, const float* ys, float x)
{
    return c.A1 * xs[0] + c.A2 * xs[1] + c.B1 * ys[0] + c.B2 * ys[1] + c.A0 * x + 1e-28f;
}

// Moves a two-value history on by one value.
inline void Shift(float* h, float value)
{
    h[1] = h[0];
    h[0] = value;
}

// The fixed parts of a four-pole design: the prototype pole factors of its two sections.
inline constexpr double kSectionPoleFactors[2][2] = {{double(0.647f), double(6.294f)},
                                                      {double(0.3f), double(0.796f)}};

// The two sections of a four-pole design, their prototype poles scaled by the resonance term q:
// section 1 moved by k1, section 2 by k2, each a high-pass section where asked.
inline void TransformFourPole(const TwoSections& prototype, double q, double k1, bool high1, double k2,
                              bool high2, Section& s1, Section& s2)
{
    s1 = TransformTwoPole(prototype.section[0], kSectionPoleFactors[0][0], kSectionPoleFactors[0][1],
                          q, k1, high1);
    s2 = TransformTwoPole(prototype.section[1], kSectionPoleFactors[1][0], kSectionPoleFactors[1][1],
                          q, k2, high2);
}

// The band filters' sections at base angle w: a low-pass section at level gain at DC and a
// high-pass section at level gain at the Nyquist frequency.
inline TwoSections BandSections(const TwoSections& prototype, double level, double w, double gain)
{
    Section s1;
    Section s2;
    TransformFourPole(prototype, level, LowPassWarp(w), false, HighPassWarp(w), true, s1, s2);
    s1.ScaleNumerator(s1.DcGainFactor(gain));
    s2.ScaleNumerator(s2.NyquistGainFactor(gain));
    TwoSections out;
    out.section[0] = s1.Store();
    out.section[1] = s2.Store();
    return out;
}

// The display curve of sections in series (order/2 of them), scaled.
inline void CascadeResponse(const BiquadCoefficients* sections, int32_t order, double scale, float* out,
                            int32_t count)
{
    double num[9];
    double den[9];
    CascadeToPolynomials(sections, order, num, den);
    EvaluateMagnitudeResponse(num, den, order, out, count, scale, true);
}

// A vowel filter's formant lines and resonance terms.
struct VowelConstants
{
    double a1, b1; // first formant d = (a1*w + b1) * 0.9987809049669
    double a2, b2; // second formant v = a2*w + b2
    double q1, q2; // section terms Q1 = q1*R + 0.85, Q2 = q2*R + 0.2
};

// The two sections of a vowel filter at position c and resonance r; *display receives v.
TwoSections UpdateVowelCoefficients(const TwoSections& prototype, const VowelConstants& constants,
                                    double c, double r, float* display);
