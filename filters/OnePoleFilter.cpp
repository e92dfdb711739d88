// The one-pole recursion runs on the audio thread.
#include "filters/Filters.h"

void OnePoleFilter::ComputeResponse(float* out, int32_t count) const
{
    const double num[2] = {working.A0, working.A1};
    const double den[2] = {1.0, working.B1};
    EvaluateMagnitudeResponse(num, den, 1, out, count, 1.0, true);
}

void OnePoleFilter::SetSampleRate(float rate)
{
    FilterProcessor::SetSampleRate(rate);
    Reset();
    prototype = OnePolePrototype{GetOnePolePrototype[0], GetOnePolePrototype[1], GetOnePolePrototype[2]};
}

void OnePoleFilter::Run(float* buffer, int32_t frames)
{
    const OnePoleCoefficients c = working;
    float x1 = history1[0];
    float y1 = history1[1];
    for (int32_t i = 0; i < frames; ++i) {
        const float x = buffer[i];
        const float y = c.A0 * x + c.A1 * x1 + c.B1 * y1 + 1e-28f;
        x1 = x;
        y1 = y;
        buffer[i] = y;
    }
    history1[0] = x1;
    history1[1] = y1;
}
