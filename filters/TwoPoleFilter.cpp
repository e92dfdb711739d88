// The two-pole recursion runs on the audio thread.
#include "filters/SectionMath.h"

void TwoPoleFilter::ComputeResponse(float* out, int32_t count) const
{
    const double num[3] = {working.A0, working.A1, working.A2};
    const double den[3] = {1.0, working.B1, working.B2};
    EvaluateMagnitudeResponse(num, den, 2, out, count, 1.0, true);
}

void TwoPoleFilter::SetSampleRate(float rate)
{
    FilterProcessor::SetSampleRate(rate);
    Reset();
    prototype = DesignPrototypeSection(0, 2, 0.0f);
}

void TwoPoleFilter::Run(float* buffer, int32_t frames)
{
    const BiquadCoefficients c = working;
    float xs[2] = {history1[0], history1[1]};
    float ys[2] = {history1[2], history1[3]};
    for (int32_t i = 0; i < frames; ++i) {
        const float x = buffer[i];
        const float y = SectionSum(c, xs, ys, x);
        Shift(xs, x);
        Shift(ys, y);
        buffer[i] = y;
    }
    history1[0] = xs[0];
    history1[1] = xs[1];
    history1[2] = ys[0];
    history1[3] = ys[1];
}

void TwoPoleFilter::RunStereo(float* left, float* right, int32_t frames)
{
    // The two recursions side by side: each channel's arithmetic is that of Run, and the
    // independent chains overlap in the processor.
    if (left == right) {
        SectionFilter::RunStereo(left, right, frames);
        return;
    }
    const BiquadCoefficients c = working;
    float lx[2] = {history1[0], history1[1]};
    float ly[2] = {history1[2], history1[3]};
    float rx[2] = {history2[0], history2[1]};
    float ry[2] = {history2[2], history2[3]};
    for (int32_t i = 0; i < frames; ++i) {
        const float xl = left[i];
        const float xr = right[i];
        const float yl = SectionSum(c, lx, ly, xl);
        const float yr = SectionSum(c, rx, ry, xr);
        Shift(lx, xl);
        Shift(ly, yl);
        Shift(rx, xr);
        Shift(ry, yr);
        left[i] = yl;
        right[i] = yr;
    }
    history1[0] = lx[0];
    history1[1] = lx[1];
    history1[2] = ly[0];
    history1[3] = ly[1];
    history2[0] = rx[0];
    history2[1] = rx[1];
    history2[2] = ry[0];
    history2[3] = ry[1];
}
