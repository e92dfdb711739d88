#pragma once
// The dot product of float rows as the sample analysis and the grain engine's searches take it:
// eight products at a time in two float lanes of four where SSE2 is there, their sum and the
// rest in double; and the squared distance of two rows the same way (the differences are taken
// before they are squared, so an offset common to both rows costs no precision).
#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace float_rows {

// The sum of x[i] y[i] over i < n.
inline double Dot(const float* x, const float* y, int32_t n)
{
    int32_t i = 0;
    double sum = 0.0;
#if defined(__SSE2__)
    __m128 s0 = _mm_setzero_ps(), s1 = s0;
    for (; i + 8 <= n; i += 8) {
        s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(y + i)));
        s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_loadu_ps(x + i + 4), _mm_loadu_ps(y + i + 4)));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, _mm_add_ps(s0, s1));
    sum = double(lanes[0]) + double(lanes[1]) + double(lanes[2]) + double(lanes[3]);
#endif
    for (; i < n; ++i)
        sum += double(x[i]) * double(y[i]);
    return sum;
}

// The sum of (x[i] - y[i])^2 over i < n.
inline double SquaredDistance(const float* x, const float* y, int32_t n)
{
    int32_t i = 0;
    double sum = 0.0;
#if defined(__SSE2__)
    __m128 s0 = _mm_setzero_ps(), s1 = s0;
    for (; i + 8 <= n; i += 8) {
        const __m128 e0 = _mm_sub_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(y + i));
        const __m128 e1 = _mm_sub_ps(_mm_loadu_ps(x + i + 4), _mm_loadu_ps(y + i + 4));
        s0 = _mm_add_ps(s0, _mm_mul_ps(e0, e0));
        s1 = _mm_add_ps(s1, _mm_mul_ps(e1, e1));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, _mm_add_ps(s0, s1));
    sum = double(lanes[0]) + double(lanes[1]) + double(lanes[2]) + double(lanes[3]);
#endif
    for (; i < n; ++i) {
        const double e = double(x[i]) - double(y[i]);
        sum += e * e;
    }
    return sum;
}

} // namespace float_rows
