// Runs on the audio thread: no lock, no allocation, no I/O.
#include "modulation/lfo/TriangleLanes.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "modulation/core/Modulator.h"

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

// Four states in the lanes of one register each.
struct Lanes4
{
    __m128 gain, step0, step1, value, slope, output, smoothing;
    __m128i phase, increment0, increment1, position, increment, steps;
};

// The fields of one step: the fade's multiplier and counter increment chosen by bit 31 of its
// counter, the sign of the slope flipped where the position wraps into bit 31.
struct Stepped
{
    __m128 gain, value, slope, output;
    __m128i phase, position;
};

inline __m128 Select(__m128i mask, __m128 set, __m128 clear)
{
    const __m128 m = _mm_castsi128_ps(mask);
    return _mm_or_ps(_mm_and_ps(m, set), _mm_andnot_ps(m, clear));
}

inline __m128i Select(__m128i mask, __m128i set, __m128i clear)
{
    return _mm_or_si128(_mm_and_si128(mask, set), _mm_andnot_si128(mask, clear));
}

inline Stepped Next(const Lanes4& l)
{
    const __m128i signBit = _mm_set1_epi32(int32_t(0x80000000u));
    const __m128i fadeSide = _mm_srai_epi32(l.phase, 31);
    Stepped n;
    n.gain = _mm_mul_ps(l.gain, Select(fadeSide, l.step1, l.step0));
    n.phase = _mm_add_epi32(l.phase, Select(fadeSide, l.increment1, l.increment0));
    n.value = _mm_add_ps(l.value, l.slope);
    const __m128i moved = _mm_add_epi32(l.position, l.increment);
    const __m128i wrapped = _mm_srai_epi32(moved, 31);
    n.position = _mm_andnot_si128(signBit, moved);
    n.slope = _mm_xor_ps(l.slope, _mm_castsi128_ps(_mm_and_si128(wrapped, signBit)));
    n.output = _mm_add_ps(l.output, _mm_mul_ps(_mm_sub_ps(n.value, l.output), l.smoothing));
    return n;
}

inline void Take(Lanes4& l, const Stepped& n)
{
    l.gain = n.gain;
    l.phase = n.phase;
    l.value = n.value;
    l.slope = n.slope;
    l.output = n.output;
    l.position = n.position;
}

// Only the lanes of the mask move.
inline void TakeWhere(Lanes4& l, const Stepped& n, __m128i mask)
{
    l.gain = Select(mask, n.gain, l.gain);
    l.phase = Select(mask, n.phase, l.phase);
    l.value = Select(mask, n.value, l.value);
    l.slope = Select(mask, n.slope, l.slope);
    l.output = Select(mask, n.output, l.output);
    l.position = Select(mask, n.position, l.position);
}

// Structure of arrays of kTriangleLanes states.
struct LaneArrays
{
    alignas(16) float gain[kTriangleLanes], step0[kTriangleLanes], step1[kTriangleLanes];
    alignas(16) float value[kTriangleLanes], slope[kTriangleLanes], output[kTriangleLanes];
    alignas(16) float smoothing[kTriangleLanes];
    alignas(16) uint32_t phase[kTriangleLanes], increment0[kTriangleLanes], increment1[kTriangleLanes];
    alignas(16) uint32_t position[kTriangleLanes], increment[kTriangleLanes];
    alignas(16) int32_t steps[kTriangleLanes];
};

Lanes4 Load(const LaneArrays& a, int at)
{
    Lanes4 l;
    l.gain = _mm_load_ps(a.gain + at);
    l.step0 = _mm_load_ps(a.step0 + at);
    l.step1 = _mm_load_ps(a.step1 + at);
    l.value = _mm_load_ps(a.value + at);
    l.slope = _mm_load_ps(a.slope + at);
    l.output = _mm_load_ps(a.output + at);
    l.smoothing = _mm_load_ps(a.smoothing + at);
    l.phase = _mm_load_si128(reinterpret_cast<const __m128i*>(a.phase + at));
    l.increment0 = _mm_load_si128(reinterpret_cast<const __m128i*>(a.increment0 + at));
    l.increment1 = _mm_load_si128(reinterpret_cast<const __m128i*>(a.increment1 + at));
    l.position = _mm_load_si128(reinterpret_cast<const __m128i*>(a.position + at));
    l.increment = _mm_load_si128(reinterpret_cast<const __m128i*>(a.increment + at));
    l.steps = _mm_load_si128(reinterpret_cast<const __m128i*>(a.steps + at));
    return l;
}

