// The parallel recursion runs on the audio thread.
#include <algorithm>

#include "filters/SectionMath.h"

void ParallelFourPoleFilter::ComputeResponse(float* out, int32_t count) const
{
    double num[5];
    double den[5];
    ParallelPairToPolynomials(working.section, num, den);
    EvaluateMagnitudeResponse(num, den, 4, out, count, 1.0, true);
}

void ParallelFourPoleFilter::Run(float* buffer, int32_t frames)
{
    const BiquadCoefficients c1 = working.section[0];
    const BiquadCoefficients c2 = working.section[1];
    float h[8]; // a local copy keeps the history in registers
    std::copy(history1, history1 + 8, h);
    for (int32_t i = 0; i < frames; ++i) {
        const float x = buffer[i];
        const float s = SectionSum(c1, h + 0, h + 4, x);
        const float t = SectionSum(c2, h + 2, h + 6, x);
        Shift(h + 0, x);
        Shift(h + 4, s);
        Shift(h + 2, x);
        Shift(h + 6, t);
        buffer[i] = s + t;
    }
    std::copy(h, h + 8, history1);
}
