#pragma once

// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The sample kernels of the voice renderer, written once over the three buffer classes
// (SampleBuffer16, SampleBuffer24, SampleBufferFloat):
//   - Lagrange4, the one cubic formula;
//   - the six cubic interpolators (forward with a pitch array or a fixed step, the same in
//     reverse, and the ring reads of streamed voices), and the forward pair read of a stereo
//     sample's two channels;
//   - the unity-step copies CopyForward, CopyForwardVector and CopyReverse.
//
// Positions are one-based floats relative to a read view: position 1 + f lies f of the way from
// the view's sample to the next. Integer part i = trunc(position); the output is the cubic
// through view samples i-2, i-1, i, i+1 at fraction f. A limit is exclusive on i; the count comes
// back as the outputs not made and the position as that of the first output not made.
//
// The forward interpolators come in two forms, KernelForm::Generic and KernelForm::Vector. The
// vector form makes four outputs per pass on SSE2 lanes (eight on AVX2 where the processor has
// it, chosen at run time), but keeps the generic form's arithmetic
// exactly: positions are those of the same sequential float adds (at a fixed step guessed in
// parallel and checked add by add), each lane evaluates Lagrange4 with the same operations in
// the same order (on the stored integers, with the format's power of two folded into the final
// constants, which gives the same bits as scaling the taps), and a group is made only when all
// its positions lie below the limit. All forms therefore return identical bits.

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/render/RenderFormat.h"
#include "os/SystemInfo.h"

// Vector is the widest vector form the processor runs, chosen at run time: Vector8 (eight lanes
// on AVX2) where it can, else Vector4 (four lanes on SSE2). Vector4 and Vector8 name one form;
// Vector8 only where Avx2Usable().
enum class KernelForm : uint8_t
{
    Generic,
    Vector,
    Vector4,
    Vector8
};

// Whether the eight-lane form runs here: the processor and the system run AVX2.
inline bool Avx2Usable()
{
#if defined(__SSE2__)
    return os::ProcessorRunsAvx2();
#else
    return false;
#endif
}

// Third-order Lagrange through y0..y3 placed at t = 0..3, evaluated at t (1 <= t < 2 for a read:
// t = fraction + 1). Single precision, in this order only: every kernel, inline loop and test
// model calls it so that their results agree bit for bit. t - 1 gives the fraction back exactly
// because fraction + 1 lies in [1, 2), where floats have the fraction's granularity or finer.
inline float Lagrange4(float y0, float y1, float y2, float y3, float t)
{
    constexpr float kSixth = 1.0f / 6.0f;
    const float t1 = t - 1.0f;
    const float t2 = t1 - 1.0f;
    const float t3 = t2 - 1.0f;
    const float a0 = y0 * t1 * t2 * t3;
    const float a1 = y1 * t * t2;
    const float a2 = y2 * t * t1;
    const float a3 = y3 * t * t1 * t2;
    return (a3 - a0) * kSixth + (a1 - a2) * t3 * 0.5f;
}

// A streaming ring read: frame0 is ring sample 0, R = frameCount samples follow, and at least 16
// readable guard samples precede it. Reads stay within -16 .. R - 1. Positions are relative to
// ringOffset; with noWrapAtStart clear the samples before ring index 0 are the end of the ring.
template <class Buffer>
struct RingView
{
    const uint8_t* frame0 = nullptr;
    int32_t frameCount = 0;
    int32_t ringOffset = 0;
    bool noWrapAtStart = false;
};

// The ring as a buffer's own fields describe it.
template <class Buffer>
RingView<Buffer> RingOf(const Buffer& buffer)
{
    return {buffer.DataStart(), buffer.frameCount, buffer.ringOffset, buffer.noWrapAtStart != 0};
}

