// Runs where samples are analysed (never on the audio thread).
#include "samples/analysis/LagCorrelation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Four lanes side by side (one SSE register, or what the target has for it).
using V4 = float __attribute__((vector_size(16)));

inline V4 Load(const float* p)
{
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store(float* p, V4 v)
{
    std::memcpy(p, &v, sizeof v);
}

inline V4 Reversed(V4 v)
{
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

// The spans 1 and 2 of a transform, within each four points (the lanes of one register).
// Forward: the span 2 (pairs 0-2 and 1-3, the second pair's difference turned by -i), then the
// span 1 (pairs 0-1 and 2-3).
inline void ForwardFour(V4& re, V4& im)
{
    V4 tr = __builtin_shufflevector(re, re, 2, 3, 0, 1), ti = __builtin_shufflevector(im, im, 2, 3, 0, 1);
    V4 r = __builtin_shufflevector(re + tr, tr - re, 0, 1, 6, 7);
    V4 i = __builtin_shufflevector(im + ti, ti - im, 0, 1, 6, 7);
    const V4 turnedRe = __builtin_shufflevector(r, i, 0, 1, 2, 7);
    const V4 turnedIm = __builtin_shufflevector(i, -r, 0, 1, 2, 7);
    tr = __builtin_shufflevector(turnedRe, turnedRe, 1, 0, 3, 2);
    ti = __builtin_shufflevector(turnedIm, turnedIm, 1, 0, 3, 2);
    re = __builtin_shufflevector(turnedRe + tr, tr - turnedRe, 0, 5, 2, 7);
    im = __builtin_shufflevector(turnedIm + ti, ti - turnedIm, 0, 5, 2, 7);
}

// Inverse: the span 1, then the span 2 with the point 3 turned by +i before its pair's sum and
// difference.
inline void InverseFour(V4& re, V4& im)
{
    V4 tr = __builtin_shufflevector(re, re, 1, 0, 3, 2), ti = __builtin_shufflevector(im, im, 1, 0, 3, 2);
    const V4 r = __builtin_shufflevector(re + tr, tr - re, 0, 5, 2, 7);
    const V4 i = __builtin_shufflevector(im + ti, ti - im, 0, 5, 2, 7);
    const V4 turnedRe = __builtin_shufflevector(r, -i, 0, 1, 2, 7);
    const V4 turnedIm = __builtin_shufflevector(i, r, 0, 1, 2, 7);
    tr = __builtin_shufflevector(turnedRe, turnedRe, 2, 3, 0, 1);
    ti = __builtin_shufflevector(turnedIm, turnedIm, 2, 3, 0, 1);
    re = __builtin_shufflevector(turnedRe + tr, tr - turnedRe, 0, 1, 6, 7);
    im = __builtin_shufflevector(turnedIm + ti, ti - turnedIm, 0, 1, 6, 7);
}

// One stage of span h (h >= 4) of the forward transform: the pairs h apart, their difference
// times the stage's twiddles.
void ForwardStage(float* __restrict re, float* __restrict im, int32_t n, int32_t h, const float* __restrict wRe,
                  const float* __restrict wIm)
{
    for (int32_t g = 0; g < n; g += 2 * h) {
        float* aRe = re + g;
        float* aIm = im + g;
        float* bRe = aRe + h;
        float* bIm = aIm + h;
        for (int32_t j = 0; j < h; j += 4) {
            const V4 xr = Load(aRe + j), xi = Load(aIm + j), yr = Load(bRe + j), yi = Load(bIm + j);
            const V4 wr = Load(wRe + j), wi = Load(wIm + j);
            const V4 dr = xr - yr, di = xi - yi;
            Store(aRe + j, xr + yr);
            Store(aIm + j, xi + yi);
            Store(bRe + j, dr * wr - di * wi);
            Store(bIm + j, dr * wi + di * wr);
        }
    }
}

// One stage of span h (h >= 4) of the inverse: the second of each pair times the conjugate twiddle,
// then their sum and difference.
void InverseStage(float* __restrict re, float* __restrict im, int32_t n, int32_t h, const float* __restrict wRe,
                  const float* __restrict wIm)
{
    for (int32_t g = 0; g < n; g += 2 * h) {
        float* aRe = re + g;
        float* aIm = im + g;
        float* bRe = aRe + h;
        float* bIm = aIm + h;
        for (int32_t j = 0; j < h; j += 4) {
            const V4 xr = Load(aRe + j), xi = Load(aIm + j), yr = Load(bRe + j), yi = Load(bIm + j);
            const V4 wr = Load(wRe + j), wi = Load(wIm + j);
            const V4 tr = yr * wr + yi * wi, ti = yi * wr - yr * wi;
            Store(aRe + j, xr + tr);
            Store(aIm + j, xi + ti);
            Store(bRe + j, xr - tr);
            Store(bIm + j, xi - ti);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The stages of span 8 and more in lanes of eight: the same sums and products, point by point.
__attribute__((target("avx"))) void ForwardStages8(float* __restrict re, float* __restrict im, int32_t n,
                                                   const float* __restrict twiddleRe,
                                                   const float* __restrict twiddleIm)
{
    for (int32_t h = n / 2; h >= 8; h /= 2) {
        const float* wRe = twiddleRe + h;
        const float* wIm = twiddleIm + h;
        for (int32_t g = 0; g < n; g += 2 * h) {
            float* aRe = re + g;
            float* aIm = im + g;
            float* bRe = aRe + h;
            float* bIm = aIm + h;
            for (int32_t j = 0; j < h; j += 8) {
                const __m256 xr = _mm256_loadu_ps(aRe + j), xi = _mm256_loadu_ps(aIm + j);
                const __m256 yr = _mm256_loadu_ps(bRe + j), yi = _mm256_loadu_ps(bIm + j);
                const __m256 wr = _mm256_loadu_ps(wRe + j), wi = _mm256_loadu_ps(wIm + j);
                const __m256 dr = _mm256_sub_ps(xr, yr), di = _mm256_sub_ps(xi, yi);
                _mm256_storeu_ps(aRe + j, _mm256_add_ps(xr, yr));
                _mm256_storeu_ps(aIm + j, _mm256_add_ps(xi, yi));
                _mm256_storeu_ps(bRe + j, _mm256_sub_ps(_mm256_mul_ps(dr, wr), _mm256_mul_ps(di, wi)));
                _mm256_storeu_ps(bIm + j, _mm256_add_ps(_mm256_mul_ps(dr, wi), _mm256_mul_ps(di, wr)));
            }
        }
    }
}

__attribute__((target("avx"))) void InverseStages8(float* __restrict re, float* __restrict im, int32_t n,
                                                   const float* __restrict twiddleRe,
                                                   const float* __restrict twiddleIm)
{
    for (int32_t h = 8; h < n; h *= 2) {
        const float* wRe = twiddleRe + h;
        const float* wIm = twiddleIm + h;
        for (int32_t g = 0; g < n; g += 2 * h) {
            float* aRe = re + g;
            float* aIm = im + g;
            float* bRe = aRe + h;
            float* bIm = aIm + h;
            for (int32_t j = 0; j < h; j += 8) {
                const __m256 xr = _mm256_loadu_ps(aRe + j), xi = _mm256_loadu_ps(aIm + j);
                const __m256 yr = _mm256_loadu_ps(bRe + j), yi = _mm256_loadu_ps(bIm + j);
                const __m256 wr = _mm256_loadu_ps(wRe + j), wi = _mm256_loadu_ps(wIm + j);
                const __m256 tr = _mm256_add_ps(_mm256_mul_ps(yr, wr), _mm256_mul_ps(yi, wi));
                const __m256 ti = _mm256_sub_ps(_mm256_mul_ps(yi, wr), _mm256_mul_ps(yr, wi));
                _mm256_storeu_ps(aRe + j, _mm256_add_ps(xr, tr));
                _mm256_storeu_ps(aIm + j, _mm256_add_ps(xi, ti));
                _mm256_storeu_ps(bRe + j, _mm256_sub_ps(xr, tr));
                _mm256_storeu_ps(bIm + j, _mm256_sub_ps(xi, ti));
            }
        }
    }
}

// The spans 4, 2 and 1 within each eight points (one register), as ForwardStage and ForwardFour
// take them: the span 4's sums stay in the low half, its differences in the high half, times the
// twiddles (the low half times 1).
__attribute__((target("avx"))) void ForwardEights(float* __restrict re, float* __restrict im, int32_t n,
                                                  const float* __restrict twiddleRe,
                                                  const float* __restrict twiddleIm)
{
    const __m256 wr = _mm256_set_ps(twiddleRe[7], twiddleRe[6], twiddleRe[5], twiddleRe[4], 1.0f, 1.0f, 1.0f, 1.0f);
    const __m256 wi = _mm256_set_ps(twiddleIm[7], twiddleIm[6], twiddleIm[5], twiddleIm[4], 0.0f, 0.0f, 0.0f, 0.0f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (int32_t p = 0; p < n; p += 8) {
        __m256 r = _mm256_loadu_ps(re + p), i = _mm256_loadu_ps(im + p);
        __m256 tr = _mm256_permute2f128_ps(r, r, 1), ti = _mm256_permute2f128_ps(i, i, 1);
        __m256 mr = _mm256_blend_ps(_mm256_add_ps(r, tr), _mm256_sub_ps(tr, r), 0xF0);
        __m256 mi = _mm256_blend_ps(_mm256_add_ps(i, ti), _mm256_sub_ps(ti, i), 0xF0);
        r = _mm256_sub_ps(_mm256_mul_ps(mr, wr), _mm256_mul_ps(mi, wi));
        i = _mm256_add_ps(_mm256_mul_ps(mr, wi), _mm256_mul_ps(mi, wr));
        tr = _mm256_permute_ps(r, _MM_SHUFFLE(1, 0, 3, 2));
        ti = _mm256_permute_ps(i, _MM_SHUFFLE(1, 0, 3, 2));
        mr = _mm256_blend_ps(_mm256_add_ps(r, tr), _mm256_sub_ps(tr, r), 0xCC);
        mi = _mm256_blend_ps(_mm256_add_ps(i, ti), _mm256_sub_ps(ti, i), 0xCC);
        r = _mm256_blend_ps(mr, mi, 0x88);
        i = _mm256_blend_ps(mi, _mm256_xor_ps(mr, sign), 0x88);
        tr = _mm256_permute_ps(r, _MM_SHUFFLE(2, 3, 0, 1));
        ti = _mm256_permute_ps(i, _MM_SHUFFLE(2, 3, 0, 1));
        _mm256_storeu_ps(re + p, _mm256_blend_ps(_mm256_add_ps(r, tr), _mm256_sub_ps(tr, r), 0xAA));
        _mm256_storeu_ps(im + p, _mm256_blend_ps(_mm256_add_ps(i, ti), _mm256_sub_ps(ti, i), 0xAA));
    }
}

// As InverseFour and InverseStage take the spans 1, 2 and 4.
__attribute__((target("avx"))) void InverseEights(float* __restrict re, float* __restrict im, int32_t n,
                                                  const float* __restrict twiddleRe,
                                                  const float* __restrict twiddleIm)
{
    const __m256 wr = _mm256_set_ps(twiddleRe[7], twiddleRe[6], twiddleRe[5], twiddleRe[4], 1.0f, 1.0f, 1.0f, 1.0f);
    const __m256 wi = _mm256_set_ps(twiddleIm[7], twiddleIm[6], twiddleIm[5], twiddleIm[4], 0.0f, 0.0f, 0.0f, 0.0f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (int32_t p = 0; p < n; p += 8) {
        __m256 r = _mm256_loadu_ps(re + p), i = _mm256_loadu_ps(im + p);
        __m256 tr = _mm256_permute_ps(r, _MM_SHUFFLE(2, 3, 0, 1)), ti = _mm256_permute_ps(i, _MM_SHUFFLE(2, 3, 0, 1));
        __m256 mr = _mm256_blend_ps(_mm256_add_ps(r, tr), _mm256_sub_ps(tr, r), 0xAA);
        __m256 mi = _mm256_blend_ps(_mm256_add_ps(i, ti), _mm256_sub_ps(ti, i), 0xAA);
        r = _mm256_blend_ps(mr, _mm256_xor_ps(mi, sign), 0x88);
        i = _mm256_blend_ps(mi, mr, 0x88);
        tr = _mm256_permute_ps(r, _MM_SHUFFLE(1, 0, 3, 2));
        ti = _mm256_permute_ps(i, _MM_SHUFFLE(1, 0, 3, 2));
        mr = _mm256_blend_ps(_mm256_add_ps(r, tr), _mm256_sub_ps(tr, r), 0xCC);
        mi = _mm256_blend_ps(_mm256_add_ps(i, ti), _mm256_sub_ps(ti, i), 0xCC);
        r = _mm256_add_ps(_mm256_mul_ps(mr, wr), _mm256_mul_ps(mi, wi));
        i = _mm256_sub_ps(_mm256_mul_ps(mi, wr), _mm256_mul_ps(mr, wi));
        tr = _mm256_permute2f128_ps(r, r, 1);
        ti = _mm256_permute2f128_ps(i, i, 1);
        _mm256_storeu_ps(re + p, _mm256_blend_ps(_mm256_add_ps(r, tr), _mm256_sub_ps(tr, r), 0xF0));
        _mm256_storeu_ps(im + p, _mm256_blend_ps(_mm256_add_ps(i, ti), _mm256_sub_ps(ti, i), 0xF0));
    }
}

// AddCrossSpectrum's octaves of eight points and more.
__attribute__((target("avx"))) void AddCrossSpectrumEights(const float* __restrict re, const float* __restrict im,
                                                           float* __restrict sumRe, float* __restrict sumIm,
                                                           int32_t n)
{
    const __m256 two = _mm256_set1_ps(2.0f);
    for (int32_t octave = 8; octave < n; octave *= 2) {
        const int32_t mirror = 3 * octave - 8;
        for (int32_t p = octave; p < 2 * octave; p += 8) {
            const __m256 zr = _mm256_loadu_ps(re + p), zi = _mm256_loadu_ps(im + p);
            __m256 pr = _mm256_loadu_ps(re + mirror - p), pi = _mm256_loadu_ps(im + mirror - p);
            pr = _mm256_permute_ps(_mm256_permute2f128_ps(pr, pr, 1), _MM_SHUFFLE(0, 1, 2, 3));
            pi = _mm256_permute_ps(_mm256_permute2f128_ps(pi, pi, 1), _MM_SHUFFLE(0, 1, 2, 3));
            const __m256 cr = _mm256_mul_ps(two, _mm256_add_ps(_mm256_mul_ps(zr, pi), _mm256_mul_ps(zi, pr)));
            const __m256 ci = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(pr, pr), _mm256_mul_ps(pi, pi)),
                                            _mm256_add_ps(_mm256_mul_ps(zr, zr), _mm256_mul_ps(zi, zi)));
            _mm256_storeu_ps(sumRe + p, _mm256_add_ps(_mm256_loadu_ps(sumRe + p), cr));
            _mm256_storeu_ps(sumIm + p, _mm256_add_ps(_mm256_loadu_ps(sumIm + p), ci));
        }
    }
}

bool HasAvx()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return has;
}
#else
bool HasAvx()
{
    return false;
}
void ForwardStages8(float*, float*, int32_t, const float*, const float*) {}
void InverseStages8(float*, float*, int32_t, const float*, const float*) {}
void ForwardEights(float*, float*, int32_t, const float*, const float*) {}
void InverseEights(float*, float*, int32_t, const float*, const float*) {}
void AddCrossSpectrumEights(const float*, const float*, float*, float*, int32_t) {}
#endif

// Natural order in, bit-reversed order out: X(k) at the point whose bits reversed are k.
void Forward(float* re, float* im, int32_t n, const float* twiddleRe, const float* twiddleIm, bool wide)
{
    if (wide) {
        ForwardStages8(re, im, n, twiddleRe, twiddleIm);
        ForwardEights(re, im, n, twiddleRe, twiddleIm);
        return;
    }
    for (int32_t h = n / 2; h >= 4; h /= 2)
        ForwardStage(re, im, n, h, twiddleRe + h, twiddleIm + h);
    for (int32_t p = 0; p < n; p += 4) {
        V4 r = Load(re + p), i = Load(im + p);
        ForwardFour(r, i);
        Store(re + p, r);
        Store(im + p, i);
    }
}

// Bit-reversed order in, natural order out, unnormalised: n times the signal.
void Inverse(float* re, float* im, int32_t n, const float* twiddleRe, const float* twiddleIm, bool wide)
{
    if (wide) {
        InverseEights(re, im, n, twiddleRe, twiddleIm);
        InverseStages8(re, im, n, twiddleRe, twiddleIm);
        return;
    }
    for (int32_t p = 0; p < n; p += 4) {
        V4 r = Load(re + p), i = Load(im + p);
        InverseFour(r, i);
        Store(re + p, r);
        Store(im + p, i);
    }
    for (int32_t h = 4; h < n; h *= 2)
        InverseStage(re, im, n, h, twiddleRe + h, twiddleIm + h);
}

// With z = x + i y, Z = X + iY and Z' = Z(-k): X*(k) Y(k) = Im(Z Z') / 2 - i (|Z|^2 - |Z'|^2) / 4.
// Four times it is added to the sum, point by point in bit-reversed order, where the point of -k
// is the mirror of k's within its octave [2^b, 2^(b+1)) (0 and n/2, at points 0 and 1, are their
// own).
void AddCrossSpectrum(const float* re, const float* im, float* sumRe, float* sumIm, int32_t n, bool wide)
{
    for (int32_t p = 0; p < 2; ++p)
        sumRe[p] += 4.0f * re[p] * im[p];
    for (int32_t p = 2; p < 4; ++p) {
        const int32_t q = 5 - p;
        sumRe[p] += 2.0f * (re[p] * im[q] + im[p] * re[q]);
        sumIm[p] += (re[q] * re[q] + im[q] * im[q]) - (re[p] * re[p] + im[p] * im[p]);
    }
    if (wide)
        AddCrossSpectrumEights(re, im, sumRe, sumIm, n);
    for (int32_t octave = 4; octave < (wide ? 8 : n); octave *= 2) {
        const int32_t mirror = 3 * octave - 4;
        for (int32_t p = octave; p < 2 * octave; p += 4) {
            const V4 zr = Load(re + p), zi = Load(im + p);
            const V4 pr = Reversed(Load(re + mirror - p)), pi = Reversed(Load(im + mirror - p));
            const V4 two = {2.0f, 2.0f, 2.0f, 2.0f};
            Store(sumRe + p, Load(sumRe + p) + two * (zr * pi + zi * pr));
            Store(sumIm + p, Load(sumIm + p) + ((pr * pr + pi * pi) - (zr * zr + zi * zi)));
        }
    }
}

} // namespace

LagCorrelation::LagCorrelation(bool eightLanes) : m_wide(eightLanes && HasAvx()) {}

void LagCorrelation::Take(int32_t size)
{
    if (size == m_size)
        return;
    m_size = 0;
    for (std::vector<float>* v : {&m_re, &m_im, &m_sumRe, &m_sumIm, &m_twiddleRe, &m_twiddleIm})
        v->assign(std::size_t(size), 0.0f);
    for (int32_t h = 4; h < size; h *= 2) {
        for (int32_t j = 0; j < h; ++j) {
            const double angle = M_PI * double(j) / double(h);
            m_twiddleRe[std::size_t(h + j)] = float(std::cos(angle));
            m_twiddleIm[std::size_t(h + j)] = float(-std::sin(angle));
        }
    }
    m_size = size;
}

void LagCorrelation::Sums(const float* x, const float* y, int32_t n, int32_t largest, int32_t size, float yGain,
                          double* out)
{
    if (size < 8 || !std::has_single_bit(uint32_t(size)) || largest < 0 || 2 * largest >= size || n < 0)
        throw std::invalid_argument("LagCorrelation: the size does not fit the lags");
    Take(size);
    float* re = m_re.data();
    float* im = m_im.data();
    float* sumRe = m_sumRe.data();
    float* sumIm = m_sumIm.data();
    std::fill(sumRe, sumRe + size, 0.0f);
    std::fill(sumIm, sumIm + size, 0.0f);
    const int32_t block = size - 2 * largest;
    for (int32_t at = 0; at < n; at += block) {
        // The block of x sits `largest` into the transform, y's frames from `largest` before it to
        // `largest` after it around it: no lag wraps.
        const int32_t count = std::min(block, n - at);
        std::fill(re, re + largest, 0.0f);
        std::copy(x + at, x + at + count, re + largest);
        std::fill(re + largest + count, re + size, 0.0f);
        const int32_t first = std::max(0, at - largest), last = std::min(n, at + count + largest);
        const int32_t from = first - at + largest, to = last - at + largest;
        std::fill(im, im + from, 0.0f);
        const V4 gain = {yGain, yGain, yGain, yGain};
        int32_t i = 0;
        for (; i + 4 <= last - first; i += 4)
            Store(im + from + i, Load(y + first + i) * gain);
        for (; i < last - first; ++i)
            im[from + i] = y[first + i] * yGain;
        std::fill(im + to, im + size, 0.0f);
        Forward(re, im, size, m_twiddleRe.data(), m_twiddleIm.data(), m_wide);
        AddCrossSpectrum(re, im, sumRe, sumIm, size, m_wide);
    }
    Inverse(sumRe, sumIm, size, m_twiddleRe.data(), m_twiddleIm.data(), m_wide);
    // Four times the cross spectrum, y scaled, turned back unnormalised: element m (mod size) holds
    // 4 x size x yGain times the sum at lag m.
    const double scale = 1.0 / (4.0 * double(size) * double(yGain));
    for (int32_t m = -largest; m <= largest; ++m)
        out[m + largest] = double(sumRe[(m + size) & (size - 1)]) * scale;
}
