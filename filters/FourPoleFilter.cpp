// The four-pole prototype and the cascade's display curve.
#include "filters/SectionMath.h"

void FourPoleFilter::ComputeResponse(float* out, int32_t count) const
{
    double num[5];
    double den[5];
    CascadeToPolynomials(working.section, 4, num, den);
    EvaluateMagnitudeResponse(num, den, 4, out, count, outputGain, true);
}

void FourPoleFilter::SetSampleRate(float rate)
{
    FilterProcessor::SetSampleRate(rate);
    Reset();
    prototype.section[0] = DesignPrototypeSection(0, 4, 0.0f);
    prototype.section[1] = DesignPrototypeSection(1, 4, 0.0f);
    tickCounter = 0;
}