namespace kernel_detail {

template <class Buffer>
inline float CubicForward(const uint8_t* at, int32_t i, float f)
{
    using F = FormatOfT<Buffer>;
    return Lagrange4(F::Fetch(at, i - 2), F::Fetch(at, i - 1), F::Fetch(at, i), F::Fetch(at, i + 1),
                     f + 1.0f);
}

// Mirrored taps: a reverse read at p gives what a forward read at p gives from s'[k] = s[-k].
template <class Buffer>
inline float CubicReverse(const uint8_t* at, int32_t i, float f)
{
    using F = FormatOfT<Buffer>;
    return Lagrange4(F::Fetch(at, 2 - i), F::Fetch(at, 1 - i), F::Fetch(at, -i), F::Fetch(at, -i - 1),
                     f + 1.0f);
}

// Single stepping over at most maxOutputs outputs; pitch null means the fixed step.
template <class Buffer, bool Reverse>
inline void SingleStep(const uint8_t* at, float*& out, const float*& pitch, float& position, float step,
                       int32_t& count, int32_t limit, int32_t maxOutputs)
{
    float p = position;
    int32_t n = count;
    while (n > 0 && maxOutputs > 0) {
        const int32_t i = static_cast<int32_t>(p);
        if (i >= limit)
            break;
        const float f = p - float(i);
        *out++ = Reverse ? CubicReverse<Buffer>(at, i, f) : CubicForward<Buffer>(at, i, f);
        if (pitch != nullptr)
            p = p + step * *pitch++;
        else
            p = p + step;
        --n;
        --maxOutputs;
    }
    position = p;
    count = n;
}

#if defined(__SSE2__)

// Four rows of four taps (one row per lane) into tap vectors y0..y3 as the stored integers
// (the stored floats for the float format): the caller applies the format's scale to the result.
// The scales are powers of two and the products of the cubic stay far from the subnormal and
// overflow ranges, so scaling the output equals scaling each tap, bit for bit. first[k] is the
// integer part i of lane k's position: its row is view samples i - 2 .. i + 1.
template <class Buffer>
inline void LoadRawTaps(const uint8_t* at, const int32_t* first, __m128& y0, __m128& y1, __m128& y2, __m128& y3)
{
    using F = FormatOfT<Buffer>;
    // Row starts as 64-bit offsets, so that the - 2 folds into the loads' addresses.
    const std::ptrdiff_t i0 = std::ptrdiff_t(first[0]) - 2, i1 = std::ptrdiff_t(first[1]) - 2,
                         i2 = std::ptrdiff_t(first[2]) - 2, i3 = std::ptrdiff_t(first[3]) - 2;
    if constexpr (F::kBytesPerSample == 4) {
        __m128 r0 = _mm_loadu_ps(reinterpret_cast<const float*>(at) + i0);
        __m128 r1 = _mm_loadu_ps(reinterpret_cast<const float*>(at) + i1);
        __m128 r2 = _mm_loadu_ps(reinterpret_cast<const float*>(at) + i2);
        __m128 r3 = _mm_loadu_ps(reinterpret_cast<const float*>(at) + i3);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        y0 = r0;
        y1 = r1;
        y2 = r2;
        y3 = r3;
    } else if constexpr (F::kBytesPerSample == 2) {
        // One 8-byte load per lane. Pairs of taps of the four rows side by side, then one
        // multiply-add per tap vector picks the first or the second tap of each pair, sign
        // extended (x 1 + x 0 is exact).
        const auto load = [at](std::ptrdiff_t j) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + j * 2));
        };
        const __m128i ab = _mm_unpacklo_epi32(load(i0), load(i1)); // a0 a1 b0 b1 a2 a3 b2 b3
        const __m128i cd = _mm_unpacklo_epi32(load(i2), load(i3)); // c0 c1 d0 d1 c2 c3 d2 d3
        const __m128i taps01 = _mm_unpacklo_epi64(ab, cd);          // a0 a1 b0 b1 c0 c1 d0 d1
        const __m128i taps23 = _mm_unpackhi_epi64(ab, cd);          // a2 a3 b2 b3 c2 c3 d2 d3
        const __m128i firstOfPair = _mm_set1_epi32(1);
        const __m128i secondOfPair = _mm_set1_epi32(1 << 16);
        y0 = _mm_cvtepi32_ps(_mm_madd_epi16(taps01, firstOfPair));
        y1 = _mm_cvtepi32_ps(_mm_madd_epi16(taps01, secondOfPair));
        y2 = _mm_cvtepi32_ps(_mm_madd_epi16(taps23, firstOfPair));
        y3 = _mm_cvtepi32_ps(_mm_madd_epi16(taps23, secondOfPair));
    } else {
        const auto row = [at](std::ptrdiff_t k) {
            const int32_t j = int32_t(k);
            return _mm_cvtepi32_ps(
                _mm_setr_epi32(F::Raw(at, j), F::Raw(at, j + 1), F::Raw(at, j + 2), F::Raw(at, j + 3)));
        };
        __m128 r0 = row(i0);
        __m128 r1 = row(i1);
        __m128 r2 = row(i2);
        __m128 r3 = row(i3);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        y0 = r0;
        y1 = r1;
        y2 = r2;
        y3 = r3;
    }
}

// Lagrange4 on four lanes, operation for operation, with the format's scale folded into its two
// constant factors: a power of two moves no rounding, so (x * 1/6) * scale is x * (scale / 6)
// and the sum of two scaled terms is the scaled sum, bit for bit.
inline __m128 Lagrange4x4(__m128 y0, __m128 y1, __m128 y2, __m128 y3, __m128 t, __m128 sixth, __m128 half)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 t1 = _mm_sub_ps(t, one);
    const __m128 t2 = _mm_sub_ps(t1, one);
    const __m128 t3 = _mm_sub_ps(t2, one);
    const __m128 a0 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(y0, t1), t2), t3);
    const __m128 a1 = _mm_mul_ps(_mm_mul_ps(y1, t), t2);
    const __m128 a2 = _mm_mul_ps(_mm_mul_ps(y2, t), t1);
    const __m128 a3 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(y3, t), t1), t2);
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(a3, a0), sixth), _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(a1, a2), t3), half));
}

// At most `most` single steps of every channel from the same position (a stereo sample's two
// views read at the same positions): the outputs, pitch, position and count move on as the
// first channel's steps move them.
template <class Buffer, int Channels>
inline void StepEveryChannel(const uint8_t* const* at, float*& out0, float*& out1, const float*& pitch,
                             float& position, float step, int32_t& count, int32_t limit, int32_t most)
{
    float p0 = position;
    int32_t n0 = count;
    const float* pitch0 = pitch;
    SingleStep<Buffer, false>(at[0], out0, pitch0, p0, step, n0, limit, most);
    if constexpr (Channels == 2) {
        p0 = position;
        n0 = count;
        pitch0 = pitch;
        SingleStep<Buffer, false>(at[1], out1, pitch0, p0, step, n0, limit, most);
    }
    position = p0;
    count = n0;
    pitch = pitch0;
}

