// Coefficient updates run on the audio thread.
#include <new>

#include "filters/SectionMath.h"

namespace {

// The prototype with its poles scaled by the resonance level, moved by k and normalized to the
// class's gain at the Nyquist frequency.
BiquadCoefficients MapScaled(const BiquadCoefficients& prototype, double k, double level)
{
    const double gain = (1.0 - level) * 0.550000011920929 + 0.44999998807907104;
    Section s = TransformTwoPole(prototype, 0.0, double(2.687f), level, k, true);
    s.ScaleNumerator(s.NyquistGainFactor(gain));
    return s.Store();
}

} // namespace

FilterProcessor* Hp2PoleFilter::CloneInto(void* place) const { return new (place) Hp2PoleFilter(*this); }

void Hp2PoleFilter::MapFromPrototype(double k)
{
    working = MapScaled(prototype, k, ResonanceCurve(resonance));
    computedValid = 0;
}

void Hp2PoleFilter::UpdateCoefficients(double c, double r)
{
    const double w = BaseAngle(c) * 0.92;
    displayFrequency = float(w * double(0.92f));
    working = MapScaled(prototype, HighPassWarp(w), ResonanceCurve(r));
}
