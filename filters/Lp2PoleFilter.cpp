// Coefficient updates run on the audio thread.
#include <new>

#include "filters/SectionMath.h"

FilterProcessor* Lp2PoleFilter::CloneInto(void* place) const { return new (place) Lp2PoleFilter(*this); }

void Lp2PoleFilter::UpdateCoefficients(double c, double r)
{
    const double resonanceLevel = ResonanceCurve(r);
    const double gain = (1.0 - resonanceLevel) * 0.550000011920929 + 0.44999998807907104;
    const double w = BaseAngle(c) * 0.99;
    displayFrequency = float(w);
    Section s = TransformTwoPole(prototype, 0.0, double(2.687f), resonanceLevel, LowPassWarp(w), false);
    s.ScaleNumerator(s.DcGainFactor(gain));
    working = s.Store();
}