// The vector form of the forward interpolators; pitch null means the fixed step. The positions
// of a group are those of the generic form's sequential float adds. With a pitch array they are
// made by those adds. At a fixed step they are guessed in parallel as p + k x d, where d is the
// step as the last add rounded it, and the guess is kept only when each of its four adds checks
// (position k + step rounds to position k + 1, which by induction makes every guessed position
// the sequential one); a group whose check fails (near a power of two, where the rounding of the
// adds changes) is made by the sequential adds and d is taken again. cvttps2dq truncates each
// lane as the scalar conversion does. With two channels (a stereo sample's two views read at
// the same positions) the positions, integer parts and fractions of a group are made once.
template <class Buffer, bool Pitched, int Channels>
inline void ForwardVectorN(const uint8_t* const* at, float* const* outputs, const float* pitch, float& position,
                           float step, int32_t& count, int32_t limit)
{
    using F = FormatOfT<Buffer>;
    if (count <= 0)
        return;
    static_assert(Channels == 1 || Channels == 2);
    // Named pointers, not an array: they stay in registers.
    float* out0 = outputs[0];
    float* out1 = Channels == 2 ? outputs[1] : nullptr;
    // Single steps (up to a 16-byte boundary of the first output, or to the end), the same for
    // every channel.
    const auto single = [&](int32_t most) {
        StepEveryChannel<Buffer, Channels>(at, out0, out1, pitch, position, step, count, limit, most);
    };
    single(int32_t(((16 - (reinterpret_cast<uintptr_t>(out0) & 15)) & 15) / sizeof(float)));
    // Locals, not the references: the stores to out could alias them.
    float p = position;
    int32_t n = count;
    const uint8_t* const at0 = at[0];
    const uint8_t* const at1 = Channels == 2 ? at[1] : nullptr;
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 sixth = _mm_set1_ps((1.0f / 6.0f) * F::kScale);
    const __m128 half = _mm_set1_ps(0.5f * F::kScale);
    const __m128 steps = _mm_set1_ps(step);
    __m128 guess = _mm_setzero_ps(); // 0, d, 2d, 3d
    __m128 guessNext = guess;        // d, 2d, 3d, 4d
    const auto takeIncrement = [&](float from) {
        const float d = (from + step) - from;
        guess = _mm_setr_ps(0.0f, d, 2.0f * d, 3.0f * d);
        guessNext = _mm_setr_ps(d, 2.0f * d, 3.0f * d, 4.0f * d);
    };
    if constexpr (!Pitched)
        takeIncrement(p);
    while (n >= 4) {
        __m128 pos;
        float next;
        if constexpr (Pitched) {
            const float q0 = p;
            const float q1 = q0 + step * pitch[0];
            const float q2 = q1 + step * pitch[1];
            const float q3 = q2 + step * pitch[2];
            next = q3 + step * pitch[3];
            pos = _mm_setr_ps(q0, q1, q2, q3);
        } else {
            const __m128 base = _mm_set1_ps(p);
            pos = _mm_add_ps(base, guess);
            const __m128 after = _mm_add_ps(base, guessNext);
            if (_mm_movemask_ps(_mm_cmpeq_ps(_mm_add_ps(pos, steps), after)) == 15) {
                next = _mm_cvtss_f32(_mm_shuffle_ps(after, after, 0xFF));
            } else {
                const float q0 = p;
                const float q1 = q0 + step;
                const float q2 = q1 + step;
                const float q3 = q2 + step;
                next = q3 + step;
                pos = _mm_setr_ps(q0, q1, q2, q3);
                takeIncrement(next);
            }
        }
        // The integer parts through memory: one store and four loads keep the vector ports,
        // which the cubic fills, free of the shuffles and moves that take lanes out of a
        // register. The empty statement hides the array's contents from the compiler, so that
        // it keeps the loads.
        const __m128i i = _mm_cvttps_epi32(pos);
        alignas(16) int32_t whole[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(whole), i);
        asm("" : "+m"(whole));
        // Every lane against the limit: the highest lane is the last one only for a rising step.
        if (std::max(std::max(whole[0], whole[1]), std::max(whole[2], whole[3])) >= limit)
            break;
        const __m128 t = _mm_add_ps(_mm_sub_ps(pos, _mm_cvtepi32_ps(i)), one);
        {
            __m128 y0, y1, y2, y3;
            LoadRawTaps<Buffer>(at0, whole, y0, y1, y2, y3);
            _mm_storeu_ps(out0, Lagrange4x4(y0, y1, y2, y3, t, sixth, half));
            out0 += 4;
        }
        if constexpr (Channels == 2) {
            __m128 y0, y1, y2, y3;
            LoadRawTaps<Buffer>(at1, whole, y0, y1, y2, y3);
            _mm_storeu_ps(out1, Lagrange4x4(y0, y1, y2, y3, t, sixth, half));
            out1 += 4;
        }
        if constexpr (Pitched)
            pitch += 4;
        p = next;
        n -= 4;
    }
    position = p;
    count = n;
    single(INT32_MAX);
}

