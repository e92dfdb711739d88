// Coefficient updates run on the audio thread.
#include <new>

#include "filters/SectionMath.h"

FilterProcessor* Br4PoleFilter::CloneInto(void* place) const { return new (place) Br4PoleFilter(*this); }

void Br4PoleFilter::UpdateCoefficients(double c, double r)
{
    const double level = ResonanceCurve(r);
    const double m = double(0.8f);
    const double sectionGain = m + (1.0 - m) * (1.0 - level);
    outputGain = 1.0f;
    const double w = BaseAngle(c) * 0.82;
    displayFrequency = float(w);
    Section s1 = TransformTwoPole(prototype.section[0], kSectionPoleFactors[0][0],
                                  kSectionPoleFactors[0][1], level, LowPassWarp(w), false);
    Section s2 = TransformTwoPole(prototype.section[1], kSectionPoleFactors[1][0],
                                  kSectionPoleFactors[1][1], level, HighPassWarp(w), true);
    s1.ScaleNumerator(s1.DcGainFactor(sectionGain));
    s2.ScaleNumerator(s2.NyquistGainFactor(sectionGain));
    working.section[0] = s1.Store();
    working.section[1] = s2.Store();
}
