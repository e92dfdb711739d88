// The high-pass cascade and its coefficient updates run on the audio thread.
#include <algorithm>
#include <new>

#include "filters/SectionMath.h"

FilterProcessor* Hp4PoleFilter::CloneInto(void* place) const { return new (place) Hp4PoleFilter(*this); }

void Hp4PoleFilter::UpdateCoefficients(double c, double r)
{
    const double level = ResonanceCurve(r);
    const double z = 1.0 - level * level;
    const double gain = z * 0.3500000238418579 + 0.6499999761581421;
    outputGain = float(z * 0.25 + 0.75);
    const double w = BaseAngle(c) * 0.82;
    displayFrequency = float(w);
    const double k = HighPassWarp(w);
    Section s1;
    Section s2;
    TransformFourPole(prototype, level, k, true, k, true, s1, s2);
    // One factor for both sections: the cascade's level at the Nyquist frequency.
    const double g = gain * (2.0 + (s1.b1 - s1.b2) + (s2.b1 - s2.b2)) /
                     ((s1.a0 - s1.a1 + s1.a2) + (s2.a0 - s2.a1 + s2.a2));
    s1.ScaleNumerator(g);
    s2.ScaleNumerator(g);
    working.section[0] = s1.Store();
    working.section[1] = s2.Store();
}

void Hp4PoleFilter::Run(float* buffer, int32_t frames)
{
    const BiquadCoefficients c1 = working.section[0];
    const BiquadCoefficients c2 = working.section[1];
    const float gain = outputGain;
    float h[8]; // a local copy keeps the history in registers
    std::copy(history1, history1 + 8, h);
    for (int32_t i = 0; i < frames; ++i) {
        const float u = SoftLimit(buffer[i], 0.6f); // the input is limited before section 1
        const float s = SectionSum(c1, h + 0, h + 4, u);
        Shift(h + 0, u);
        Shift(h + 4, s);
        const float y = SectionSum(c2, h + 2, h + 6, s);
        Shift(h + 2, s);
        Shift(h + 6, y);
        buffer[i] = y * gain;
    }
    std::copy(h, h + 8, history1);
}