// The eight-lane form (AVX2, chosen at run time where the processor has it): each lane does what
// a lane of the four-lane form does, operation for operation, so all forms give the same bits.
// The functions carry the target attribute, so the library still runs where AVX2 is missing;
// lambdas would not inherit it, hence plain helpers.

// Four vectors of two rows each (row k in the low half, row k + 4 in the high half of vector k):
// a 4 x 4 transpose within each half makes y_j tap j of the eight rows.
__attribute__((target("avx2"))) inline void TransposeRowPairs(__m256 a, __m256 b, __m256 c, __m256 d, __m256& y0,
                                                              __m256& y1, __m256& y2, __m256& y3)
{
    const __m256d ab0 = _mm256_castps_pd(_mm256_unpacklo_ps(a, b)); // a0 b0 a1 b1
    const __m256d cd0 = _mm256_castps_pd(_mm256_unpacklo_ps(c, d)); // c0 d0 c1 d1
    const __m256d ab2 = _mm256_castps_pd(_mm256_unpackhi_ps(a, b)); // a2 b2 a3 b3
    const __m256d cd2 = _mm256_castps_pd(_mm256_unpackhi_ps(c, d)); // c2 d2 c3 d3
    y0 = _mm256_castpd_ps(_mm256_unpacklo_pd(ab0, cd0));
    y1 = _mm256_castpd_ps(_mm256_unpackhi_pd(ab0, cd0));
    y2 = _mm256_castpd_ps(_mm256_unpacklo_pd(ab2, cd2));
    y3 = _mm256_castpd_ps(_mm256_unpackhi_pd(ab2, cd2));
}

// One row of four 16-bit taps: an 8-byte load.
__attribute__((target("avx2"))) inline __m128i LoadRow16(const uint8_t* at, std::ptrdiff_t j)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + j * 2));
}

// One row of four 24-bit taps: its twelve bytes exactly (an 8- and a 4-byte load, nothing read
// past the row) in bytes 0..11.
__attribute__((target("avx2"))) inline __m128i LoadRow24(const uint8_t* at, std::ptrdiff_t j)
{
    const uint8_t* const row = at + j * 3;
    int32_t last;
    std::memcpy(&last, row + 8, sizeof last);
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)), _mm_cvtsi32_si128(last));
}

// Rows j and k of four taps each as one vector of two rows, as stored integers converted
// (24-bit) or as stored (float).
template <class Buffer>
__attribute__((target("avx2"))) inline __m256 LoadRowPair(const uint8_t* at, std::ptrdiff_t j, std::ptrdiff_t k)
{
    using F = FormatOfT<Buffer>;
    if constexpr (F::kBytesPerSample == 4) {
        const float* const samples = reinterpret_cast<const float*>(at);
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(samples + j)), _mm_loadu_ps(samples + k), 1);
    } else {
        static_assert(F::kBytesPerSample == 3);
        // Each sample's three bytes go to the top of a 32-bit lane and an arithmetic shift
        // brings them down, sign extended, as Raw does.
        const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadRow24(at, j)), LoadRow24(at, k), 1);
        const __m256i toTop = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1,
                                               3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
        return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_shuffle_epi8(bytes, toTop), 8));
    }
}

// LoadRawTaps over eight rows: first[k] is lane k's integer part.
template <class Buffer>
__attribute__((target("avx2"))) inline void LoadRawTaps8(const uint8_t* at, const int32_t* first, __m256& y0,
                                                         __m256& y1, __m256& y2, __m256& y3)
{
    using F = FormatOfT<Buffer>;
    const std::ptrdiff_t i0 = std::ptrdiff_t(first[0]) - 2, i1 = std::ptrdiff_t(first[1]) - 2,
                         i2 = std::ptrdiff_t(first[2]) - 2, i3 = std::ptrdiff_t(first[3]) - 2,
                         i4 = std::ptrdiff_t(first[4]) - 2, i5 = std::ptrdiff_t(first[5]) - 2,
                         i6 = std::ptrdiff_t(first[6]) - 2, i7 = std::ptrdiff_t(first[7]) - 2;
    if constexpr (F::kBytesPerSample == 2) {
        // As in the four-lane form, per half: pairs of taps side by side, then one multiply-add
        // per tap vector picks the first or the second tap of each pair, sign extended.
        const __m128i ab = _mm_unpacklo_epi32(LoadRow16(at, i0), LoadRow16(at, i1));
        const __m128i cd = _mm_unpacklo_epi32(LoadRow16(at, i2), LoadRow16(at, i3));
        const __m128i ef = _mm_unpacklo_epi32(LoadRow16(at, i4), LoadRow16(at, i5));
        const __m128i gh = _mm_unpacklo_epi32(LoadRow16(at, i6), LoadRow16(at, i7));
        const __m256i abef = _mm256_inserti128_si256(_mm256_castsi128_si256(ab), ef, 1);
        const __m256i cdgh = _mm256_inserti128_si256(_mm256_castsi128_si256(cd), gh, 1);
        const __m256i taps01 = _mm256_unpacklo_epi64(abef, cdgh);
        const __m256i taps23 = _mm256_unpackhi_epi64(abef, cdgh);
        const __m256i firstOfPair = _mm256_set1_epi32(1);
        const __m256i secondOfPair = _mm256_set1_epi32(1 << 16);
        y0 = _mm256_cvtepi32_ps(_mm256_madd_epi16(taps01, firstOfPair));
        y1 = _mm256_cvtepi32_ps(_mm256_madd_epi16(taps01, secondOfPair));
        y2 = _mm256_cvtepi32_ps(_mm256_madd_epi16(taps23, firstOfPair));
        y3 = _mm256_cvtepi32_ps(_mm256_madd_epi16(taps23, secondOfPair));
    } else {
        TransposeRowPairs(LoadRowPair<Buffer>(at, i0, i4), LoadRowPair<Buffer>(at, i1, i5),
                          LoadRowPair<Buffer>(at, i2, i6), LoadRowPair<Buffer>(at, i3, i7), y0, y1, y2, y3);
    }
}