void Store(LaneArrays& a, int at, const Lanes4& l)
{
    _mm_store_ps(a.gain + at, l.gain);
    _mm_store_ps(a.value + at, l.value);
    _mm_store_ps(a.slope + at, l.slope);
    _mm_store_ps(a.output + at, l.output);
    _mm_store_si128(reinterpret_cast<__m128i*>(a.phase + at), l.phase);
    _mm_store_si128(reinterpret_cast<__m128i*>(a.position + at), l.position);
}

#endif

} // namespace

void StepTriangleLanes(TriangleLfo::StepState* states, const int32_t* steps, float* const* pairs,
                       int count)
{
    count = std::clamp(count, 0, kTriangleLanes);
#if defined(__SSE2__)
    static_assert(kTriangleLanes == 8, "two registers of four lanes");
    // Lanes past the count stand still (0 steps); lanes without pairs write theirs here.
    alignas(16) float spare[Modulator::kBufferFloats];
    float* out[kTriangleLanes];
    LaneArrays a{};
    int least = Modulator::kBufferSamples;
    int most = 0;
    for (int i = 0; i < kTriangleLanes; ++i) {
        const int n = i < count ? std::clamp(steps[i], 0, Modulator::kBufferSamples) : 0;
        a.steps[i] = n;
        least = std::min(least, n);
        most = std::max(most, n);
        out[i] = i < count && pairs[i] != nullptr ? pairs[i] : spare;
        if (i >= count)
            continue;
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

    // Two registers side by side, so that their recurrences overlap, four steps at a time: the
    // four pairs of a lane then go out as one store per plane. Steps that all lanes share run
    // without the mask that holds the lanes whose steps are done.
    const __m128 fadeBase = _mm_set1_ps(0.3f);
    Lanes4 x = Load(a, 0);
    Lanes4 y = Load(a, 4);
    for (int k = 0; k < most; k += 4) {
        __m128 vx[4], gx[4], vy[4], gy[4];
        for (int j = 0; j < 4; ++j) {
            const Stepped nx = Next(x);
            const Stepped ny = Next(y);
            if (k + j < least) {
                Take(x, nx);
                Take(y, ny);
            } else {
                const __m128i at = _mm_set1_epi32(k + j);
                TakeWhere(x, nx, _mm_cmpgt_epi32(x.steps, at));
                TakeWhere(y, ny, _mm_cmpgt_epi32(y.steps, at));
            }
            vx[j] = x.output;
            gx[j] = _mm_sub_ps(x.gain, fadeBase);
            vy[j] = y.output;
            gy[j] = _mm_sub_ps(y.gain, fadeBase);
        }
        _MM_TRANSPOSE4_PS(vx[0], vx[1], vx[2], vx[3]);
        _MM_TRANSPOSE4_PS(gx[0], gx[1], gx[2], gx[3]);
        _MM_TRANSPOSE4_PS(vy[0], vy[1], vy[2], vy[3]);
        _MM_TRANSPOSE4_PS(gy[0], gy[1], gy[2], gy[3]);
        for (int i = 0; i < 4; ++i) {
            _mm_storeu_ps(out[i] + k, vx[i]);
            _mm_storeu_ps(out[i] + Modulator::kPlaneStride + k, gx[i]);
            _mm_storeu_ps(out[4 + i] + k, vy[i]);
            _mm_storeu_ps(out[4 + i] + Modulator::kPlaneStride + k, gy[i]);
        }
    }
    Store(a, 0, x);
    Store(a, 4, y);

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
