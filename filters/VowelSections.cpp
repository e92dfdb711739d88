// The vowel filters' coefficient update runs on the audio thread.
#include <algorithm>
#include <numbers>

#include "filters/SectionMath.h"

namespace {

constexpr double kLowestFirstFormant = 0.001; // below, the first section turns unstable
constexpr double kMaxWarpAngle = 1.5533;

// Scales a section rounded to single precision so that its level at DC (or at the Nyquist
// frequency) is gain; the factor is formed from the stored values, 1 - (B1 + B2) being a small
// difference.
BiquadCoefficients StoreAtLevel(const Section& s, double gain, bool nyquist)
{
    BiquadCoefficients c = s.Store();
    const double a0 = c.A0, a1 = c.A1, a2 = c.A2, b1 = c.B1, b2 = c.B2;
    const double g = nyquist ? gain * (1.0 - (b2 - b1)) / (a0 - a1 + a2)
                             : gain * (1.0 - (b1 + b2)) / (a0 + a1 + a2);
    c.A0 = float(a0 * g);
    c.A1 = float(a1 * g);
    c.A2 = float(a2 * g);
    return c;
}

} // namespace

TwoSections UpdateVowelCoefficients(const TwoSections& prototype, const VowelConstants& v, double c,
                                    double r, float* display)
{
    const double position = Clamp01(c);
    const double level = ResonanceCurve(r);
    const double q1 = v.q1 * level + 0.85;
    const double q2 = v.q2 * level + 0.2;
    const double gain = (1.0 - q2) * 0.6800000071525574 + 0.3199999928474426;
    const double w = (position + double(0.002f)) * double(FilterRateScale()) * (std::numbers::pi / 2.0);
    const double d = std::clamp((v.a1 * w + v.b1) * 0.9987809049669, kLowestFirstFormant, kMaxWarpAngle);
    const double second = v.a2 * w + v.b2;
    *display = float(second);
    const double upper = std::min(second * 0.99713317384107, kMaxWarpAngle);
    const double k1 = Sin7(0.5 - d) / Sin7(0.5 + d);
    const double k2 = -Cos6(0.5 + upper) / Cos6(upper - 0.5);
    const Section s1 = TransformTwoPole(prototype.section[0], kSectionPoleFactors[0][0],
                                        kSectionPoleFactors[0][1], q1, k1, false);
    const Section s2 = TransformTwoPole(prototype.section[1], kSectionPoleFactors[1][0],
                                        kSectionPoleFactors[1][1], q2, k2, true);
    TwoSections out;
    out.section[0] = StoreAtLevel(s1, gain, false);
    out.section[1] = StoreAtLevel(s2, gain, true);
    return out;
}