// Lagrange4x4 on eight lanes, the same operations in the same order (no fused multiply-add).
__attribute__((target("avx2"))) inline __m256 Lagrange4x8(__m256 y0, __m256 y1, __m256 y2, __m256 y3, __m256 t,
                                                          __m256 sixth, __m256 half)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 t1 = _mm256_sub_ps(t, one);
    const __m256 t2 = _mm256_sub_ps(t1, one);
    const __m256 t3 = _mm256_sub_ps(t2, one);
    const __m256 a0 = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(y0, t1), t2), t3);
    const __m256 a1 = _mm256_mul_ps(_mm256_mul_ps(y1, t), t2);
    const __m256 a2 = _mm256_mul_ps(_mm256_mul_ps(y2, t), t1);
    const __m256 a3 = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(y3, t), t1), t2);
    return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(a3, a0), sixth),
                         _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(a1, a2), t3), half));
}

// The guessed offsets 0, d, .., 7d and d, 2d, .., 8d of a fixed step's group and 8d in every
// lane, k x d rounded once, the same product wherever it appears (the check below relies on
// that, not on exactness).
__attribute__((target("avx2"))) inline void GuessOffsets8(float d, __m256& guess, __m256& guessNext,
                                                          __m256& eight)
{
    guess = _mm256_setr_ps(0.0f, d, 2.0f * d, 3.0f * d, 4.0f * d, 5.0f * d, 6.0f * d, 7.0f * d);
    guessNext = _mm256_setr_ps(d, 2.0f * d, 3.0f * d, 4.0f * d, 5.0f * d, 6.0f * d, 7.0f * d, 8.0f * d);
    eight = _mm256_set1_ps(8.0f * d);
}

// ForwardVectorN with eight outputs per group: the same head, the same positions (sequential
// adds with a pitch array; at a fixed step the guess p + k x d for k = 0..7, kept only when each
// of its eight adds checks), a group made only when all eight lanes lie below the limit; the
// outputs left (fewer than eight, or a group that reaches the limit) go to the four-lane form,
// whose groups and single steps give the same bits.
template <class Buffer, bool Pitched, int Channels>
__attribute__((target("avx2"))) void ForwardVector8N(const uint8_t* const* at, float* const* outputs,
                                                     const float* pitch, float& position, float step,
                                                     int32_t& count, int32_t limit)
{
    using F = FormatOfT<Buffer>;
    static_assert(Channels == 1 || Channels == 2);
    if (count <= 0)
        return;
    float* out0 = outputs[0];
    float* out1 = Channels == 2 ? outputs[1] : nullptr;
    // The head: single steps up to a 16-byte boundary of the first output, for every channel.
    StepEveryChannel<Buffer, Channels>(at, out0, out1, pitch, position, step, count, limit,
                                       int32_t(((16 - (reinterpret_cast<uintptr_t>(out0) & 15)) & 15) / sizeof(float)));
    float p = position;
    int32_t n = count;
    const uint8_t* const at0 = at[0];
    const uint8_t* const at1 = Channels == 2 ? at[1] : nullptr;
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 sixth = _mm256_set1_ps((1.0f / 6.0f) * F::kScale);
    const __m256 half = _mm256_set1_ps(0.5f * F::kScale);
    const __m256 steps = _mm256_set1_ps(step);
    const __m256i limits = _mm256_set1_epi32(limit);
    // At a fixed step the position stands in every lane of base. A checked group's last add
    // (p + 8d) is made again in every lane as the next base, so that the loop waits on one add
    // per group rather than on taking a lane out of a register.
    [[maybe_unused]] __m256 base = _mm256_set1_ps(p);
    [[maybe_unused]] __m256 guess = _mm256_setzero_ps();
    [[maybe_unused]] __m256 guessNext = guess;
    [[maybe_unused]] __m256 eight = guess;
    if constexpr (!Pitched)
        GuessOffsets8((p + step) - p, guess, guessNext, eight);
    while (n >= 8) {
        __m256 pos;
        [[maybe_unused]] float next = 0.0f;
        [[maybe_unused]] __m256 baseNext;
        if constexpr (Pitched) {
            const float q0 = p;
            const float q1 = q0 + step * pitch[0];
            const float q2 = q1 + step * pitch[1];
            const float q3 = q2 + step * pitch[2];
            const float q4 = q3 + step * pitch[3];
            const float q5 = q4 + step * pitch[4];
            const float q6 = q5 + step * pitch[5];
            const float q7 = q6 + step * pitch[6];
            next = q7 + step * pitch[7];
            pos = _mm256_setr_ps(q0, q1, q2, q3, q4, q5, q6, q7);
        } else {
            pos = _mm256_add_ps(base, guess);
            const __m256 after = _mm256_add_ps(base, guessNext);
            if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_add_ps(pos, steps), after, _CMP_EQ_OQ)) == 255) {
                baseNext = _mm256_add_ps(base, eight);
            } else {
                const float q0 = _mm256_cvtss_f32(base);
                const float q1 = q0 + step;
                const float q2 = q1 + step;
                const float q3 = q2 + step;
                const float q4 = q3 + step;
                const float q5 = q4 + step;
                const float q6 = q5 + step;
                const float q7 = q6 + step;
                next = q7 + step;
                pos = _mm256_setr_ps(q0, q1, q2, q3, q4, q5, q6, q7);
                baseNext = _mm256_set1_ps(next);
                GuessOffsets8((next + step) - next, guess, guessNext, eight);
            }
        }
        const __m256i i = _mm256_cvttps_epi32(pos);
        // Every lane against the limit (i < limit on all eight), in the vector.
        if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(limits, i))) != 255)
            break;
        // The integer parts through memory, as in the four-lane form.
        alignas(32) int32_t whole[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(whole), i);
        asm("" : "+m"(whole));
        const __m256 t = _mm256_add_ps(_mm256_sub_ps(pos, _mm256_cvtepi32_ps(i)), one);
        {
            __m256 y0, y1, y2, y3;
            LoadRawTaps8<Buffer>(at0, whole, y0, y1, y2, y3);
            _mm256_storeu_ps(out0, Lagrange4x8(y0, y1, y2, y3, t, sixth, half));
            out0 += 8;
        }
        if constexpr (Channels == 2) {
            __m256 y0, y1, y2, y3;
            LoadRawTaps8<Buffer>(at1, whole, y0, y1, y2, y3);
            _mm256_storeu_ps(out1, Lagrange4x8(y0, y1, y2, y3, t, sixth, half));
            out1 += 8;
        }
        if constexpr (Pitched) {
            pitch += 8;
            p = next;
        } else {
            base = baseNext;
        }
        n -= 8;
    }
    if constexpr (!Pitched)
        p = _mm256_cvtss_f32(base);
    position = p;
    count = n;
    float* rest[2] = {out0, out1};
    ForwardVectorN<Buffer, Pitched, Channels>(at, rest, pitch, position, step, count, limit);
}

