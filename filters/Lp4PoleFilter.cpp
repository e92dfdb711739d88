// Coefficient updates run on the audio thread.
#include <new>

#include "filters/SectionMath.h"

FilterProcessor* Lp4PoleFilter::CloneInto(void* place) const { return new (place) Lp4PoleFilter(*this); }

void Lp4PoleFilter::UpdateCoefficients(double c, double r)
{
    const double level = ResonanceCurve(r);
    const double z = 1.0 - level * level;
    const double gain = z * 0.3500000238418579 + 0.6499999761581421;
    outputGain = float(z * 0.25 + 0.75);
    const double w = BaseAngle(c) * 0.99;
    displayFrequency = float(w);
    const double k = LowPassWarp(w);
    Section s1;
    Section s2;
    TransformFourPole(prototype, level, k, false, k, false, s1, s2);
    // One factor for both sections: the cascade's level at DC.
    const double g = gain * (2.0 - (s1.b1 + s1.b2 + s2.b1 + s2.b2)) /
                     (s1.a0 + s1.a1 + s1.a2 + s2.a0 + s2.a1 + s2.a2);
    s1.ScaleNumerator(g);
    s2.ScaleNumerator(g);
    working.section[0] = s1.Store();
    working.section[1] = s2.Store();
}
