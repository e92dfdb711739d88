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
    working = BandSections(prototype, level, w, sectionGain);
}
