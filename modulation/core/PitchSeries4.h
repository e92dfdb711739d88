#pragma once

// Runs on the audio thread: the pitch factor series of Modulator::Pow2Series, four arguments at a
// time where the processor has SSE2.

#if defined(__SSE2__)
#include <xmmintrin.h>

// Modulator::Pow2Series of four arguments at once: each lane takes the operations of the scalar
// series in its order, so each factor has the scalar's bits. The arguments of factor 1 (below
// 1e-5 in magnitude, or not a number) are chosen by mask after the series. terms: the
// modulator's expTerms.
inline __m128 Pow2Series4(__m128 x, const float* terms)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 small = _mm_and_ps(_mm_cmpgt_ps(x, _mm_set1_ps(-0.00001f)), _mm_cmplt_ps(x, _mm_set1_ps(0.00001f)));
    const __m128 unit = _mm_or_ps(small, _mm_cmpunord_ps(x, x));
    // The clamp to [-64, 64] (a lane that is not a number leaves by the mask).
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-64.0f)), _mm_set1_ps(64.0f));
    __m128 power = _mm_mul_ps(x, x);
    __m128 sum = _mm_add_ps(one, x);
    sum = _mm_add_ps(sum, _mm_mul_ps(power, _mm_set1_ps(terms[0])));
    power = _mm_mul_ps(power, x);
    sum = _mm_add_ps(sum, _mm_mul_ps(power, _mm_set1_ps(terms[1])));
    power = _mm_mul_ps(power, x);
    sum = _mm_add_ps(sum, _mm_mul_ps(power, _mm_set1_ps(terms[2])));
    power = _mm_mul_ps(power, x);
    sum = _mm_add_ps(sum, _mm_mul_ps(power, _mm_set1_ps(terms[3])));
    power = _mm_mul_ps(power, x);
    sum = _mm_add_ps(sum, _mm_mul_ps(power, _mm_set1_ps(terms[4])));
    return _mm_or_ps(_mm_and_ps(unit, one), _mm_andnot_ps(unit, sum));
}
#endif

