// The four-pole prototype, the cascade's display curve and its recursion, which runs on the
// audio thread.
#include <algorithm>

#include "filters/SectionMath.h"

void FourPoleFilter::ComputeResponse(float* out, int32_t count) const
{
    CascadeResponse(working.section, 4, outputGain, out, count);
}

void FourPoleFilter::SetSampleRate(float rate)
{
    FilterProcessor::SetSampleRate(rate);
    Reset();
    prototype.section[0] = DesignPrototypeSection(0, 4, 0.0f);
    prototype.section[1] = DesignPrototypeSection(1, 4, 0.0f);
    tickCounter = 0;
}

void FourPoleFilter::Run(float* buffer, int32_t frames)
{
    const BiquadCoefficients c1 = working.section[0];
    const BiquadCoefficients c2 = working.section[1];
    const float gain = outputGain;
    float h[8]; // a local copy keeps the history in registers
    std::copy(history1, history1 + 8, h);
    for (int32_t i = 0; i < frames; ++i) {
        const float x = buffer[i];
        const float s = SectionSum(c1, h + 0, h + 4, x);
        Shift(h + 0, x);
        const float u = SoftLimit(s, 0.6f);
        Shift(h + 4, u); // the first section's feedback takes the limited value
        const float y = SectionSum(c2, h + 2, h + 6, u);
        Shift(h + 2, u);
        Shift(h + 6, y);
        buffer[i] = y * gain;
    }
    std::copy(h, h + 8, history1);
}