// The vector form Form names (Vector: the run-time choice).
template <class Buffer, bool Pitched, int Channels, KernelForm Form>
inline void ForwardVectorOf(const uint8_t* const* at, float* const* outputs, const float* pitch, float& position,
                            float step, int32_t& count, int32_t limit)
{
    static_assert(Form != KernelForm::Generic);
    if constexpr (Form == KernelForm::Vector4)
        ForwardVectorN<Buffer, Pitched, Channels>(at, outputs, pitch, position, step, count, limit);
    else if (Form == KernelForm::Vector8 || Avx2Usable())
        ForwardVector8N<Buffer, Pitched, Channels>(at, outputs, pitch, position, step, count, limit);
    else
        ForwardVectorN<Buffer, Pitched, Channels>(at, outputs, pitch, position, step, count, limit);
}

#endif

template <class Buffer, KernelForm Form>
inline void Forward(const uint8_t* at, float* out, const float* pitch, float& position, float step,
                    int32_t& count, int32_t limit)
{
#if defined(__SSE2__)
    if constexpr (Form != KernelForm::Generic) {
        if (pitch != nullptr)
            ForwardVectorOf<Buffer, true, 1, Form>(&at, &out, pitch, position, step, count, limit);
        else
            ForwardVectorOf<Buffer, false, 1, Form>(&at, &out, pitch, position, step, count, limit);
        return;
    }
#endif
    SingleStep<Buffer, false>(at, out, pitch, position, step, count, limit, INT32_MAX);
}

// Ring sample (ringOffset + i + j) mod R for the taps j = -2..1.
template <class Buffer>
inline float CubicRingWrapped(const RingView<Buffer>& ring, int32_t i, float f)
{
    using F = FormatOfT<Buffer>;
    const int32_t r = ring.frameCount;
    const auto tap = [&](int32_t j) {
        int32_t k = (ring.ringOffset + i + j) % r;
        if (k < 0)
            k += r;
        return F::Fetch(ring.frame0, k);
    };
    return Lagrange4(tap(-2), tap(-1), tap(0), tap(1), f + 1.0f);
}

// Wrapped single stepping while i < limit and, for the ring start, ringOffset + i < below.
template <class Buffer>
inline void RingWrapped(const RingView<Buffer>& ring, float*& out, const float*& pitch, float& position,
                        float step, int32_t& count, int32_t limit, int64_t below)
{
    while (count > 0) {
        const int32_t i = static_cast<int32_t>(position);
        if (i >= limit || int64_t(ring.ringOffset) + i >= below)
            break;
        *out++ = CubicRingWrapped(ring, i, position - float(i));
        if (pitch != nullptr)
            position = position + step * *pitch++;
        else
            position = position + step;
        --count;
    }
}

