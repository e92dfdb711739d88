// The two-pole recursion runs on the audio thread.
#include "filters/SectionMath.h"

#include <cmath>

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

namespace {

// An output at or above this magnitude absorbs the recursion's 1e-28 addend exactly (the addend
// lies far below half a unit in its last place). While the outputs stay there, the recursion
// may leave the addend out of the chain from one output to the next and give the same bits; the
// first output below it (or not a number) goes on with the addend.
constexpr float kAddendAbsorbed = 0x1p-60f;

// The section's sum without the addend, in SectionSum's order.
inline float SumWithoutAddend(const BiquadCoefficients& c, const float* xs, const float* ys, float x)
{
    return c.A1 * xs[0] + c.A2 * xs[1] + c.B1 * ys[0] + c.B2 * ys[1] + c.A0 * x;
}

} // namespace

void TwoPoleFilter::Run(float* buffer, int32_t frames)
{
    const BiquadCoefficients c = working;
    float xs[2] = {history1[0], history1[1]};
    float ys[2] = {history1[2], history1[3]};
    int32_t i = 0;
    for (; i < frames; ++i) {
        const float x = buffer[i];
        const float y = SumWithoutAddend(c, xs, ys, x);
        if (!(std::fabs(y) >= kAddendAbsorbed))
            break;
        Shift(xs, x);
        Shift(ys, y);
        buffer[i] = y;
    }
    for (; i < frames; ++i) {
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
