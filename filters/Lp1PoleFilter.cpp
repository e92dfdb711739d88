// Coefficient updates run on the audio thread.
#include <new>

#include "filters/SectionMath.h"

FilterProcessor* Lp1PoleFilter::CloneInto(void* place) const { return new (place) Lp1PoleFilter(*this); }

void Lp1PoleFilter::UpdateCoefficients(double c, double)
{
    const double w = BaseAngle(c) * 0.99;
    displayFrequency = float(w);
    Section s = TransformOnePole(prototype.X0, prototype.X1, prototype.Y1, LowPassWarp(w), false);
    const double g = (1.0 - s.b1) / (s.a0 + s.a1);
    working = OnePoleCoefficients{float(s.a0 * g), float(s.a1 * g), float(s.b1)};
}
