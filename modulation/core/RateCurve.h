#pragma once

#include <cmath>

// The rate curve of the modulators that run at a rate, shared by the note-time update and the
// render operations' control ticks.

// 1 + y + y²/2! + ... + y⁸/8!, exactly 1 near 0: the rate's exponential, by design not exp().
inline float Exp8(float y)
{
    if (y > -0.0001f && y < 0.0001f)
        return 1.0f;
    float sum = 1.0f;
    float term = 1.0f;
    for (int k = 1; k <= 8; ++k) {
        term *= y / float(k);
        sum += term;
    }
    return sum;
}

// y held to ±2: a magnitude of 2 or more, infinities and NaN become 2 with the sign of y.
inline float Saturate2(float y)
{
    if (!(std::fabs(y) < 2.0f))
        return std::copysign(2.0f, y);
    return y;
}

// x held to [0, 1] through the ±2 saturation: 0.25·(2 + sat2(4x − 2)).
inline float HoldUnit(float x)
{
    return 0.25f * (2.0f + Saturate2(4.0f * x - 2.0f));
}

// The rate in Hz of a control value n in [0, 1]: exp8(10.695 n − 2.74) / 8.
inline float RateFromControl(float n)
{
    return Exp8(10.695f * n - 2.74f) * 0.125f;
}
