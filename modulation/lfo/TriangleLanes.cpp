// Runs on the audio thread: no lock, no allocation, no I/O.
#include "modulation/lfo/TriangleLanes.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define NOTARA_LANES_AVX2 1
#endif

#include "modulation/core/Modulator.h"
#include "os/SystemInfo.h"

namespace lfo {

namespace {

#if !defined(__SSE2__)
// One step of one state, as the triangle's render makes it.
void StepOne(TriangleLfo::StepState& s)
{
    const uint32_t i = s.fadePhase >> 31;
    s.fadeGain *= s.fadeStep[i];
    s.fadePhase += s.fadeIncrement[i];
    s.value = s.value + s.slope;
    s.position += s.increment;
    if (s.position & 0x80000000u) {
        s.position &= 0x7FFFFFFFu;
        s.slope = -s.slope;
    }
    s.output = s.output + (s.value - s.output) * s.smoothing;
}
#endif

#if defined(__SSE2__)

// Structure of arrays of kTriangleLanes states, with the step counts, the least and most of
// them per group of eight lanes, and where each lane's pairs go.
struct LaneArrays
{
    alignas(32) float gain[kTriangleLanes], step0[kTriangleLanes], step1[kTriangleLanes];
    alignas(32) float value[kTriangleLanes], slope[kTriangleLanes], output[kTriangleLanes];
    alignas(32) float smoothing[kTriangleLanes];
    alignas(32) uint32_t phase[kTriangleLanes], increment0[kTriangleLanes], increment1[kTriangleLanes];
    alignas(32) uint32_t position[kTriangleLanes], increment[kTriangleLanes];
    alignas(32) int32_t steps[kTriangleLanes];
    int least[kTriangleLanes / 8];
    int most[kTriangleLanes / 8];
    float* out[kTriangleLanes];
};

// The steps of the triangle's render, lane by lane: the fade's multiplier and counter increment
// chosen by bit 31 of its counter, the value moved by the slope, the slope's sign flipped where
// the position wraps into bit 31, the output smoothed towards the new value. V is a vector
// policy (four lanes in SSE2, eight in AVX2).
//
// Two registers run side by side, so that their recurrences overlap, four steps at a time: the
// four pairs of a lane then go out as one store per plane. Steps that all lanes share run without
// the mask that holds the lanes whose steps are done.
#define NOTARA_TRIANGLE_LANE_KERNEL(ATTR, V)                                                                   \
    /* The running state in registers; the settings are read from the arrays at each step. */               \
    struct Lanes                                                                                               \
    {                                                                                                          \
        V::F gain, value, slope, output;                                                                       \
        V::I phase, position;                                                                                  \
    };                                                                                                         \
    ATTR inline Lanes Load(const LaneArrays& a, int at)                                                        \
    {                                                                                                          \
        Lanes l;                                                                                               \
        l.gain = V::LoadF(a.gain + at);                                                                        \
        l.value = V::LoadF(a.value + at);                                                                      \
        l.slope = V::LoadF(a.slope + at);                                                                      \
        l.output = V::LoadF(a.output + at);                                                                    \
        l.phase = V::LoadI(a.phase + at);                                                                      \
        l.position = V::LoadI(a.position + at);                                                                \
        return l;                                                                                              \
    }                                                                                                          \
    ATTR inline void Store(LaneArrays& a, int at, const Lanes& l)                                              \
    {                                                                                                          \
        V::StoreF(a.gain + at, l.gain);                                                                        \
        V::StoreF(a.value + at, l.value);                                                                      \
        V::StoreF(a.slope + at, l.slope);                                                                      \
        V::StoreF(a.output + at, l.output);                                                                    \
        V::StoreI(a.phase + at, l.phase);                                                                      \
        V::StoreI(a.position + at, l.position);                                                                \
    }                                                                                                          \
    /* One step; with kMasked only the lanes whose count exceeds `at` move. */                                 \
    template <bool kMasked>                                                                                    \
    ATTR inline void Step(Lanes& l, const LaneArrays& a, int lane, int at)                                     \
    {                                                                                                          \
        const V::I signBit = V::SetI(int32_t(0x80000000u));                                                    \
        const V::I fadeSide = V::SignMask(l.phase);                                                            \
        const V::F fadeStep = V::SelectF(fadeSide, V::LoadF(a.step1 + lane), V::LoadF(a.step0 + lane));        \
        const V::F gain = V::Mul(l.gain, fadeStep);                                                            \
        const V::I fadeIncrement =                                                                             \
            V::SelectI(fadeSide, V::LoadI(a.increment1 + lane), V::LoadI(a.increment0 + lane));                \
        const V::I phase = V::AddI(l.phase, fadeIncrement);                                                    \
        const V::F value = V::Add(l.value, l.slope);                                                           \
        const V::I moved = V::AddI(l.position, V::LoadI(a.increment + lane));                                  \
        const V::I position = V::AndNotI(signBit, moved);                                                      \
        const V::F slope = V::Xor(l.slope, V::AsF(V::AndI(V::SignMask(moved), signBit)));                      \
        const V::F output = V::Add(l.output, V::Mul(V::Sub(value, l.output), V::LoadF(a.smoothing + lane)));   \
        if constexpr (kMasked) {                                                                               \
            const V::I steps = V::LoadI(reinterpret_cast<const uint32_t*>(a.steps + lane));                    \
            const V::I go = V::GreaterI(steps, V::SetI(at));                                                   \
            l.gain = V::SelectF(go, gain, l.gain);                                                             \
            l.phase = V::SelectI(go, phase, l.phase);                                                          \
            l.value = V::SelectF(go, value, l.value);                                                          \
            l.slope = V::SelectF(go, slope, l.slope);                                                          \
            l.output = V::SelectF(go, output, l.output);                                                       \
            l.position = V::SelectI(go, position, l.position);                                                 \
        } else {                                                                                               \
            (void)at;                                                                                          \
            l.gain = gain;                                                                                     \
            l.phase = phase;                                                                                   \
            l.value = value;                                                                                   \
            l.slope = slope;                                                                                   \
            l.output = output;                                                                                 \
            l.position = position;                                                                             \
        }                                                                                                      \
    }                                                                                                          \
    /* The lanes from `first` on, two registers' worth, through `least` shared and `most` steps. */           \
    ATTR inline void RunLanes(LaneArrays& a, int first, int least, int most)                                   \
    {                                                                                                          \
        const int second = first + V::kWidth;                                                                  \
        Lanes x = Load(a, first);                                                                              \
        Lanes y = Load(a, second);                                                                             \
        /* Four steps' pairs of both registers, in memory: they are off the recurrences. */                   \
        alignas(32) float staged[4][4][2 * V::kWidth];                                                        \
        for (int k = 0; k < most; k += 4) {                                                                    \
            for (int j = 0; j < 4; ++j) {                                                                      \
                if (k + j < least) {                                                                           \
                    Step<false>(x, a, first, k + j);                                                           \
                    Step<false>(y, a, second, k + j);                                                          \
                } else {                                                                                       \
                    Step<true>(x, a, first, k + j);                                                            \
                    Step<true>(y, a, second, k + j);                                                           \
                }                                                                                              \
                V::StoreF(staged[0][j], x.output);                                                             \
                V::StoreF(staged[1][j], V::Sub(x.gain, V::SetF(0.3f)));                                        \
                V::StoreF(staged[2][j], y.output);                                                             \
                V::StoreF(staged[3][j], V::Sub(y.gain, V::SetF(0.3f)));                                        \
            }                                                                                                  \
            V::StoreFour(staged[0], a.out + first, k);                                                         \
            V::StoreFour(staged[1], a.out + first, Modulator::kPlaneStride + k);                               \
            V::StoreFour(staged[2], a.out + second, k);                                                        \
            V::StoreFour(staged[3], a.out + second, Modulator::kPlaneStride + k);                              \
        }                                                                                                      \
        Store(a, first, x);                                                                                    \
        Store(a, second, y);                                                                        \
    }

// Four lanes per register.
struct Sse2
{
    using F = __m128;
    using I = __m128i;
    static constexpr int kWidth = 4;
    static F LoadF(const float* p) { return _mm_load_ps(p); }
    static I LoadI(const uint32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static void StoreF(float* p, F v) { _mm_store_ps(p, v); }
    static void StoreI(uint32_t* p, I v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
    static F SetF(float x) { return _mm_set1_ps(x); }
    static I SetI(int32_t x) { return _mm_set1_epi32(x); }
    static F Add(F a, F b) { return _mm_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F Xor(F a, F b) { return _mm_xor_ps(a, b); }
    static F AsF(I a) { return _mm_castsi128_ps(a); }
    static I AddI(I a, I b) { return _mm_add_epi32(a, b); }
    static I AndI(I a, I b) { return _mm_and_si128(a, b); }
    static I AndNotI(I a, I b) { return _mm_andnot_si128(a, b); }
    static I SignMask(I a) { return _mm_srai_epi32(a, 31); }
    static I GreaterI(I a, I b) { return _mm_cmpgt_epi32(a, b); }
    static F SelectF(I mask, F set, F clear)
    {
        const F m = _mm_castsi128_ps(mask);
        return _mm_or_ps(_mm_and_ps(m, set), _mm_andnot_ps(m, clear));
    }
    static I SelectI(I mask, I set, I clear) { return _mm_or_si128(_mm_and_si128(mask, set), _mm_andnot_si128(mask, clear)); }
    // Rows of four steps of the four lanes, as four samples per lane from `at`.
    static void StoreFour(const float (*rows)[8], float* const* out, int at)
    {
        F r0 = _mm_load_ps(rows[0]), r1 = _mm_load_ps(rows[1]), r2 = _mm_load_ps(rows[2]), r3 = _mm_load_ps(rows[3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(out[0] + at, r0);
        _mm_storeu_ps(out[1] + at, r1);
        _mm_storeu_ps(out[2] + at, r2);
        _mm_storeu_ps(out[3] + at, r3);
    }
};

namespace sse2 {
#define NOTARA_NO_ATTR
NOTARA_TRIANGLE_LANE_KERNEL(NOTARA_NO_ATTR, Sse2)
#undef NOTARA_NO_ATTR
} // namespace sse2

#if defined(NOTARA_LANES_AVX2)
#define NOTARA_AVX2 __attribute__((target("avx2")))

// Eight lanes per register; only run where the processor has AVX2.
struct Avx2
{
    using F = __m256;
    using I = __m256i;
    static constexpr int kWidth = 8;
    NOTARA_AVX2 static F LoadF(const float* p) { return _mm256_load_ps(p); }
    NOTARA_AVX2 static I LoadI(const uint32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
    NOTARA_AVX2 static void StoreF(float* p, F v) { _mm256_store_ps(p, v); }
    NOTARA_AVX2 static void StoreI(uint32_t* p, I v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
    NOTARA_AVX2 static F SetF(float x) { return _mm256_set1_ps(x); }
    NOTARA_AVX2 static I SetI(int32_t x) { return _mm256_set1_epi32(x); }
    NOTARA_AVX2 static F Add(F a, F b) { return _mm256_add_ps(a, b); }
    NOTARA_AVX2 static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
    NOTARA_AVX2 static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
    NOTARA_AVX2 static F Xor(F a, F b) { return _mm256_xor_ps(a, b); }
    NOTARA_AVX2 static F AsF(I a) { return _mm256_castsi256_ps(a); }
    NOTARA_AVX2 static I AddI(I a, I b) { return _mm256_add_epi32(a, b); }
    NOTARA_AVX2 static I AndI(I a, I b) { return _mm256_and_si256(a, b); }
    NOTARA_AVX2 static I AndNotI(I a, I b) { return _mm256_andnot_si256(a, b); }
    NOTARA_AVX2 static I SignMask(I a) { return _mm256_srai_epi32(a, 31); }
    NOTARA_AVX2 static I GreaterI(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    NOTARA_AVX2 static F SelectF(I mask, F set, F clear) { return _mm256_blendv_ps(clear, set, _mm256_castsi256_ps(mask)); }
    NOTARA_AVX2 static I SelectI(I mask, I set, I clear) { return _mm256_blendv_epi8(clear, set, mask); }
    // Rows of four steps of the eight lanes: the four-by-four transpose within each half gives
    // lane i's four samples in the low half of row i and lane 4 + i's in the high half.
    NOTARA_AVX2 static void StoreFour(const float (*rows)[16], float* const* out, int at)
    {
        const F r0 = _mm256_load_ps(rows[0]), r1 = _mm256_load_ps(rows[1]);
        const F r2 = _mm256_load_ps(rows[2]), r3 = _mm256_load_ps(rows[3]);
        const F t0 = _mm256_unpacklo_ps(r0, r1);
        const F t1 = _mm256_unpackhi_ps(r0, r1);
        const F t2 = _mm256_unpacklo_ps(r2, r3);
        const F t3 = _mm256_unpackhi_ps(r2, r3);
        const F r[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                        _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
        for (int i = 0; i < 4; ++i) {
            _mm_storeu_ps(out[i] + at, _mm256_castps256_ps128(r[i]));
            _mm_storeu_ps(out[4 + i] + at, _mm256_extractf128_ps(r[i], 1));
        }
    }
};

namespace avx2 {
NOTARA_TRIANGLE_LANE_KERNEL(NOTARA_AVX2, Avx2)
} // namespace avx2

#endif

#undef NOTARA_TRIANGLE_LANE_KERNEL

#endif

} // namespace

bool TriangleLanesUseAvx2()
{
#if defined(__SSE2__) && defined(NOTARA_LANES_AVX2)
    return os::ProcessorRunsAvx2();
#else
    return false;
#endif
}

void StepTriangleLanes(TriangleLfo::StepState* states, const int32_t* steps, float* const* pairs,
                       int count, bool avx2)
{
    count = std::clamp(count, 0, kTriangleLanes);
#if defined(__SSE2__)
    static_assert(kTriangleLanes == 16, "two registers of eight lanes, or two pairs of four");
    // Lanes past the count step a zero state along with the others, unmasked, and like lanes
    // without pairs write theirs here; only the counts of the lanes in use bound the steps.
    alignas(16) float spare[Modulator::kBufferFloats];
    LaneArrays a{};
    for (int g = 0; g < kTriangleLanes / 8; ++g) {
        a.least[g] = Modulator::kBufferSamples;
        a.most[g] = 0;
    }
    for (int i = 0; i < kTriangleLanes; ++i) {
        a.out[i] = i < count && pairs[i] != nullptr ? pairs[i] : spare;
        if (i >= count) {
            a.steps[i] = Modulator::kBufferSamples;
            continue;
        }
        const int n = std::clamp(steps[i], 0, Modulator::kBufferSamples);
        a.steps[i] = n;
        a.least[i / 8] = std::min(a.least[i / 8], n);
        a.most[i / 8] = std::max(a.most[i / 8], n);
        const TriangleLfo::StepState& s = states[i];
        a.gain[i] = s.fadeGain;
        a.step0[i] = s.fadeStep[0];
        a.step1[i] = s.fadeStep[1];
        a.value[i] = s.value;
        a.slope[i] = s.slope;
        a.output[i] = s.output;
        a.smoothing[i] = s.smoothing;
        a.phase[i] = s.fadePhase;
        a.increment0[i] = s.fadeIncrement[0];
        a.increment1[i] = s.fadeIncrement[1];
        a.position[i] = s.position;
        a.increment[i] = s.increment;
    }

#if defined(NOTARA_LANES_AVX2)
    // Eight lanes or fewer take one pass of four-lane registers either way.
    if (avx2 && os::ProcessorRunsAvx2() && count > 8) {
        avx2::RunLanes(a, 0, std::min(a.least[0], a.least[1]), std::max(a.most[0], a.most[1]));
    } else
#endif
    {
        (void)avx2;
        for (int g = 0; g < kTriangleLanes / 8; ++g) {
            if (a.most[g] > 0)
                sse2::RunLanes(a, 8 * g, a.least[g], a.most[g]);
        }
    }

    for (int i = 0; i < count; ++i) {
        TriangleLfo::StepState& s = states[i];
        s.fadeGain = a.gain[i];
        s.fadePhase = a.phase[i];
        s.value = a.value[i];
        s.slope = a.slope[i];
        s.output = a.output[i];
        s.position = a.position[i];
    }
#else
    (void)avx2;
    for (int i = 0; i < count; ++i) {
        const int n = std::clamp(steps[i], 0, Modulator::kBufferSamples);
        for (int k = 0; k < n; ++k) {
            StepOne(states[i]);
            if (pairs[i] != nullptr) {
                pairs[i][k] = states[i].output;
                pairs[i][Modulator::kPlaneStride + k] = states[i].fadeGain - 0.3f;
            }
        }
    }
#endif
}

} // namespace lfo