template <class Buffer, KernelForm Form>
inline void Ring(const RingView<Buffer>& ring, float* out, const float* pitch, float& position, float step,
                 int32_t& count, int32_t limit)
{
    const int32_t r = ring.frameCount;
    if (r < 1)
        return;
    const int64_t never = INT64_MAX;
    if (!ring.noWrapAtStart)
        RingWrapped(ring, out, pitch, position, step, count, limit, 8);
    if (count > 0 && int64_t(ring.ringOffset) + static_cast<int32_t>(position) < int64_t(r) - 8) {
        const int32_t offset = std::max(ring.ringOffset, -Buffer::kGuardSamples);
        const uint8_t* at = ring.frame0 + std::ptrdiff_t(offset) * Buffer::kBytesPerSample;
        const int32_t before = count;
        Forward<Buffer, Form>(at, out, pitch, position, step, count, std::min(limit, r - 8 - ring.ringOffset));
        const int32_t made = before - count;
        out += made;
        if (pitch != nullptr)
            pitch += made;
    }
    RingWrapped(ring, out, pitch, position, step, count, limit, never);
}

} // namespace kernel_detail

// Forward read, step = scale x pitch[k] for output k.
template <KernelForm Form = KernelForm::Generic, class Buffer>
void InterpolateCubic(SampleView<Buffer> view, float* out, const float* pitch, float& position, float scale,
                      int32_t& count, int32_t limit)
{
    kernel_detail::Forward<Buffer, Form>(view.at, out, pitch, position, scale, count, limit);
}

// Forward read at a fixed step.
template <KernelForm Form = KernelForm::Generic, class Buffer>
void InterpolateCubicFixed(SampleView<Buffer> view, float* out, float& position, float step, int32_t& count,
                           int32_t limit)
{
    kernel_detail::Forward<Buffer, Form>(view.at, out, nullptr, position, step, count, limit);
}

// Forward reads of two views at the same positions (a stereo sample's channels), each output
// what InterpolateCubic (pitch non-null) or InterpolateCubicFixed (pitch null) gives for its
// view; position and count come back as from either. The vector form makes the positions once.
template <KernelForm Form = KernelForm::Generic, class Buffer>
void InterpolateCubicPair(SampleView<Buffer> first, SampleView<Buffer> second, float* out0, float* out1,
                          const float* pitch, float& position, float step, int32_t& count, int32_t limit)
{
#if defined(__SSE2__)
    if constexpr (Form != KernelForm::Generic) {
        const uint8_t* at[2] = {first.at, second.at};
        float* out[2] = {out0, out1};
        if (pitch != nullptr)
            kernel_detail::ForwardVectorOf<Buffer, true, 2, Form>(at, out, pitch, position, step, count, limit);
        else
            kernel_detail::ForwardVectorOf<Buffer, false, 2, Form>(at, out, pitch, position, step, count, limit);
        return;
    }
#endif
    float p = position;
    int32_t n = count;
    kernel_detail::Forward<Buffer, Form>(first.at, out0, pitch, p, step, n, limit);
    kernel_detail::Forward<Buffer, Form>(second.at, out1, pitch, position, step, count, limit);
}

// Reverse read (generic only): growing positions walk towards lower samples of the view.
template <class Buffer>
void InterpolateCubicReverse(SampleView<Buffer> view, float* out, const float* pitch, float& position,
                             float scale, int32_t& count, int32_t limit)
{
    kernel_detail::SingleStep<Buffer, true>(view.at, out, pitch, position, scale, count, limit, INT32_MAX);
}

template <class Buffer>
void InterpolateCubicReverseFixed(SampleView<Buffer> view, float* out, float& position, float step,
                                  int32_t& count, int32_t limit)
{
    const float* noPitch = nullptr;
    kernel_detail::SingleStep<Buffer, true>(view.at, out, noPitch, position, step, count, limit, INT32_MAX);
}

// Ring reads in three stages: wrapped taps while ringOffset + i < 8 (unless noWrapAtStart),
// direct reads through the forward interpolator (vector form when useVector) up to ring sample
// R - 8, then wrapped taps up to the limit. Output slots and pitch values run on across stages.
template <class Buffer>
void InterpolateCubicRing(const RingView<Buffer>& ring, float* out, const float* pitch, float& position,
                          float scale, int32_t& count, int32_t limit, bool useVector)
{
    if (useVector)
        kernel_detail::Ring<Buffer, KernelForm::Vector>(ring, out, pitch, position, scale, count, limit);
    else
        kernel_detail::Ring<Buffer, KernelForm::Generic>(ring, out, pitch, position, scale, count, limit);
}

template <class Buffer>
void InterpolateCubicRingFixed(const RingView<Buffer>& ring, float* out, float& position, float step,
                               int32_t& count, int32_t limit, bool useVector)
{
    if (useVector)
        kernel_detail::Ring<Buffer, KernelForm::Vector>(ring, out, nullptr, position, step, count, limit);
    else
        kernel_detail::Ring<Buffer, KernelForm::Generic>(ring, out, nullptr, position, step, count, limit);
}

// The same reads through the view a buffer holds in its readView/viewOffset fields.
template <KernelForm Form = KernelForm::Generic, class Buffer>
void InterpolateCubic(const Buffer& buffer, float* out, const float* pitch, float& position, float scale,
                      int32_t& count, int32_t limit)
{
    InterpolateCubic<Form>(ViewOf(buffer), out, pitch, position, scale, count, limit);
}

