// Coefficient updates run on the audio thread.
#include <new>

#include "filters/SectionMath.h"

FilterProcessor* Bp4PoleFilter::CloneInto(void* place) const { return new (place) Bp4PoleFilter(*this); }

void Bp4PoleFilter::UpdateCoefficients(double c, double r)
{
    const double level = ResonanceCurve(r);
    const double z = 1.0 - level * level;
    const double m = double(0.65f);
    const double sectionGain = m + (1.0 - m) * z;
    outputGain = float(z * 0.25 + 0.75);
    const double w = BaseAngle(c) * 0.82;
    displayFrequency = float(w);
    working = BandSections(prototype, level, w, sectionGain);
}
