// Runs where samples are analysed (never on the audio thread).
#include "samples/LagRows.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace lag_rows {
namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// From lag `t` as far as whole blocks of 64 reach; the lag it stopped at.
__attribute__((target("avx512f"))) int32_t SumSquaredDistances64(const float* y, int64_t frames, int32_t t,
                                                                 int32_t stride, float* row)
{
    for (; t + 64 <= stride; t += 64) {
        __m512 s0 = _mm512_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int64_t j = 0; j < frames; ++j) {
            const __m512 a = _mm512_set1_ps(y[j]);
            const float* b = y + j + 1 + t;
            const __m512 e0 = _mm512_sub_ps(a, _mm512_loadu_ps(b));
            const __m512 e1 = _mm512_sub_ps(a, _mm512_loadu_ps(b + 16));
            const __m512 e2 = _mm512_sub_ps(a, _mm512_loadu_ps(b + 32));
            const __m512 e3 = _mm512_sub_ps(a, _mm512_loadu_ps(b + 48));
            s0 = _mm512_add_ps(s0, _mm512_mul_ps(e0, e0));
            s1 = _mm512_add_ps(s1, _mm512_mul_ps(e1, e1));
            s2 = _mm512_add_ps(s2, _mm512_mul_ps(e2, e2));
            s3 = _mm512_add_ps(s3, _mm512_mul_ps(e3, e3));
        }
        _mm512_storeu_ps(row + t, s0);
        _mm512_storeu_ps(row + t + 16, s1);
        _mm512_storeu_ps(row + t + 32, s2);
        _mm512_storeu_ps(row + t + 48, s3);
    }
    return t;
}

// The same in blocks of 32.
__attribute__((target("avx"))) int32_t SumSquaredDistances32(const float* y, int64_t frames, int32_t t,
                                                             int32_t stride, float* row)
{
    for (; t + 32 <= stride; t += 32) {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int64_t j = 0; j < frames; ++j) {
            const __m256 a = _mm256_set1_ps(y[j]);
            const float* b = y + j + 1 + t;
            const __m256 e0 = _mm256_sub_ps(a, _mm256_loadu_ps(b));
            const __m256 e1 = _mm256_sub_ps(a, _mm256_loadu_ps(b + 8));
            const __m256 e2 = _mm256_sub_ps(a, _mm256_loadu_ps(b + 16));
            const __m256 e3 = _mm256_sub_ps(a, _mm256_loadu_ps(b + 24));
            s0 = _mm256_add_ps(s0, _mm256_mul_ps(e0, e0));
            s1 = _mm256_add_ps(s1, _mm256_mul_ps(e1, e1));
            s2 = _mm256_add_ps(s2, _mm256_mul_ps(e2, e2));
            s3 = _mm256_add_ps(s3, _mm256_mul_ps(e3, e3));
        }
        _mm256_storeu_ps(row + t, s0);
        _mm256_storeu_ps(row + t + 8, s1);
        _mm256_storeu_ps(row + t + 16, s2);
        _mm256_storeu_ps(row + t + 24, s3);
    }
    return t;
}
#endif

#if defined(__SSE2__)
// The same in blocks of kLagBlock, to the end of the row.
int32_t SumSquaredDistances16(const float* y, int64_t frames, int32_t t, int32_t stride, float* row)
{
    for (; t + kLagBlock <= stride; t += kLagBlock) {
        __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int64_t j = 0; j < frames; ++j) {
            const __m128 a = _mm_set1_ps(y[j]);
            const float* b = y + j + 1 + t;
            const __m128 e0 = _mm_sub_ps(a, _mm_loadu_ps(b));
            const __m128 e1 = _mm_sub_ps(a, _mm_loadu_ps(b + 4));
            const __m128 e2 = _mm_sub_ps(a, _mm_loadu_ps(b + 8));
            const __m128 e3 = _mm_sub_ps(a, _mm_loadu_ps(b + 12));
            s0 = _mm_add_ps(s0, _mm_mul_ps(e0, e0));
            s1 = _mm_add_ps(s1, _mm_mul_ps(e1, e1));
            s2 = _mm_add_ps(s2, _mm_mul_ps(e2, e2));
            s3 = _mm_add_ps(s3, _mm_mul_ps(e3, e3));
        }
        _mm_storeu_ps(row + t, s0);
        _mm_storeu_ps(row + t + 4, s1);
        _mm_storeu_ps(row + t + 8, s2);
        _mm_storeu_ps(row + t + 12, s3);
    }
    return t;
}
#endif

} // namespace

Width WidestAvailable()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const Width widest = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") ? Width::kAvx512
               : __builtin_cpu_supports("avx")   ? Width::kAvx
                                                 : Width::kSse;
    }();
    return widest;
#elif defined(__SSE2__)
    return Width::kSse;
#else
    return Width::kPlain;
#endif
}

void SumSquaredDistances(const float* y, int64_t frames, int32_t stride, float* row, Width widest)
{
    int32_t t = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (widest >= Width::kAvx512)
        t = SumSquaredDistances64(y, frames, t, stride, row);
    if (widest >= Width::kAvx)
        t = SumSquaredDistances32(y, frames, t, stride, row);
#endif
#if defined(__SSE2__)
    if (widest >= Width::kSse)
        t = SumSquaredDistances16(y, frames, t, stride, row);
#endif
    for (; t < stride; ++t) {
        float sum = 0.0f;
        for (int64_t j = 0; j < frames; ++j) {
            const float e = y[j] - y[j + 1 + t];
            sum += e * e;
        }
        row[t] = sum;
    }
}

} // namespace lag_rows