template <KernelForm Form = KernelForm::Generic, class Buffer>
void InterpolateCubicFixed(const Buffer& buffer, float* out, float& position, float step, int32_t& count,
                           int32_t limit)
{
    InterpolateCubicFixed<Form>(ViewOf(buffer), out, position, step, count, limit);
}

template <class Buffer>
void InterpolateCubicReverse(const Buffer& buffer, float* out, const float* pitch, float& position,
                             float scale, int32_t& count, int32_t limit)
{
    InterpolateCubicReverse(ViewOf(buffer), out, pitch, position, scale, count, limit);
}

template <class Buffer>
void InterpolateCubicReverseFixed(const Buffer& buffer, float* out, float& position, float step,
                                  int32_t& count, int32_t limit)
{
    InterpolateCubicReverseFixed(ViewOf(buffer), out, position, step, count, limit);
}

// Unity-step copies: position is a one-based integer; frame i - 1 of the view forward, frame
// 1 - i in reverse. They write (never add), stop at the limit or when count reaches 0.
template <class Buffer>
void CopyForward(SampleView<Buffer> view, float* out, int32_t& position, int32_t& count, int32_t limit)
{
    using F = FormatOfT<Buffer>;
    while (count > 0 && position < limit) {
        *out++ = F::Fetch(view.at, position - 1);
        ++position;
        --count;
    }
}

template <class Buffer>
void CopyReverse(SampleView<Buffer> view, float* out, int32_t& position, int32_t& count, int32_t limit)
{
    using F = FormatOfT<Buffer>;
    while (count > 0 && position < limit) {
        *out++ = F::Fetch(view.at, 1 - position);
        ++position;
        --count;
    }
}

// CopyForward with four frames per pass after a head that aligns the output to 16 bytes. The
// head stops at the limit like every other frame, so the copy never passes a loop end.
template <class Buffer>
void CopyForwardVector(SampleView<Buffer> view, float* out, int32_t& position, int32_t& count, int32_t limit)
{
#if defined(__SSE2__)
    using F = FormatOfT<Buffer>;
    for (int head = 0; head < 3 && count > 0 && position < limit && (reinterpret_cast<uintptr_t>(out) & 15) != 0;
         ++head) {
        *out++ = F::Fetch(view.at, position - 1);
        ++position;
        --count;
    }
    while (count > 3 && position + 4 < limit) {
        const uint8_t* src = view.at + std::ptrdiff_t(position - 1) * F::kBytesPerSample;
        __m128 v;
        if constexpr (F::kBytesPerSample == 4) {
            v = _mm_loadu_ps(reinterpret_cast<const float*>(src));
        } else if constexpr (F::kBytesPerSample == 2) {
            const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
            v = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16)), _mm_set1_ps(F::kScale));
        } else {
            const __m128i w = _mm_setr_epi32(F::Raw(src, 0), F::Raw(src, 1), F::Raw(src, 2), F::Raw(src, 3));
            v = _mm_mul_ps(_mm_cvtepi32_ps(w), _mm_set1_ps(F::kScale));
        }
        _mm_storeu_ps(out, v);
        out += 4;
        position += 4;
        count -= 4;
    }
#endif
    CopyForward(view, out, position, count, limit);
}

template <class Buffer>
void CopyForward(const Buffer& buffer, float* out, int32_t& position, int32_t& count, int32_t limit)
{
    CopyForward(ViewOf(buffer), out, position, count, limit);
}

template <class Buffer>
void CopyForwardVector(const Buffer& buffer, float* out, int32_t& position, int32_t& count, int32_t limit)
{
    CopyForwardVector(ViewOf(buffer), out, position, count, limit);
}

template <class Buffer>
void CopyReverse(const Buffer& buffer, float* out, int32_t& position, int32_t& count, int32_t limit)
{
    CopyReverse(ViewOf(buffer), out, position, count, limit);
}

// Unity-step read of a ring: position is the one-based local position, output k the ring
// sample ringOffset + position - 1. Straight reads (four at a time after an aligning head when
// useVector) while that sample lies before the ring's end, then reads taken modulo R, up to the
// limit. Writes, never adds; count and position come back as with the copies above.
template <class Buffer>
void CopyRing(const RingView<Buffer>& ring, float* out, int32_t& position, int32_t& count, int32_t limit,
              bool useVector)
{
    using F = FormatOfT<Buffer>;
    const int32_t r = ring.frameCount;
    if (r < 1)
        return;
    const int32_t o = ring.ringOffset;
    if (int64_t(r) - position - o > 0) {
        const int32_t offset = std::max(o, -Buffer::kGuardSamples);
        const SampleView<Buffer> view{ring.frame0 + std::ptrdiff_t(offset) * Buffer::kBytesPerSample, offset};
        // Local positions of the view: position i reads view sample i - 1 + (o - offset).
        int32_t i = position + (o - offset);
        const int32_t end = int32_t(std::min<int64_t>(int64_t(r) - o, limit)) + (o - offset);
        const int32_t before = count;
        if (useVector)
            CopyForwardVector(view, out, i, count, end);
        else
            CopyForward(view, out, i, count, end);
        out += before - count;
        position = i - (o - offset);
    }
    while (count > 0 && position < limit) {
        int32_t k = int32_t((int64_t(o) + position - 1) % r);
        if (k < 0)
            k += r;
        *out++ = F::Fetch(ring.frame0, k);
        ++position;
        --count;
    }
}
