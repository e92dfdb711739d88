// Runs on the audio thread (reads, state) and under the edit lock (settings).
#include "engine/core/PlaybackModeEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <xmmintrin.h>
#include <emmintrin.h>
#endif

#include "engine/core/GrainLevel.h"
#include "engine/core/GrainMarks.h"
#include "engine/core/GrainSource.h"
#include "model/SliceList.h"
#include "samples/FloatDot.h"
#include "samples/SampleData.h"

namespace {

// Longest grain in output frames (about 1.5 s at 44.1 kHz), and the largest read step a frame
// may take from the driver's positions.
constexpr float kMaxGrainFrames = 65536.0f;
constexpr double kMaxReadStep = 64.0;
// The DC filter's pole: a corner of about 20 Hz at 44.1 kHz.
constexpr float kDcPole = 0.997f;

using grain::EdgeWindow;
using grain::FloorToInt64;
using grain::GrainWindow;
using grain::kNoRise;
using grain::kPi;
using grain::kS11;
using grain::kS3;
using grain::kS5;
using grain::kS7;
using grain::kS9;
using grain::SampleOf;
using grain::SourceAt;

// A channel's frames as a span of grains reads them, without the buffer object (whose fields a
// store into the output could change, as far as the compiler knows).
template <class Buffer>
struct SpanSource;
#if defined(__SSE2__)
// The four taps of four frames from rows of four frames each, transposed: for the sources
// whose rows are one load.
template <class Source>
void TransposedTaps(const Source& source, const int32_t (&i)[4], __m128& p0, __m128& p1, __m128& p2,
                    __m128& p3)
{
    p0 = source.Row(i[0] - 1);
    p1 = source.Row(i[1] - 1);
    p2 = source.Row(i[2] - 1);
    p3 = source.Row(i[3] - 1);
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
}
#endif
template <>
struct SpanSource<SampleBufferFloat>
{
    const uint8_t* data;
    int32_t frames;
    float At(int32_t i) const
    {
        float v;
        std::memcpy(&v, data + std::ptrdiff_t(i) * 4, sizeof v);
        return v;
    }
#if defined(__SSE2__)
    // Taps i - 1 .. i + 2 of four frames, one vector per tap.
    void Taps(const int32_t (&i)[4], __m128& p0, __m128& p1, __m128& p2, __m128& p3) const
    {
        TransposedTaps(*this, i, p0, p1, p2, p3);
    }
    // Frames i .. i + 3.
    __m128 Row(int32_t i) const { return _mm_loadu_ps(reinterpret_cast<const float*>(data + std::ptrdiff_t(i) * 4)); }
#endif
};
template <>
struct SpanSource<SampleBuffer16>
{
    const uint8_t* data;
    int32_t frames;
    float At(int32_t i) const
    {
        int16_t v;
        std::memcpy(&v, data + std::ptrdiff_t(i) * 2, sizeof v);
        return float(v) * (1.0f / 32768.0f);
    }
#if defined(__SSE2__)
    // Taps i - 1 .. i + 2 of four frames, one vector per tap.
    void Taps(const int32_t (&i)[4], __m128& p0, __m128& p1, __m128& p2, __m128& p3) const
    {
        TransposedTaps(*this, i, p0, p1, p2, p3);
    }
    // Frames i .. i + 3: four samples per load, sign-extended by the shift-back of the doubled
    // words.
    __m128 Row(int32_t i) const
    {
        const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + std::ptrdiff_t(i) * 2));
        return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16)), _mm_set1_ps(1.0f / 32768.0f));
    }
#endif
};
template <>
struct SpanSource<SampleBuffer24>
{
    const uint8_t* data;
    int32_t frames;
    float At(int32_t i) const
    {
        const uint8_t* p = data + std::ptrdiff_t(i) * 3;
        int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
        if (v & 0x800000)
            v -= 0x1000000;
        return float(v) * (1.0f / 8388608.0f);
    }
#if defined(__SSE2__)
    void Taps(const int32_t (&i)[4], __m128& p0, __m128& p1, __m128& p2, __m128& p3) const
    {
        p0 = _mm_setr_ps(At(i[0] - 1), At(i[1] - 1), At(i[2] - 1), At(i[3] - 1));
        p1 = _mm_setr_ps(At(i[0]), At(i[1]), At(i[2]), At(i[3]));
        p2 = _mm_setr_ps(At(i[0] + 1), At(i[1] + 1), At(i[2] + 1), At(i[3] + 1));
        p3 = _mm_setr_ps(At(i[0] + 2), At(i[1] + 2), At(i[2] + 2), At(i[3] + 2));
    }
    __m128 Row(int32_t i) const { return _mm_setr_ps(At(i), At(i + 1), At(i + 2), At(i + 3)); }
#endif
};

// A grain over a span of frames: what Mix reads of it, in locals. Frame k of the span (from 1)
// is the grain's frame after k more frames: the window times the source, as Mix makes it.
struct SpanGrain
{
    int64_t index;
    double fraction;
    float age;
    float length;
    float riseOffset;
    float inverseEdge;
    float riseInverse;
    float gain;
    float offset;

    template <bool Cubic, class Source>
    [[gnu::always_inline]] float Sample(const Source& source, int32_t k, const double* reads) const
    {
        // 0 <= read < 2^30: the caller keeps the span's reads below that.
        const double read = fraction + reads[k - 1];
        const int32_t whole = int32_t(read);
        const float t = float(read - double(whole));
        const int64_t i = index + whole;
        const float window = GrainWindow(age + float(k), length, riseOffset, inverseEdge, riseInverse) * gain;
        float p0, p1, p2, p3;
        if (i >= 1 && i + 2 < source.frames) {
            const int32_t j = int32_t(i);
            p0 = source.At(j - 1);
            p1 = source.At(j);
            p2 = source.At(j + 1);
            p3 = source.At(j + 2);
        } else {
            p0 = i - 1 >= 0 && i - 1 < source.frames ? source.At(int32_t(i - 1)) : 0.0f;
            p1 = i >= 0 && i < source.frames ? source.At(int32_t(i)) : 0.0f;
            p2 = i + 1 >= 0 && i + 1 < source.frames ? source.At(int32_t(i + 1)) : 0.0f;
            p3 = i + 2 >= 0 && i + 2 < source.frames ? source.At(int32_t(i + 2)) : 0.0f;
        }
        if constexpr (!Cubic)
            return window * ((p1 + (p2 - p1) * t) - offset);
        const float c1 = 0.5f * (p2 - p0);
        const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
        const float c3 = 0.5f * (p3 - p0) + 1.5f * (p1 - p2);
        return window * ((((c3 * t + c2) * t + c1) * t + p1) - offset);
    }

#if defined(__SSE2__)
    // Frames k .. k + 3 on four lanes, operation for operation as Sample; false (nothing made)
    // when a tap lies outside the frames.
    template <bool Cubic, class Source>
    [[gnu::always_inline]] bool Sample4(const Source& source, int32_t k, const double* reads, __m128& result) const
    {
        int32_t whole[4];
        float t[4];
        for (int j = 0; j < 4; ++j) {
            const double read = fraction + reads[k - 1 + j];
            whole[j] = int32_t(read);
            t[j] = float(read - double(whole[j]));
        }
        // The reads never go back: the first and the last frame bound the taps.
        if (!(index + whole[0] >= 1 && index + whole[3] + 2 < source.frames))
            return false;
        int32_t i[4];
        for (int j = 0; j < 4; ++j)
            i[j] = int32_t(index + whole[j]);
        __m128 p0, p1, p2, p3;
        source.Taps(i, p0, p1, p2, p3);
        result = Weigh<Cubic>(k, p0, p1, p2, p3, _mm_loadu_ps(t));
        return true;
    }

    // Sample4 when the span reads frame after frame (reads[k - 1] is k): the frames' fraction is
    // the grain's, and each tap of four frames is four frames in a row.
    template <bool Cubic, class Source>
    [[gnu::always_inline]] bool Sample4InStep(const Source& source, int32_t k, __m128& result) const
    {
        const int64_t first = index + k;
        if (!(first >= 1 && first + 5 < source.frames))
            return false;
        const int32_t i = int32_t(first);
        result = Weigh<Cubic>(k, source.Row(i - 1), source.Row(i), source.Row(i + 1), source.Row(i + 2),
                              _mm_set1_ps(float(fraction)));
        return true;
    }

    // Sample4 for four frames that each hear the grain at a time of their own (lane j: lanes[j],
    // alike but for index, fraction and age).
    template <bool Cubic, class Source>
    [[gnu::always_inline]] static bool Sample4Lanes(const SpanGrain (&lanes)[4], const Source& source, int32_t k,
                                                    const double* reads, __m128& result)
    {
        int64_t at[4];
        float t[4];
        float ages[4];
        for (int j = 0; j < 4; ++j) {
            const double read = lanes[j].fraction + reads[k - 1 + j];
            const int32_t whole = int32_t(read);
            t[j] = float(read - double(whole));
            at[j] = lanes[j].index + whole;
            ages[j] = lanes[j].age;
        }
        // (A lane's read may lie a frame before the last one's: each lane bounds the taps.)
        const int64_t first = std::min(std::min(at[0], at[1]), std::min(at[2], at[3]));
        const int64_t last = std::max(std::max(at[0], at[1]), std::max(at[2], at[3]));
        if (!(first >= 1 && last + 2 < source.frames))
            return false;
        const int32_t i[4] = {int32_t(at[0]), int32_t(at[1]), int32_t(at[2]), int32_t(at[3])};
        __m128 p0, p1, p2, p3;
        source.Taps(i, p0, p1, p2, p3);
        result = lanes[0].WeighAt<Cubic>(_mm_loadu_ps(ages), k, p0, p1, p2, p3, _mm_loadu_ps(t));
        return true;
    }

    // The window at frames k .. k + 3 times the source between taps p1 and p2 at fraction tv.
    template <bool Cubic>
    [[gnu::always_inline]] __m128 Weigh(int32_t k, __m128 p0, __m128 p1, __m128 p2, __m128 p3, __m128 tv) const
    {
        return WeighAt<Cubic>(_mm_set1_ps(age), k, p0, p1, p2, p3, tv);
    }

    // Weigh with the age of each lane's grain before frame k.
    template <bool Cubic>
    [[gnu::always_inline]] __m128 WeighAt(__m128 ages, int32_t k, __m128 p0, __m128 p1, __m128 p2, __m128 p3,
                                          __m128 tv) const
    {
        const __m128 a = _mm_add_ps(ages, _mm_setr_ps(float(k), float(k + 1), float(k + 2), float(k + 3)));
        const __m128 near = _mm_min_ps(_mm_mul_ps(_mm_add_ps(a, _mm_set1_ps(riseOffset)), _mm_set1_ps(riseInverse)),
                                       _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(length), a), _mm_set1_ps(inverseEdge)));
        const __m128 u = _mm_max_ps(_mm_min_ps(near, _mm_set1_ps(1.0f)), _mm_setzero_ps());
        const __m128 x = _mm_mul_ps(_mm_set1_ps(kPi), _mm_sub_ps(u, _mm_set1_ps(0.5f)));
        const __m128 x2 = _mm_mul_ps(x, x);
        __m128 series = _mm_add_ps(_mm_set1_ps(kS9), _mm_mul_ps(x2, _mm_set1_ps(kS11)));
        series = _mm_add_ps(_mm_set1_ps(kS7), _mm_mul_ps(x2, series));
        series = _mm_add_ps(_mm_set1_ps(kS5), _mm_mul_ps(x2, series));
        series = _mm_add_ps(_mm_set1_ps(kS3), _mm_mul_ps(x2, series));
        series = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(x2, series));
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 window =
            _mm_mul_ps(_mm_add_ps(half, _mm_mul_ps(half, _mm_mul_ps(x, series))), _mm_set1_ps(gain));

        __m128 value;
        if constexpr (!Cubic) {
            value = _mm_add_ps(p1, _mm_mul_ps(_mm_sub_ps(p2, p1), tv));
        } else {
            const __m128 c1 = _mm_mul_ps(half, _mm_sub_ps(p2, p0));
            const __m128 c2 = _mm_sub_ps(
                _mm_add_ps(_mm_sub_ps(p0, _mm_mul_ps(_mm_set1_ps(2.5f), p1)), _mm_mul_ps(_mm_set1_ps(2.0f), p2)),
                _mm_mul_ps(half, p3));
            const __m128 c3 = _mm_add_ps(_mm_mul_ps(half, _mm_sub_ps(p3, p0)),
                                         _mm_mul_ps(_mm_set1_ps(1.5f), _mm_sub_ps(p1, p2)));
            value = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, tv), c2), tv), c1), tv), p1);
        }
        return _mm_mul_ps(window, _mm_sub_ps(value, _mm_set1_ps(offset)));
    }
#endif
};

// The pitch marks' search: the frames of a period compared (at most kMarkFrames), and the
// farthest offset tried (at most kMarkRange frames, and 3 % of the distance between the marks,
// but at least two frames: the repeat lies up to a frame either side of the whole frame the
// search is centred on, wherever in a frame the marks fall, and the best offset needs a
// neighbour on each side for its refinement between frames).
constexpr int32_t kMarkFrames = 256;
constexpr int32_t kMarkRange = 16;

// The sum of the squares of x[0 .. n).
inline double Energy(const float* x, int32_t n)
{
    return float_rows::Dot(x, x, n);
}

// Where near `to` (a whole number of nominal periods after `from`) the waveform best repeats the
// period that starts at `from`: the offset with the largest normalised correlation, refined
// between frames by a parabola. `to` itself near the source's ends, on silence or where nothing
// repeats (a correlation below 0.5). `likeness` gets that correlation where the period at `from`
// holds sound (0 where the best offset lies at the search's edge: the repeat lies beyond it), and
// kNothingCompared elsewhere.
constexpr double kNothingCompared = 2.0;
template <class Buffer>
double RepeatOf(const Buffer& buffer, double from, double to, double periodFrames, double& likeness)
{
    likeness = kNothingCompared;
    const int32_t n = int32_t(std::min(periodFrames, double(kMarkFrames)));
    const int32_t range = int32_t(std::clamp(0.03 * (to - from), 2.0, double(kMarkRange)));
    if (!(from >= 0.0 && to < 1e15) || n < 2)
        return to;
    const int64_t a = FloorToInt64(from);
    const int64_t b = FloorToInt64(to);
    const int64_t frames = buffer.FrameCount();
    if (b - range < 0 || b + range + n > frames || a + n > frames)
        return to;
    // The period at the last mark, and the frames from range before `to` to the end of the
    // period range after it, padded for loads of four.
    const int32_t lags = 2 * range + 1;
    const int32_t groups = (lags + 3) / 4;
    float period[kMarkFrames];
    float near[kMarkFrames + 4 * ((2 * kMarkRange + 4) / 4)];
    const int32_t ia = int32_t(a), ib = int32_t(b) - range;
    const SpanSource<Buffer> source{buffer.DataStart(), buffer.FrameCount()};
    for (int32_t i = 0; i < n; ++i)
        period[i] = source.At(ia + i);
    const double aa = Energy(period, n);
    if (!(aa > 1e-12 * double(n)))
        return to;
    const int32_t nearFrames = n + lags - 1;
    for (int32_t i = 0; i < nearFrames; ++i)
        near[i] = source.At(ib + i);
    std::fill(near + nearFrames, near + n - 1 + 4 * groups, 0.0f);
    // The products of every lag at once, four lags to a vector.
    float ab[4 * ((2 * kMarkRange + 4) / 4)];
#if defined(__SSE2__)
    for (int32_t g = 0; g < groups; ++g) {
        const float* q = near + 4 * g;
        __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_set1_ps(period[i]), _mm_loadu_ps(q + i)));
            s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_set1_ps(period[i + 1]), _mm_loadu_ps(q + i + 1)));
            s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_set1_ps(period[i + 2]), _mm_loadu_ps(q + i + 2)));
            s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_set1_ps(period[i + 3]), _mm_loadu_ps(q + i + 3)));
        }
        for (; i < n; ++i)
            s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_set1_ps(period[i]), _mm_loadu_ps(q + i)));
        _mm_storeu_ps(ab + 4 * g, _mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3)));
    }
#else
    std::fill_n(ab, 4 * groups, 0.0f);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t d = 0; d < lags; ++d)
            ab[d] += period[i] * near[i + d];
#endif
    // The energy of each lag's frames, moved on frame by frame.
    double bb = Energy(near, n);
    double r[2 * kMarkRange + 1] = {};
    int32_t best = 0;
    for (int32_t d = 0; d < lags; ++d) {
        if (d > 0)
            bb += double(near[d + n - 1]) * double(near[d + n - 1]) - double(near[d - 1]) * double(near[d - 1]);
        r[d] = bb > 0.0 ? double(ab[d]) / std::sqrt(aa * bb) : 0.0;
        if (r[d] > r[best])
            best = d;
    }
    likeness = best > 0 && best < lags - 1 ? r[best] : 0.0;
    if (!(r[best] >= 0.5))
        return to;
    double shift = 0.0;
    if (best > 0 && best < lags - 1) {
        const double l = r[best - 1], c = r[best], h = r[best + 1];
        const double curve = l - 2.0 * c + h;
        if (curve < 0.0)
            shift = std::clamp(0.5 * (l - h) / curve, -0.5, 0.5);
    }
    return from + double(b - a) + double(best - range) + shift;
}

// The tempo grains' join search: source frames compared at most, products per lag of the
// coarse pass (at most) and of the fine pass, and the farthest offset tried.
constexpr int32_t kJoinFrames = 2048;
constexpr int32_t kJoinCoarse = 64;
constexpr int32_t kJoinFine = 256;
constexpr int32_t kJoinCoarseLags = 32; // coarse lags on each side at most
constexpr int32_t kJoinRange = 1024;
// Source frames between the newest tempo grain's continuation and the play position within
// which the grain plays on instead of a join.
constexpr double kOnPosition = 0.5;
// The shift above the source's pitch (output over source frequency) from which pitch_grain's
// grains are shorter than two periods; output frames between two measures of the source under
// them once the measures agree, and the measures at every grain after a start or silence at most.
constexpr double kShortGrainShift = 1.5;
constexpr double kPowerFrames = 512.0;
constexpr int kSettledMeasures = 4;
constexpr int kEagerMeasures = 8;
// How far from the source's partials (in bins of the grain's window, whose transform is a third
// of its height there) the grains below the source's pitch reach: up to the output's fundamental.
constexpr double kReachBins = 1.25;
// The share of a period by which the period at a new pitch_grain mark may differ from the one
// its marks were counted by before the grain is spaced by its own: a steady sound's estimates
// agree far closer, a glide (a kick sweeping down) moves further from one mark to the next.
constexpr double kPeriodMoved = 0.005;
// The share of the shorter period by which the periods at two marks in a row differ where the
// period jumped, and the share by which two entries of the track around a mark differ at most
// where the period holds steady.
constexpr double kPeriodJump = 0.3;
constexpr double kPeriodSteady = 0.01;
// The share of a period by which the period at a mark may move from the one the marks sought
// their phase in before they seek it again: half a semitone (a vibrato of 20 cents stays).
constexpr double kPlacedPeriodMoved = 0.03;
// The share by which the source's periods a grain reads may move from those it read where the
// marks sought their phase before they seek it again. A short grain's best phase moves with its
// length (the phase sought a fifth up, where a grain reads two periods, dipped a sawtooth bent on
// up by 5 to 14 dB where the grains read one): short grains seek it again whenever what they read
// has moved by more, during a bend or glide as well. Long grains do once their length holds (from one
// grain to the next within kSpanSteady) after a move down that lengthened it by more (the grains'
// best phase moves with what they read: a tone bent down kept the timbre of its first key).
constexpr double kPlacedSpanMoved = 0.1;
constexpr double kSpanSteady = 0.002;
// The marks' phase is checked against the waveform's every kDriftMeasures-th measure of the source
// (about 46 ms at 44.1 kHz); the share of a period by which the two may lie apart before the marks
// seek it again, at kDriftChecks checks in a row (a trumpet's attack moves its phase by a third of
// a period into its sustain; its vibrato and the phase's own estimate waver by a few hundredths).
constexpr int kDriftMeasures = 4;
constexpr double kPhaseDrift = 0.1;
constexpr int kDriftChecks = 2;
// Below the source's pitch a long grain's marks settle from the phase a note's first grain gave
// them (the attack's) onto the sustain's where they lie further than kPhaseDrift from it, moving
// on by at most kBelowPull of the output's period at each mark (the note's pitch about 3.5 cents
// off for as long as they move), and hold once a check finds them within half of kPhaseDrift or
// they have moved as far as they lay from it when they set out (GrainState::drifted at
// kDriftMoving while they move, at kDriftSettled once they hold, until the marks seek their
// phase again).
constexpr double kBelowPull = 0.002;
constexpr uint8_t kDriftMoving = 0xfe;
constexpr uint8_t kDriftSettled = 0xff;
// The share of the period's energy (less its mean) under which the component placing its middle
// leaves the energy without a clear middle: less than an octave above the source's pitch a short
// grain takes the phase where it holds the most instead (a sawtooth's is 0.6, a piano's, a
// string's, a guitar's or an organ's sustain 0.17 to 0.3, a clarinet's or a trumpet's 0.08 to
// 0.17; a struck bar's near-sine sustain 0.006 to 0.025, its attack 0.046 at most, a kick
// sweeping down 0.02).
constexpr double kFaintMiddle = 0.05;
// A long grain whose length jumped to more than kRiseJump times the newest grain's (the period
// where it reads is a multiple of the last one's: a track that reads a sound's period now at one,
// now at two of its periods) rises no slower than the newest grain falls (see StartPitchGrain).
// Grain::fadeIn 2 to 255 holds its rise as that many 255ths of its edge: kRiseScales turns that
// into the scale of the edge's inverse (1 for 0 and 1, a rise over the whole edge).
constexpr double kRiseJump = 1.5;
constexpr auto kRiseScales = [] {
    std::array<float, 256> scales{};
    for (int k = 0; k < 256; ++k)
        scales[std::size_t(k)] = k > 1 ? 255.0f / float(k) : 1.0f;
    return scales;
}();
// The share by which a short grain at the phase the waveform gives must hold more of the source than
// one at the marks' phase before the marks follow it (about 1 dB).
constexpr double kHeldGain = 1.25;
// A grain of about a period (an octave up, at least kPullLength of it) sums each output partial
// from the source's two neighbouring partials, in a balance the window's place in the period sets:
// a trumpet's harmonics moved by 6 dB between places a tenth of a period apart, within its vibrato's
// and its loop's own waver of the place where a grain holds the most, so that marks that moved only
// on a clear and steady change kept whatever phase the attack left them, 9 dB apart by where the
// zone began. Its marks follow the place nearest them where a grain holds the most: at each check
// they move on by kPullGain of the way there, spread over the marks up to the next check and at
// most kMostPull of a period at a mark (the grains' content a little over 5 cents off for as long
// as it moves): wherever the note began, its phase settles on the same place of the waveform within
// a few checks, and a waver about it is averaged, not followed. (Shorter grains keep the search above:
// following the place at every check, a string section a twelfth up stepped its level by 0.7 dB
// more.) A short grain longer than a period (a fifth up to under the octave) follows the
// energy's middle the same way: marks that moved only on a clear and steady change kept any place
// within a tenth of a period of it that the attack left them, and a clarinet's harmonics a minor
// sixth and a tenth up lay 3 to 5 dB apart by where its zone began. Under a vibrato the middle
// itself wanders against the waveform (a trumpet's from 0.05 to 0.37 of a period past the marks,
// which the period's track keeps on its fundamental within 0.03): seeking each swing that two
// checks found alike left the marks wherever the last seek caught it, its harmonics a tenth up
// 5.7 dB apart by where the zone began. The marks seek the middle only where it lies further
// than the following closes (the middle moving on with the sound as it decays, a guitar's). (A
// spaced pair's lag there is what its channels give at that place: a harp's a tenth up 3.6
// frames under its own, where the search's marks left it 1.1 or 3 frames under by where the zone
// began.)
constexpr double kPullLength = 0.9;
constexpr double kPullGain = 0.5;
constexpr double kMostPull = 0.003;
// The normalised correlation below which the period at the last mark does not go on near the
// next (a steady tone's periods repeat above 0.95, a voice's above 0.8; a sawtooth that goes on
// a twelfth of its period off repeats at 0.54).
constexpr double kRepeatLikeness = 0.7;
// Below the source's pitch, the share of a period by which a long grain's window's middle lies
// past the middle of the period's energy (see grain::CentredStart): 0 makes one burst per output
// period with quiet crossings (the level dips, a buzz), 0.5 weighs two pulses alike and plays the
// source's pitch an octave down; from 0.35 to 0.45 both the level and the pitch hold.
constexpr double kBelowShift = 0.4;
// How alike a stereo sample's channels are at their lag (over the sound, as the analysis measured
// them) where one is the other late, at least (either sign: a channel the other negated repeats
// it as well, its sign turned).
constexpr double kLateLikeness = 0.9;
// Channels this alike are copies: the two take one gain. Less alike, each channel takes the gain
// of its own windows.
constexpr double kCopyLikeness = 0.99;
// Channels most alike less than this share of a period apart (well under it) are one sound heard
// from two places.
constexpr double kNearLag = 0.25;
// Of two channels apart, the second places the marks where its power is above the first's by
// this share (about 1 dB) at least.
constexpr double kLouderShare = 1.25;

using float_rows::Dot;

// What a short pitch_grain grain of `length` output frames from source frame `from` (read at
// `readStep`) holds of the source less its mean under the window: the sum by which the marks'
// phase search weighs its starts, at one start.
template <class Buffer>
double HeldEnergy(const Buffer& marks, double from, double length, double readStep)
{
    constexpr int kPoints = 16;
    if (!(std::fabs(from) < 1e15) || !(length >= 1.0) || !(length < 1e9))
        return 0.0;
    const float inverseEdge = float(2.0 / length);
    double x[kPoints], w[kPoints], sum = 0.0, weights = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        const double age = (double(i) + 0.5) * length / kPoints;
        const double frame = from + age * readStep;
        const int64_t whole = FloorToInt64(frame);
        x[i] = double(SourceAt(marks, whole, float(frame - double(whole)), false));
        w[i] = double(GrainWindow(float(age), float(length), 0.0f, inverseEdge));
        sum += w[i] * x[i];
        weights += w[i];
    }
    const double mean = weights > 0.0 ? sum / weights : 0.0;
    double energy = 0.0;
    for (int i = 0; i < kPoints; ++i)
        energy += w[i] * w[i] * (x[i] - mean) * (x[i] - mean);
    return energy;
}


// Where a tempo grain joins (waveform-similarity overlap-add): the source frame within `range`
// of `nominal` whose next `compared` frames best match those from `continuation`, where the
// newest grain would have gone on: the largest normalised correlation, searched on every
// stride-th frame with products of every stride-th frame, then frame by frame around the best,
// refined between frames by a parabola. The continuation's fraction carries over, so the join
// keeps the phase. `nominal` itself near the source's ends and on silence. `likeness` gets the
// normalised correlation of the join (0..1; 1 where nothing was compared).
template <class Buffer>
double BestJoin(const Buffer& buffer, double continuation, double nominal, double compared, double range,
                double& likeness)
{
    likeness = 1.0;
    if (!(continuation >= 0.0 && continuation < 1e15 && nominal >= 0.0 && nominal < 1e15))
        return nominal;
    const int32_t n = int32_t(std::clamp(compared, 16.0, double(kJoinFrames)));
    const int32_t r = int32_t(std::clamp(range, 1.0, double(kJoinRange)));
    const int64_t frames = buffer.FrameCount();
    const int64_t a = FloorToInt64(continuation);
    const double fraction = continuation - double(a);
    const int64_t b = FloorToInt64(nominal);
    if (a + n > frames)
        return nominal;
    const int64_t lo = std::max<int64_t>(-r, -b);
    const int64_t hi = std::min<int64_t>(r, frames - n - b);
    if (lo > hi)
        return nominal;
    const SpanSource<Buffer> source{buffer.DataStart(), buffer.FrameCount()};
    const int32_t ia = int32_t(a), first = int32_t(b + lo), lags = int32_t(hi - lo);

    // Coarse: every stride-th lag, with the products and energies of the frames averaged over
    // each stride (so that partials above the stride's rate do not mislead it; the energies moved
    // on lag by lag).
    const int32_t stride = std::max((n + kJoinCoarse - 1) / kJoinCoarse, (r + kJoinCoarseLags - 1) / kJoinCoarseLags);
    const int32_t m = n / stride;
    float ref[kJoinFine];
    // The coarse pass's averages (at most 2 x kJoinCoarseLags + kJoinCoarse), then the fine
    // pass's frames (at most kJoinFine and two strides).
    constexpr int32_t kNear = std::max(2 * kJoinCoarseLags + kJoinCoarse + 2, kJoinFine + 2 * kJoinFrames / kJoinCoarse + 2);
    float near[kNear];
    const float scale = 1.0f / float(stride);
    const auto average = [&](int32_t from) {
        float sum = 0.0f;
        for (int32_t k = 0; k < stride; ++k)
            sum += source.At(from + k);
        return sum * scale;
    };
    for (int32_t i = 0; i < m; ++i)
        ref[i] = average(ia + i * stride);
    const double refEnergy = Energy(ref, m);
    if (!(refEnergy > 1e-12 * double(m)))
        return nominal;
    const int32_t coarseLags = lags / stride + 1;
    const int32_t nearFrames = coarseLags + m - 1;
    if (nearFrames > kNear)
        return nominal;
    for (int32_t j = 0; j < nearFrames; ++j)
        near[j] = average(first + j * stride);
    double bb = Energy(near, m);
    int32_t bestCoarse = 0;
    double bestValue = -1e300;
    for (int32_t j = 0; j < coarseLags; ++j) {
        if (j > 0)
            bb = std::max(0.0, bb + double(near[j + m - 1]) * double(near[j + m - 1]) -
                                   double(near[j - 1]) * double(near[j - 1]));
        // The square of the normalised correlation, with its sign: the same order, no root.
        const double ab = Dot(ref, near + j, m);
        const double value = bb > 0.0 ? ab * std::fabs(ab) / bb : 0.0;
        if (value > bestValue) {
            bestValue = value;
            bestCoarse = j;
        }
    }

    // Fine: every lag within a stride of the coarse best, over the first kJoinFine frames (where
    // the grains cross), frame by frame.
    const int32_t f = std::min(n, kJoinFine);
    for (int32_t i = 0; i < f; ++i)
        ref[i] = source.At(ia + i);
    const double fineEnergy = Energy(ref, f);
    const int64_t centre = lo + int64_t(bestCoarse) * stride;
    const int64_t from = std::max(lo, centre - stride), to = std::min(hi, centre + stride);
    const int32_t count = int32_t(to - from) + 1;
    if (count - 1 + f > kNear)
        return nominal;
    float* region = near; // the coarse frames are done with
    for (int32_t i = 0; i < count - 1 + f; ++i)
        region[i] = source.At(int32_t(b + from) + i);
    double values[2 * kJoinFrames / kJoinCoarse + 3] = {};
    int32_t best = 0;
    double energy = Energy(region, f);
    for (int32_t k = 0; k < count; ++k) {
        if (k > 0)
            energy = std::max(0.0, energy + double(region[k + f - 1]) * double(region[k + f - 1]) -
                                       double(region[k - 1]) * double(region[k - 1]));
        values[k] = energy > 0.0 && fineEnergy > 0.0 ? Dot(ref, region + k, f) / std::sqrt(fineEnergy * energy) : 0.0;
        if (values[k] > values[best])
            best = k;
    }
    double shift = 0.0;
    if (best > 0 && from + best < to) {
        const double l = values[best - 1], c = values[best], h = values[best + 1];
        const double curve = l - 2.0 * c + h;
        if (curve < 0.0)
            shift = std::clamp(0.5 * (l - h) / curve, -0.5, 0.5);
    }
    likeness = std::clamp(values[best], 0.0, 1.0);
    return double(b + from + best) + fraction + shift;
}

} // namespace

PlaybackModeEngine::PlaybackModeEngine(int32_t type)
{
    typeCode = type;
    SaveState();
}

void PlaybackModeEngine::UpdateSpeed()
{
    modulatedGrainSpeed = std::min(grainSpeed * std::pow(4.0, grainSpeedMod), 8.0);
}

void PlaybackModeEngine::SetMarkChannel(const SampleBufferFloat* channel, int channels)
{
    markChannels = channel != nullptr && channels == 2 ? 2 : 1;
    marksFloat = channel;
    marks24 = nullptr;
    marks16 = nullptr;
}

void PlaybackModeEngine::SetMarkChannel(const SampleBuffer24* channel, int channels)
{
    markChannels = channel != nullptr && channels == 2 ? 2 : 1;
    marksFloat = nullptr;
    marks24 = channel;
    marks16 = nullptr;
}

void PlaybackModeEngine::SetMarkChannel(const SampleBuffer16* channel, int channels)
{
    markChannels = channel != nullptr && channels == 2 ? 2 : 1;
    marksFloat = nullptr;
    marks24 = nullptr;
    marks16 = channel;
}

const SampleBufferFloat* PlaybackModeEngine::SecondMarkChannel(const SampleBufferFloat& marks) const
{
    return markChannels == 2 && &marks == marksFloat ? marksFloat + 1 : nullptr;
}

const SampleBuffer24* PlaybackModeEngine::SecondMarkChannel(const SampleBuffer24& marks) const
{
    return markChannels == 2 && &marks == marks24 ? marks24 + 1 : nullptr;
}

const SampleBuffer16* PlaybackModeEngine::SecondMarkChannel(const SampleBuffer16& marks) const
{
    return markChannels == 2 && &marks == marks16 ? marks16 + 1 : nullptr;
}

void PlaybackModeEngine::SetGrainSource(double periodFrames, double unityStep, double endFrame)
{
    sourcePeriod = std::isfinite(periodFrames) && periodFrames >= 2.0 ? periodFrames : 0.0;
    unitStep = std::isfinite(unityStep) && unityStep > 0.0 ? unityStep : 1.0;
    sourceEnd = std::isfinite(endFrame) && endFrame >= 0.0 ? endFrame : -1.0;
}

int32_t PlaybackModeEngine::FramesAvailable(int32_t)
{
    // The loop counts while the play position comes up to its end (and once it has passed it,
    // until the restart); a voice that starts behind the loop plays to the end of the source.
    const bool toLoop = grainLoopOn != 0 && grainLoopEnd > grainLoopStart &&
                        (playPosition < grainLoopEnd || state.loopBound != 0);
    state.loopBound = toLoop ? 1 : 0;
    const double left = (toLoop ? std::min(grainLoopEnd, sourceEnd) : sourceEnd) - playPosition;
    if (sourceEnd < 0.0 && !toLoop)
        return 1; // the end is learnt from the buffer at the first read
    if (!(left > 0.0))
        return 0;
    // The inverse of the advance, computed again only when the speed moved.
    if (!(modulatedGrainSpeed == state.inverseFor)) {
        const double advance = modulatedGrainSpeed * unitStep;
        state.inverseFor = modulatedGrainSpeed;
        state.inverseAdvance = advance > 1e-9 ? 1.0 / advance : 0.0;
    }
    if (state.inverseAdvance == 0.0)
        return INT32_MAX;
    // Rounded up by at most one frame: the driver asks again before every frame.
    const double frames = left * state.inverseAdvance;
    return frames >= 2147483646.0 ? INT32_MAX : int32_t(frames) + 1;
}

bool PlaybackModeEngine::Refill(float, uint8_t& wrapped)
{
    WrapMemo memo;
    return Wrap(wrapped, memo);
}

bool PlaybackModeEngine::Wrap(uint8_t& wrapped, WrapMemo& memo)
{
    wrapped = 0;
    const double length = grainLoopEnd - grainLoopStart;
    if (state.loopBound == 0 || grainLoopOn == 0 || !(length > 0.0) || playPosition < grainLoopEnd - 1e-9)
        return false;
    // (The usual wrap, once a loop's length, divides nothing: the same loop's length.)
    const double over = playPosition - grainLoopStart;
    const double back = over >= length && over < 2.0 * length ? length : length * std::floor(over / length);
    playPosition -= back;
    // The loop's start begins a part of its own: the marks take their phase on it again (at most
    // once a period and a loop's length). A loop shorter than a period wraps under every grain and
    // begins none: the marks go back by whole periods, keeping their phase in the sound the
    // grains read past the loop's end.
    // (A loop of a few frames wraps at the same frames again and again: the period there is
    // remembered; back by less than half a period, the marks stay.)
    const double period = memo.frame == playPosition ? memo.period : SourcePeriodAt(playPosition);
    memo.frame = playPosition;
    memo.period = period;
    const double marksBack =
        length < period ? (2.0 * back < period ? 0.0 : period * std::nearbyint(back / period)) : back;
    state.mark -= marksBack;
    state.read -= marksBack;
    if (length >= period)
        state.placeOnSound = 1;
    // The driver's read position starts again: the next frame takes the last step.
    state.haveLastRead = 0;
    wrapped = 1;
    return true;
}

template <class Buffer>
void PlaybackModeEngine::StartGrain(const Buffer& marks, const Buffer& channel, double readStep)
{
    GrainState& s = state;
    const bool first = s.started == 0;
    s.started = 1;
    Grain grain;
    grain.fadeIn = first ? 0 : 1;
    double hop = 0.0;
    if (PitchGrain())
        hop = StartPitchGrain(marks, channel, readStep, first, grain);
    else if (!StartTempoGrain(marks, readStep, first, grain, hop))
        return; // the newest grain plays on
    AddGrain(grain);
    s.untilNextGrain += hop;
    if (s.untilNextGrain <= 0.0)
        s.untilNextGrain = hop;
}

template <class Buffer>
double PlaybackModeEngine::StartPitchGrain(const Buffer& marks, const Buffer& channel, double readStep, bool first,
                                           Grain& grain)
{
    GrainState& s = state;
    PitchGrainPlan plan;
    plan.first = first;
    plan.readStep = readStep;
    if (first && s.channelShift == kLagUnknown && SecondMarkChannel(marks) != nullptr)
        TakeChannelRelation();
    NextPitchMark(marks, plan);
    ShapePitchGrain(plan, grain);
    // A looping note's grain that would read past the sample's last frame (a loop that ends at it
    // or near it) reads the sound before it instead, as where the loop lies inside the sample its
    // grains read the sound that goes on past the loop: it moves back by whole periods (without a
    // period, by whole loops). Its measures read there too.
    const double over = LoopOverrun(std::max(plan.start, plan.read), (double(grain.length) + 1.0) * readStep,
                                    plan.periodFrames, marks.FrameCount());
    if (over > 0.0) {
        const double unit =
            plan.periodic && plan.periodFrames > 0.0 ? plan.periodFrames : grainLoopEnd - grainLoopStart;
        const double back = unit * std::ceil(over / unit);
        plan.start -= back;
        plan.read -= back;
    }
    // The source under the grains (a short grain's mean, the windows' power) is measured again at
    // every grain after a note's start or silence until kSettledMeasures measures in a row agree,
    // or kEagerMeasures were taken (a noise never settles), then every kPowerFrames output
    // frames; and at every grain whose period moved (a glide, whose grains change their length
    // and spacing from one to the next).
    s.sincePower += plan.hop;
    plan.measure = first || plan.periodMoved ||
                   (s.powerSettled < kSettledMeasures && s.powerEager < kEagerMeasures) ||
                   s.sincePower >= kPowerFrames;
    // (Near two periods the window's spectrum has a zero at 0 Hz wherever it starts: no mean.)
    plan.shortGrain = double(grain.length) < 1.9 * plan.sourceSpan;
    // (An octave up a grain reads one period: within a hundredth of it.)
    plan.periodOrLess = double(grain.length) < 1.01 * plan.sourceSpan;
    s.sincePlaced = std::min(s.sincePlaced + float(plan.spacing), 1e30f);
    // The marks' phase suits the grains' kind and the period it was sought in: where the pitch
    // crosses a fifth above the source (the grains change kind: a bend) or the source's period has
    // moved on by more than kPlacedPeriodMoved from it and holds there (a splice into another
    // note, a slow glide), the marks seek it again. (A fast glide, a kick's, places nothing.)
    // So do they where the periods a short grain reads have moved on by more than kPlacedSpanMoved,
    // and where a long grain's have grown by more once its length holds. At the sample's own pitch they
    // neither seek it again nor follow the waveform: the grains play the source as it is wherever
    // the marks lie, and a search there would only move the note in time against the sample.
    const Grain* last = Newest();
    const double newest = last != nullptr ? double(last->length) : 0.0;
    // A long grain much longer than the newest (the period where it reads jumped to a multiple of
    // the last one's: an analysis that reads a sound's period now at one, now at two of its
    // periods, as a bell choir's) rises over no more than what is left of the newest: rising over
    // its own half, it left the windows' sum at about half for as long where the newest had ended
    // (a dip of 6 dB in 10 ms, and of two channels apart, the later sounding its own dip a window
    // later: a balance flick). It falls over its own half, as the grain after it rises.
    if (!plan.shortGrain && grain.fadeIn == 1 && last != nullptr && double(grain.length) > kRiseJump * newest &&
        PeriodSteadyAt(plan.start)) {
        const double left = double(last->length) - double(last->age), edge = 0.5 * double(grain.length);
        if (left < edge)
            grain.fadeIn = uint8_t(std::clamp(std::lround(255.0 * std::max(left, 1.0) / edge), 2L, 255L));
    }
    const double span = double(grain.length) * plan.readStep / plan.periodFrames;
    const double placedSpan = double(s.placedSpan);
    const bool shortPlaced = plan.shortGrain && s.placedShort != 0;
    const bool lengthHolds = std::fabs(double(grain.length) - newest) <= kSpanSteady * double(grain.length);
    const double spanMoved = shortPlaced ? std::fabs(span - placedSpan) : span - placedSpan;
    const bool seeks = !first && plan.periodic && !plan.asIs && s.placedPeriod > 0.0f;
    // (The grains' kind or what they read changed: a bend or a glide.)
    const bool reshaped =
        seeks && (s.placedShort != (plan.shortGrain ? 1 : 0) ||
                  (placedSpan > 0.0 && spanMoved > kPlacedSpanMoved * placedSpan && (shortPlaced || lengthHolds)));
    if (reshaped ||
        (seeks && std::fabs(plan.periodFrames - double(s.placedPeriod)) > kPlacedPeriodMoved * double(s.placedPeriod) &&
         PeriodSteadyAt(plan.start)))
        s.placeOnSound = 1;
    if (seeks && s.placeOnSound == 0)
        FollowWaveform(marks, plan, double(grain.length));
    if (!first && plan.onPlay)
        s.placeOnSound = 0;
    const bool place = plan.periodic && (first || (s.placeOnSound != 0 && MayPlaceMarks(plan.periodFrames)));
    if (place) {
        // (Long grains where the other channel's time was found, at the spacing it was found at.)
        plan.keepsOther = !first && s.placedShort == 0 && !plan.shortGrain && s.apartLate >= 0.0f &&
                          !(std::fabs(plan.spacing - double(s.apartSpacing)) >
                            kPlacedPeriodMoved * double(s.apartSpacing));
        s.sincePlaced = 0.0f;
        s.placedPeriod = float(plan.periodFrames);
        s.placedShort = plan.shortGrain ? 1 : 0;
        s.placedBelow = plan.spacing > plan.sourceSpan ? 1 : 0;
        s.placedSpan = float(span);
        PlaceMarks(marks, plan, double(grain.length));
    }
    // Of two channels apart, the other's time keeps the angle between the channels' fundamentals
    // at the pitch the grains sounded where it was found: where a bend or a glide has moved that
    // on by more than kPlacedPeriodMoved and the marks stay (a long grain's phase holds under a
    // bend), it is found again at the marks.
    else if (seeks && Apart(s.channelShift) &&
             std::fabs(plan.spacing - double(s.apartSpacing)) > kPlacedPeriodMoved * double(s.apartSpacing))
        RetimeSecondChannel(marks, plan, double(grain.length));
    // What a grain holds of the source (its mean, its windows' power) moves with its spacing, its
    // length and the phase sought for them: measured again at every grain where the pitch moves (the
    // newest grain, started a spacing ago, is older or younger than this one's spacing by more than
    // a frame and the share the period may move) and where a bend's marks sought their phase, not up
    // to kPowerFrames later (stale, they burst by 3 to 5 dB after a new phase and where a bend at
    // once lands, and dipped a bend up from the root by 3 dB).
    if ((place && reshaped) ||
        (!first && last != nullptr && std::fabs(double(last->age) - plan.spacing) > 1.0 + kPeriodMoved * plan.spacing))
        plan.measure = true;
    MeasureUnderGrain(marks, channel, plan, place, grain);
    // The grain starts on the output frame where its countdown ran out, up to a frame after its
    // time: it starts that far into its window and its read, so that the grains lie the periods'
    // spacing apart exactly. (Rounded to whole frames, a different share of a frame at each grain,
    // the output's periods would change with the phase the marks fall at.)
    const double late = first ? 0.0 : std::clamp(-s.untilNextGrain / std::clamp(modValue, 1e-3, 64.0), 0.0, 0.999);
    grain.age = float(late);
    grain.SetRead(plan.read + late * readStep);
    // (A note's first grains too: the later channel, sounding as late as it lies behind the
    // earlier, plays its attack where it is, and the windows of the grains after them add up.)
    grain.shift = ChannelLag();
    if (first && double(grain.length) / plan.spacing > 2.0)
        AddHeldGrains(grain, plan.spacing);
    return plan.hop;
}

template <class Buffer>
void PlaybackModeEngine::NextPitchMark(const Buffer& marks, PitchGrainPlan& plan)
{
    GrainState& s = state;
    // The period of the source where the grains read, as the analysis found it there.
    double periodFrames = SourcePeriodAt(plan.first ? playPosition : s.mark);
    // The mark a whole number of those periods from the last one, nearest to the play position:
    // the marks lie on the source's own periods as the analysis measured them. The grain reads
    // where the waveform near the mark best repeats the period at the last mark; that refinement
    // moves this grain only (the next mark is counted from this one's unrefined place, so that
    // the refinements' errors never add up).
    double start = playPosition;
    double read = playPosition;
    double likeness = kNothingCompared;
    plan.periodic = true;
    const double pace = OutputPeriodFor(periodFrames) / std::clamp(modValue, 1e-3, 64.0) * plan.readStep;
    plan.asIs = samplePeriod > 0.0 && std::fabs(pace - periodFrames) <= 1e-9 * periodFrames;
    // (Up to a loop's end, which the grains read past: there the marks go on by whole periods.)
    const bool beforeLoopEnd = grainLoopOn == 0 || s.loopBound == 0 ||
                               playPosition + 3.0 * periodFrames + 4.0 < std::min(grainLoopEnd, sourceEnd);
    plan.onPlay = plan.asIs && beforeLoopEnd;
    if (!plan.first && plan.onPlay) {
        // At the sample's own pitch, unbent, each grain reads what the sampler mode plays where it
        // sounds (its first frame, a share of a frame into its window, on the play position): the
        // grains add up to the source as it is, whatever its period does between the marks (a mark
        // counted by the period at the last one drifts against the source where the period moves,
        // up to half a period in a real note).
        const double late = std::clamp(-s.untilNextGrain / std::clamp(modValue, 1e-3, 64.0), 0.0, 0.999);
        start = playPosition - late * plan.readStep;
        read = start;
        plan.periodic = !WithoutPeriodAt(start);
    } else if (!plan.first) {
        const double periods = std::nearbyint((playPosition - s.mark) / periodFrames);
        start = s.mark + periods * periodFrames;
        if (periods >= 1.0) {
            start += double(s.pull);
            s.marksSinceCheck = uint16_t(std::min(int(s.marksSinceCheck) + 1, 0xffff));
        }
        // Where the analysis found no period (a kick's tail below the lowest it looks for,
        // breath, noise), a search would move the read to a period that is not there.
        plan.periodic = !WithoutPeriodAt(start);
        read = periods >= 1.0 ? start : s.read;
        if (periods >= 1.0 && plan.periodic) {
            read = FindMark(EarlierChannel(marks), s.mark, start, periodFrames, likeness);
            // Below the source's pitch a grain reads at its mark: where the period moves from one
            // period to the next (a plucked note's attack, up to 3.5 % in 25 ms), the repeat of the
            // last mark's period lay up to the search's edge from the mark, and each such grain
            // read the waveform's phase one grain late against its spacing, which follows the
            // period where it reads (an acoustic bass an octave and a fourth down read 14 cents
            // sharp in its attack's 90 ms windows). At the mark, the phase the analysed periods
            // give it: their errors against the waveform's own are those of the spacing. (The
            // likeness still tells where the sound jumped or changed.)
            if (pace > periodFrames)
                read = start;
        }
    }
    // Without the sample's own period the marks lie whole periods of its root key's apart, which
    // its waveform may not keep: each mark is then counted from the last refined one.
    s.mark = samplePeriod > 0.0 ? start : read;
    s.read = read;
    // The next mark is counted by the period at this one: the grains are spaced by it too, so
    // that the output's periods are the source's where it glides.
    const double here = SourcePeriodAt(start);
    plan.periodMoved = std::fabs(here - periodFrames) > kPeriodMoved * periodFrames;
    // The sound jumped between the marks where the period holds (an edit, a short gap): the
    // period at the last mark, which repeated at the mark before, does not go on near this one,
    // and the marks' phase in the sound after the jump is whatever the jump gave them. They take
    // it again. (A glide's periods differ from one mark to the next: the search cannot judge them;
    // a sound that never repeats, noise, has no phase to take.) Where the waveform changes (a
    // splice into another tone), the period that stops repeating was measured across the change,
    // the analysis' period there moves with it, and a phase sought there is sought on a mix of
    // the two waveforms: once the period repeats twice in a row where it holds steady, the marks
    // take their phase again on the waveform that goes on. (Below the source's pitch, where long
    // grains read two periods or more, they do not: there a plucked note's attack changes its
    // waveform by degrees, the search's phase on the sound that goes on lay up to a tenth of a
    // period from the marks', and the step read 10 to 30 cents off an acoustic bass and a tuba
    // a fifth and a fourth down.)
    if (likeness <= 1.0) {
        const bool repeats = likeness >= kRepeatLikeness;
        if (!repeats && s.repeated != 0) {
            if (!plan.periodMoved)
                s.placeOnSound = 1;
            s.placeOnRepeat = 1;
        }
        const bool longBelow = s.placedBelow != 0 && s.placedShort == 0;
        if (repeats && s.repeated != 0 && s.placeOnRepeat != 0 && !plan.periodMoved && !longBelow &&
            PeriodSteadyAt(start)) {
            s.placeOnSound = 1;
            s.placeOnRepeat = 0;
        }
        s.repeated = repeats ? 1 : 0;
    }
    // A period that jumped from the last mark's and holds steady here (the track across a short
    // gap, where the analysis found a multiple of the period or none, back on the sound) leaves
    // the marks at whatever phase the jump gave them, which no measure of silence catches: the
    // marks take their phase on the sound again. (A glide, a kick's, moves between the track's
    // entries and places nothing.)
    if (!plan.first && !HoldsPeriod(start, periodFrames) && PeriodSteadyAt(start))
        s.placeOnSound = 1;
    plan.periodFrames = plan.periodMoved ? here : periodFrames;
    plan.start = start;
    plan.read = read;
}

void PlaybackModeEngine::ShapePitchGrain(PitchGrainPlan& plan, Grain& grain) const
{
    const double periodFrames = plan.periodFrames;
    const double readStep = plan.readStep;
    const double pitch = std::clamp(modValue, 1e-3, 64.0);
    // Without a period: spaced in the output as in the source at unity pitch, at speed 1 an
    // overlap-add copy, in pitch and time as the sample plays that part.
    const double outputPeriod = plan.periodic ? OutputPeriodFor(periodFrames) : periodFrames / unitStep * pitch;
    const double spacing = outputPeriod / pitch;
    plan.hop = outputPeriod;
    plan.spacing = spacing;
    // Two periods of the source at the read step, so that the window's spectrum samples each
    // partial alone wherever the grain starts in the cycle. More than a fifth above the source the
    // grain gets shorter (one period over the shift less one): the spectrum of a longer window
    // would have its zeros where the shifted partials fall (a sine an octave up would vanish).
    // Such a grain takes the mean of what it reads away (it would add an offset). No more than
    // kMaxGrains overlap.
    const double sourceSpan = periodFrames / std::max(readStep, 1e-3);
    plan.sourceSpan = sourceSpan;
    const double shift = sourceSpan / spacing;
    double length = shift > kShortGrainShift ? sourceSpan / (shift - 1.0) : 2.0 * sourceSpan;
    // Below the source's pitch (with no formant shift) two periods are shorter than two spacings:
    // the windows would leave a gap in every output period, a dip of the level at the new pitch (a
    // buzz). The grains grow towards two spacings, where their windows add up to a constant, as
    // far as the window's spectrum still reaches from the source's fundamental to the output's at
    // a third of its height (kReachBins of its bins): a longer grain parts the source's partials
    // and plays the source's pitch again.
    if (spacing > sourceSpan && std::fabs(readStep - unitStep) <= 1e-3 * unitStep)
        length = std::max(length, std::min(2.0 * spacing, kReachBins * sourceSpan * spacing / (spacing - sourceSpan)));
    length = std::min(length, double(kMaxGrains) * spacing);
    grain.length = float(std::clamp(length, 4.0, double(kMaxGrainFrames)));
    grain.inverseEdge = 1.0f / (grain.length * 0.5f);
}

template <class Buffer>
void PlaybackModeEngine::PlaceMarks(const Buffer& marks, PitchGrainPlan& plan, double length)
{
    GrainState& s = state;
    const double periodFrames = plan.periodFrames;
    const double readStep = plan.readStep;
    // Judged where the sound goes on past this grain (a note's first grain: where it is).
    double ahead = plan.first ? 0.0 : grain::PeriodsAhead(length, readStep, periodFrames) * periodFrames;
    // (Before the sample's end where the note loops up to it.)
    const double over = LoopOverrun(plan.start + ahead, length * readStep, periodFrames, marks.FrameCount());
    if (over > 0.0 && periodFrames > 0.0)
        ahead = std::max(0.0, ahead - periodFrames * std::ceil(over / periodFrames));
    // (A short grain's marks move only onto sound where the grain starts.)
    const Buffer& earlier = EarlierChannel(marks);
    if (plan.shortGrain && !(grain::SourceLevel(earlier, plan.start, length * readStep, 0.0, false) > 0.0))
        return;
    bool onSound = false;
    const double placed = PhaseStart(earlier, plan, length, ahead, onSound);
    if (!onSound || !HoldsPeriod(plan.start + ahead, periodFrames))
        return;
    // (At the sample's own pitch the grains read where they sound: the marks stay on the note's start.)
    if (!(plan.first && plan.asIs))
        s.mark = placed;
    s.pull = 0.0f;
    s.placeOnSound = 0;
    if (s.drifted >= kDriftMoving)
        s.drifted = 0;
    // Of two channels apart, long grains whose marks seek their phase again where their kind and
    // spacing are those the other channel's time was found at (a held note's marks after an
    // attack, a jump or a drift) leave the other reading as far after the marks as it did, and
    // sounding as late: its own phase and the angle between the channels' fundamentals, found
    // anew over a few periods of two sources, wandered from one seek to the next by up to 0.4 of
    // a period, and each jump between that channel's overlapping grains moved its level by 4 to
    // 5 dB in 10 ms (FluidR3's choir held a fourth up). A bend or a glide finds them anew.
    if (Apart(s.channelShift) && !plan.keepsOther) {
        const Buffer* other = &earlier == &marks ? SecondMarkChannel(marks) : &marks;
        float late = -1.0f;
        const int16_t read =
            other != nullptr ? SecondChannelShift(earlier, *other, plan, length, ahead, placed, late) : 0;
        s.channelShift = int16_t(s.channelShift > 0 ? kApartBand + read : -(kApartBand + read));
        s.apartLate = late;
    }
    if (plan.shortGrain || !plan.first) {
        plan.start = placed;
        plan.read = placed;
        s.read = placed;
    }
}

template <class Buffer>
void PlaybackModeEngine::FollowWaveform(const Buffer& marks, const PitchGrainPlan& plan, double length)
{
    // Every kDriftMeasures-th measure of the source, where its period holds steady: the phase the
    // marks would take here (judged as a re-seek judges it, where the sound goes on past this
    // grain) against the marks' own. An attack that changes into its sustain over many periods,
    // or marks that crept along the period's estimate, moves it on by more than kPhaseDrift at two
    // checks in a row that agree: the marks seek their phase again. (A vibrato moves the period,
    // which the marks follow; a sound that wavers about one phase is not followed. Nor is a pitch
    // at the source's own, where the grains' spacing crosses the source's period from one grain to
    // the next and a long grain's phase moves between its two kinds.)
    // A grain of about a period does not seek: its marks move on a little at each mark toward the
    // place nearest them where it holds the most (kPullLength); a short grain longer than a period
    // moves so toward the energy's middle where that is clear.
    GrainState& s = state;
    if (!(s.sincePower >= kPowerFrames) || ++s.sinceDriftCheck < kDriftMeasures)
        return;
    s.sinceDriftCheck = 0;
    const double marksSinceCheck = std::max(1.0, double(s.marksSinceCheck));
    // (How far the following moved the marks since the last check, in periods.)
    const double pulled = plan.periodFrames > 0.0 ? double(s.pull) * double(s.marksSinceCheck) / plan.periodFrames : 0.0;
    s.marksSinceCheck = 0;
    s.pull = 0.0f;
    const double periodFrames = plan.periodFrames;
    const double ahead = grain::PeriodsAhead(length, plan.readStep, periodFrames) * periodFrames;
    bool onSound = false;
    if (plan.periodMoved || (plan.spacing > plan.sourceSpan) != (s.placedBelow != 0) || !PeriodSteadyAt(plan.start) ||
        !HoldsPeriod(plan.start + ahead, periodFrames) ||
        LoopOverrun(plan.start + ahead, length * plan.readStep, periodFrames, marks.FrameCount()) > 0.0) {
        if (s.drifted != kDriftSettled)
            s.drifted = 0;
        return;
    }
    const Buffer& earlier = EarlierChannel(marks);
    // Marks that follow a place `share` of a period from them (see kPullLength).
    const auto follow = [&](double share, bool toward) {
        s.drifted = 0;
        s.drift = int8_t(std::lround(share * 127.0));
        if (toward)
            s.pull = float(std::clamp(kPullGain * share / marksSinceCheck, -kMostPull, kMostPull) * periodFrames);
    };
    // A grain of about a period follows the place nearest its marks where it holds the most.
    if (plan.periodOrLess && length >= kPullLength * plan.sourceSpan) {
        const double near =
            grain::StrongestStart(earlier, plan.start, length, periodFrames, plan.readStep, ahead, onSound, true);
        double share = std::fmod(near - plan.start, periodFrames) / periodFrames;
        share -= std::nearbyint(share);
        follow(share, onSound);
        return;
    }
    double middle = 1.0;
    const double placed = PhaseStart(earlier, plan, length, ahead, onSound, &middle);
    double share = std::fmod(placed - plan.start, periodFrames) / periodFrames;
    share -= std::nearbyint(share);
    double change = share - double(s.drift) / 127.0;
    change -= std::nearbyint(change);
    // A short grain longer than a period, above the source's pitch, on a clear middle of the
    // energy follows it (see kPullLength). Where the middle lies more than kPhaseDrift from the
    // marks at two checks in a row, at the same place of the waveform (the following's own move
    // taken into account), and further than the following closes at kMostPull a mark, the marks
    // seek it.
    if (onSound && plan.shortGrain && !plan.periodOrLess && !(plan.spacing > plan.sourceSpan) &&
        middle >= kFaintMiddle) {
        double since = change + pulled;
        since -= std::nearbyint(since);
        const bool far = std::fabs(share) > kPhaseDrift;
        const bool seek = far && s.drifted != 0 && std::fabs(since) <= 0.5 * kPhaseDrift &&
                          kPullGain * std::fabs(share) / marksSinceCheck > kMostPull;
        follow(share, !seek);
        if (seek)
            s.placeOnSound = 1;
        else if (far)
            s.drifted = 1;
        return;
    }
    // Below the source's pitch a long grain's phase is the middle of the period's energy, which
    // turns against the waveform's period wherever the partials drift in phase against the
    // fundamental: a struck bar's near-sine sustain, whose weak partials decay or beat (a third of
    // a period from its attack into its sustain), and a plucked string's, whose partials lie a
    // little sharp (a bass's middle turns by a third to a half of a period over its first second
    // and a half, clearly placed throughout). Each seek after it stepped the note's phase by a
    // tenth of a period or more, which 90 ms windows heard as 8 to 57 cents off at the same places
    // of the sample at every key: the marks do not seek it. Where the attack left them further
    // than kPhaseDrift from a clear middle (a piano's an octave down, whose third harmonic lay 5 dB
    // from the one the sustain's phase gives; a guitar's), they move on toward it a little at each
    // mark (kBelowPull), at checks in a row that find it at the same place of the waveform (the
    // marks' own move taken into account), until a check finds them within half of kPhaseDrift
    // (a tenth of a period still moved a harmonic between the source's partials by 5 dB) or they
    // have moved as far as they lay from it when they set out, and hold from then on (so do they
    // where the middle jumps while they move): a middle that goes on turning through the note is
    // not followed (a bass's, whose attack leaves its marks on it; following it read the finger
    // and fretless basses 3 to 4 cents off their median in 90 ms windows and their pitch 1 to 3
    // cents sharp, a harp's a fifth down 2 cents flat as its marks moved for 0.9 s).
    if (plan.spacing > plan.sourceSpan && !plan.shortGrain) {
        if (s.drifted == kDriftSettled)
            return;
        if (!onSound || middle < kFaintMiddle) {
            s.drifted = 0;
            s.drift = int8_t(std::lround(share * 127.0));
            return;
        }
        double since = change + pulled;
        since -= std::nearbyint(since);
        const bool moving = s.drifted == kDriftMoving;
        const bool far = std::fabs(share) > (moving ? 0.5 : 1.0) * kPhaseDrift;
        const bool steady = s.drifted != 0 && std::fabs(since) <= 0.5 * kPhaseDrift;
        // (What the marks have yet to move of the offset they set out to cover.)
        const double left = moving ? double(s.settleLeft) / 127.0 - pulled : share;
        if ((s.drifted != 0 && !far) || (moving && (!steady || left * double(s.settleLeft) <= 0.0))) {
            s.drifted = kDriftSettled;
            return;
        }
        if (far && steady) {
            const double most = kBelowPull * plan.spacing * plan.readStep;
            s.pull = float(std::clamp(kPullGain * share * periodFrames / marksSinceCheck, -most, most));
            s.settleLeft = int8_t(std::lround(std::clamp(left, -1.0, 1.0) * 127.0));
            s.drifted = kDriftMoving;
        } else
            s.drifted = 1;
        s.drift = int8_t(std::lround(share * 127.0));
        return;
    }
    bool moved = onSound && std::fabs(share) > kPhaseDrift;
    // A grain of a period or less, and a short one where the energy's middle is faint, takes its
    // phase where it holds the most of the source: the marks move only where a grain there holds
    // clearly more than one at theirs. (A sine's grains hold alike wherever they start, or at two
    // places half a period apart: the search's answer wavers, the tone does not.)
    if (moved && (plan.periodOrLess || (plan.shortGrain && middle < kFaintMiddle)) &&
        !(HeldEnergy(earlier, placed + ahead, length, plan.readStep) >
          kHeldGain * HeldEnergy(earlier, plan.start + ahead, length, plan.readStep)))
        moved = false;
    s.drifted = !moved                                                       ? uint8_t(0)
                : s.drifted != 0 && std::fabs(change) <= 0.5 * kPhaseDrift ? uint8_t(s.drifted + 1)
                                                                           : uint8_t(1);
    s.drift = int8_t(std::lround(share * 127.0));
    if (s.drifted >= kDriftChecks) {
        s.drifted = 0;
        s.placeOnSound = 1;
    }
}

template <class Buffer>
double PlaybackModeEngine::PhaseStart(const Buffer& channel, const PitchGrainPlan& plan, double length, double ahead,
                                      bool& onSound, double* middle)
{
    // Where in the period the marks lie shapes the timbre (and a grain of a period or less holds
    // as much of the source as its place in the period lets it): where a part with a period begins
    // (a note's start, the sound after silence, after a part without a period or a jump) a grain of
    // a period or less (an octave or more above the source) takes the phase where it holds the
    // most (less its mean), and moves there. A short grain longer than a period holds the whole
    // period wherever it lies: it puts its window's middle on the middle of the period's energy, a
    // place of the waveform, and moves on to it. (Where the energy is spread over the period,
    // where a grain holds the most is no place at all: a clarinet's grains held within 0.4 dB of
    // the most over half its period, and its note a tenth up took harmonics 11 dB apart by where
    // its zone began in the first period, at +11 6 dB, a trumpet's 4 to 5 dB. Where the energy's
    // middle is faint, a near-sine's or a kick's sweep's, it turns with the weak partials that
    // place it: such a grain takes where it holds the most. At the octave a grain of one period
    // that followed the middle through a chorus, a piano's or an organ's sustain stepped its level
    // by up to 1.6 dB where it moved and took a note started 0.5 s in up to 7.7 dB from the note
    // from the sample's head.) A grain of two periods
    // or more takes the phase that puts the window's middle where the fundamental rises through
    // zero (below the source's pitch, on the quietest part of the period's energy), so that the
    // timbre does not hang on where the note or its sound began; a note's first grain plays the attack where it is and gives the
    // marks after it that phase, after silence the grain moves on to it. (Remembered under a key
    // of its own, inside the channel's object: the second channel's pass asks again.)
    // A long grain's search of the first channel reads a stereo sample's second alongside (the
    // two share their turns of the period) and keeps the second's answer for its own ask.
    // (Remembered as 1 plus how clearly the energy has a middle where there is sound, else 0.)
    const Buffer* second = plan.shortGrain ? nullptr : SecondMarkChannel(channel);
    double found = 0.0, secondAt = 0.0, secondMiddle = 0.0;
    bool secondSound = false, both = false;
    const double to = ahead + length;
    const double start = Remembered(reinterpret_cast<const char*>(&channel) + 1, plan.start, to, found,
                                    [&](double& value) {
        bool sound = false;
        const bool below = plan.spacing > plan.sourceSpan;
        double at = plan.start, clearly = 1.0;
        if (plan.periodOrLess) {
            at = grain::StrongestStart(channel, plan.start, length, plan.periodFrames, plan.readStep, ahead, sound);
        } else {
            const Buffer* const channels[2] = {&channel, second};
            double answers[2] = {plan.start, plan.start};
            bool sounds[2] = {false, false};
            double middles[2] = {1.0, 1.0};
            grain::CentredStarts(channels, second != nullptr ? 2 : 1, plan.start, length, plan.periodFrames,
                                 plan.readStep, ahead, below ? kBelowShift : plan.shortGrain ? 0.0 : CrossingShift(),
                                 !plan.first || plan.shortGrain, !below && !plan.shortGrain,
                                 answers, sounds, middles);
            at = answers[0];
            sound = sounds[0];
            clearly = below || plan.shortGrain ? middles[0] : 1.0;
            if (plan.shortGrain && sound && clearly < kFaintMiddle)
                at = grain::StrongestStart(channel, plan.start, length, plan.periodFrames, plan.readStep, ahead, sound);
            both = second != nullptr;
            secondAt = answers[1];
            secondSound = sounds[1];
            secondMiddle = below ? middles[1] : 1.0;
        }
        value = sound ? 1.0 + clearly : 0.0;
        return at;
    });
    if (both)
        Remember(reinterpret_cast<const char*>(second) + 1, plan.start, to, secondAt,
                 secondSound ? 1.0 + secondMiddle : 0.0);
    onSound = found != 0.0;
    if (middle != nullptr)
        *middle = onSound ? found - 1.0 : 0.0;
    return start;
}

double PlaybackModeEngine::LoopOverrun(double from, double span, double periodFrames, int64_t frames) const
{
    if (grainLoopOn == 0 || !(grainLoopEnd > grainLoopStart) || state.loopBound == 0)
        return 0.0;
    // The interpolation's taps after the last frame read; the marks' phase, which moves a grain up
    // to a period on (and the measures' neighbours, half a period); a stereo sample's second
    // channel, up to a period later (where it reads at its own phase, as far as it reads).
    const double period = std::max(periodFrames, 0.0);
    const int16_t lag = ChannelLag();
    const double shift =
        markChannels == 2 ? std::max(std::fabs(ReadAfter(lag, lag < 0 ? 0 : 1)), 0.5 * period + 1.0) : 0.0;
    const double over = from + span + period + shift + 4.0 - double(frames);
    return over > 0.0 && over < 1e15 ? over : 0.0;
}

bool PlaybackModeEngine::MayPlaceMarks(double periodFrames) const
{
    // A search at most once a period, whether it found the phase or not: the marks of a sound
    // whose phase no search finds (a part where the period does not hold) do not search at every
    // grain. (A loop's wrap asks for it once a loop's length, a loop at least a period long.)
    return double(state.sincePlaced) * unitStep >= periodFrames;
}

void PlaybackModeEngine::TakeChannelRelation()
{
    // One sound heard from two places (channels most alike well under a period apart, as the
    // microphones of most stereo recordings hear them, or a channel that repeats the other however
    // late): the later channel reads as far after the marks as it lies behind and sounds as much
    // later, which keeps the lag at every key, start and bend; channels in step read and sound at
    // the same places through the same windows. The earlier channel places the marks (of channels
    // in step the louder), so that the sample with its channels swapped plays the output swapped.
    // Channels further apart that do not repeat each other are taken for two sources panned
    // apart, which keep the angle between their fundamentals instead (SecondChannelShift). (A
    // periodic sound cannot tell the two apart where its channels lie well under a period apart:
    // there the lag is kept. Nearer half a period, a short grain of the later channel holds too
    // little of what the earlier's does: a panned pair 0.42 of a period apart lost 14 dB of its
    // balance at +19.) Only a copy takes the other channel's gain. (Not known: in step, one gain.)
    // A channel the other negated is a copy with its sign turned: read alike, it plays negated.
    GrainState& s = state;
    s.channelShift = 0;
    s.ownGains = 0;
    s.secondPlaces = 0;
    if (relationKnown == 0)
        return;
    const double lag = double(relationLag), p = SourcePeriodFrames();
    const double alike = std::fabs(double(relationLikeness));
    s.ownGains = alike >= kCopyLikeness ? 0 : 1;
    if (alike >= kLateLikeness || !(p > 0.0) || std::fabs(lag) < kNearLag * p) {
        s.channelShift = int16_t(std::clamp(lag, -kLagFrames, kLagFrames));
        s.secondPlaces = relationLag == 0 && relationPower > 1.0f ? 1 : 0;
    } else {
        s.channelShift = double(relationPower) > kLouderShare ? int16_t(-kApartBand) : kApartBand;
    }
}

void PlaybackModeEngine::SetChannelRelation(const ChannelRelation& relation)
{
    relationKnown = relation.known != 0 && std::isfinite(relation.likeness) && std::isfinite(relation.power) ? 1 : 0;
    relationLag = relationKnown != 0 ? relation.lag : 0;
    relationLikeness = relationKnown != 0 ? relation.likeness : 0.0f;
    relationPower = relationKnown != 0 ? relation.power : 1.0f;
}

template <class Buffer>
int16_t PlaybackModeEngine::SecondChannelShift(const Buffer& placing, const Buffer& other, const PitchGrainPlan& plan,
                                               double length, double ahead, double placed, float& late)
{
    // Channels apart without a lag: the other channel takes the phase its own waveform gives
    // where the placing channel's marks took theirs (a short grain holds as much of it as the
    // placing one's holds of that one; a long grain's window lies on its own fundamental as the
    // placing one's lies on that one's, so that each channel keeps the timbre it has alone). Its
    // grains read that many whole frames after the marks, less whole periods. (At the sample's own
    // pitch both read where they sound.)
    late = -1.0f;
    state.apartSpacing = float(plan.spacing);
    const double p = plan.periodFrames;
    if (plan.asIs || !(p > 0.0))
        return 0;
    bool onSound = false;
    const double own = PhaseStart(other, plan, length, ahead, onSound);
    if (!onSound || !(std::fabs(own - placed) < 1e9))
        return 0;
    double shift = own - placed - p * std::nearbyint((own - placed) / p);
    // A note's first grain reads nothing before the zone's start.
    if (plan.first && plan.shortGrain && placed + shift < plan.start)
        shift += p;
    int16_t frames = int16_t(std::clamp(std::nearbyint(shift), -kLagFrames, kLagFrames));
    // The other sounds as late as keeps the angle between the channels' fundamentals in the
    // sample at the note's fundamental: the angle between what the two channels' grains sound
    // there, less the sample's angle, in turns of the output period.
    // (A short grain takes its mean away. Both channels' sums in one pass over the window.)
    const double from = placed + double(frames);
    const double firstMean = plan.shortGrain ? grain::GrainMean(placing, placed, length, plan.readStep) : 0.0;
    const double laterMean = plan.shortGrain ? grain::GrainMean(other, from, length, plan.readStep) : 0.0;
    std::complex<double> first, later, placingOwn, otherOwn;
    grain::GrainComponents(placing, placed, firstMean, other, from, laterMean, length, plan.readStep, plan.spacing, first,
                           later);
    grain::FundamentalComponents(other, placing, placed, p, otherOwn, placingOwn);
    const std::complex<double> angle = otherOwn * std::conj(placingOwn);
    const std::complex<double> heard = later * std::conj(first) * std::conj(angle);
    // Kept as a time at the period the grains sound here, which under a bend is not the key's (a
    // bend or a glide that moves it finds this anew: RetimeSecondChannel).
    if (std::abs(heard) > 0.0 && std::isfinite(std::abs(heard))) {
        const double turns = std::arg(heard) / (2.0 * 3.14159265358979323846);
        double share = turns - std::floor(turns);
        if (!(share < 1.0))
            share = 0.0;
        late = float(share * plan.spacing * plan.readStep);
        // Long grains keep the time they sound late by from the note's first find: a grain
        // that sounded later than the ones before it left a gap in its channel's windows (a
        // one-ear dropout of 15 to 50 dB in 10 ms where the period moved under a bend or a
        // vibrato, or the analysis's period changed under a held note). The angle found anew
        // moves where the channel reads instead: the turns of the output period that the kept
        // time misses, as turns of the source's period (a long grain carries the source's
        // fundamental to the output's), less whole periods. (A short grain's angle does not
        // follow its read so: it keeps the time found anew.)
        const float kept = state.apartLate;
        const double q = plan.spacing * plan.readStep;
        if (kept >= 0.0f && late != kept && q > 0.0 && !plan.shortGrain) {
            double moved = double(frames) - (double(late) - double(kept)) / q * p;
            moved -= p * std::nearbyint(moved / p);
            frames = int16_t(std::clamp(std::nearbyint(moved), -kLagFrames, kLagFrames));
            late = kept;
        }
    }
    return frames;
}

template <class Buffer>
void PlaybackModeEngine::RetimeSecondChannel(const Buffer& marks, const PitchGrainPlan& plan, double length)
{
    GrainState& s = state;
    const double periodFrames = plan.periodFrames;
    // (Judged where the sound goes on past this grain, as a placing judges it.)
    const double ahead = grain::PeriodsAhead(length, plan.readStep, periodFrames) * periodFrames;
    const Buffer& earlier = EarlierChannel(marks);
    const Buffer* other = &earlier == &marks ? SecondMarkChannel(marks) : &marks;
    if (other == nullptr || !HoldsPeriod(plan.start + ahead, periodFrames) ||
        LoopOverrun(plan.start + ahead, length * plan.readStep, periodFrames, marks.FrameCount()) > 0.0) {
        s.apartSpacing = float(plan.spacing);
        return;
    }
    float late = -1.0f;
    const int16_t read = SecondChannelShift(earlier, *other, plan, length, ahead, plan.start, late);
    if (late < 0.0f)
        return;
    s.channelShift = int16_t(s.channelShift > 0 ? kApartBand + read : -(kApartBand + read));
    s.apartLate = late;
}

template <class Buffer>
void PlaybackModeEngine::MeasureUnderGrain(const Buffer& marks, const Buffer& channel, const PitchGrainPlan& plan,
                                           bool triedPlacing, Grain& grain)
{
    GrainState& s = state;
    // Each channel takes its own mean away, where it reads (ReadAfter); the measure that steers
    // the grains and its gain are taken on the channel that places the marks (the earlier), less
    // its own mean, and the later one's gain on its own (but where it is a copy of the earlier).
    const int c = channelRead;
    const bool marksRead = static_cast<const void*>(&marks) == static_cast<const void*>(&channel);
    const Buffer* second = SecondMarkChannel(marks);
    const int16_t lag = ChannelLag();
    // (The first channel's pass measures the second only where that one places the marks.)
    const Buffer* const measured[2] = {&marks, second != nullptr ? (c == 1 || lag < 0 || s.secondPlaces != 0 ? second : nullptr)
                                               : marksRead ? nullptr
                                                           : &channel};
    const int markIndex = marksRead ? c : 0;
    const int earlierIndex = second != nullptr && (lag < 0 || s.secondPlaces != 0) ? 1 : markIndex;
    // Below the source's pitch, where the grains overlap less than twice, the windows of a held
    // note's grains do not add up to a constant: an offset they carried would swing with them
    // within each output period (on a quiet tone louder than the tone). Each channel's offset over
    // the grain's whole periods is taken away from its grains and added back once, unwindowed, as
    // the sampler mode plays it.
    if (!plan.shortGrain && double(grain.length) < 1.99 * plan.spacing) {
        if (plan.measure) {
            const double span = double(grain.length) * plan.readStep;
            double mean = 0.0;
            grain::SourceLevel(marks, plan.read + ReadAfter(lag, 0), span, plan.periodFrames, true, &mean);
            s.grainMean[markIndex] = float(mean);
            if (measured[1] != nullptr) {
                grain::SourceLevel(*measured[1], plan.read + ReadAfter(lag, 1), span, plan.periodFrames, true, &mean);
                s.grainMean[second != nullptr ? 1 : c] = float(mean);
            }
        }
        grain.offset[0] = s.grainMean[0];
        grain.offset[1] = s.grainMean[1];
        grain.carries = 1;
    }
    if (plan.shortGrain) {
        if (plan.measure) {
            s.grainMean[markIndex] = float(grain::GrainMean(marks, plan.read + ReadAfter(lag, 0),
                                                            double(grain.length), plan.readStep));
            if (measured[1] != nullptr)
                s.grainMean[second != nullptr ? 1 : c] = float(
                    grain::GrainMean(*measured[1], plan.read + ReadAfter(lag, 1), double(grain.length), plan.readStep));
        }
        grain.offset[0] = s.grainMean[0];
        grain.offset[1] = s.grainMean[1];
    }
    // The grains' power adds up to the source's: each grain is scaled by the root of the spacing
    // over the windows' power, counted with the neighbours' windows as far as the source is alike
    // between what they read (1 at the sample's own pitch, where the grains add up in phase to the
    // source itself); smoothed from measure to measure. Silence keeps the last measure; a note's
    // first measure on sound stands alone. A grain starts at most once an output frame (Advance):
    // where the pitch factor spaces them closer (a period of under a frame), the grains that sound
    // lie a frame apart, four of them over a grain of four frames, and the measure counts those,
    // not the dozens of neighbours the spacing would place inside the window (each a sum over the
    // window, at every grain).
    const double held = std::max(plan.spacing, 1.0);
    if (plan.measure) {
        grain::WindowQuery query;
        query.start = plan.read;
        query.length = double(grain.length);
        query.spacing = held;
        query.readStep = plan.readStep;
        query.periodFrames = plan.periodFrames;
        query.advance = modulatedGrainSpeed * unitStep;
        query.offset = plan.shortGrain ? double(s.grainMean[earlierIndex]) : 0.0;
        query.takesMean = plan.shortGrain;
        const double power = grain::WindowPower(EarlierChannel(marks), query);
        // Each channel of a stereo sample that is no copy of the other takes the gain of its own
        // windows, where it reads: two sources mixed into the channels at different levels hold
        // more or less under the same windows. (The later channel's measure, in the passes that
        // keep its grains: the second's pass, and the first's where the first is the later.)
        const int later = 1 - earlierIndex;
        if (second != nullptr && s.ownGains != 0 && later <= c) {
            query.start = plan.read + ReadAfter(lag, later);
            query.offset = plan.shortGrain ? double(s.grainMean[later]) : 0.0;
            const double own = grain::WindowPower(later == 0 ? marks : *second, query);
            if (own > 0.0)
                s.laterPower = s.powerKnown != 0 && s.laterPower > 0.0 ? 0.5 * (s.laterPower + own) : own;
        }
        s.sincePower = 0.0;
        if (power > 0.0) {
            const bool agrees = s.powerKnown != 0 && std::fabs(power - s.windowPower) <= 0.1 * s.windowPower;
            s.powerSettled = agrees ? uint8_t(std::min(s.powerSettled + 1, 255)) : 0;
            s.powerEager = uint8_t(std::min(s.powerEager + 1, 255));
            s.windowPower = s.powerKnown != 0 ? 0.5 * (s.windowPower + power) : power;
            s.powerKnown = 1;
            // (A long grain's measure on sound ends a search for the phase that found none.)
            if (!plan.shortGrain && plan.periodic && triedPlacing)
                s.placeOnSound = 0;
        } else {
            s.powerSettled = 0;
            s.powerEager = 0;
            s.placeOnSound = 1;
            if (s.powerKnown == 0)
                s.windowPower = held;
        }
    }
    grain.gain = float(std::clamp(std::sqrt(held / s.windowPower), 0.25, 4.0));
    // (The later channel's own gain, as a scale of every grain's for the channel.)
    if (second != nullptr && s.ownGains != 0 && s.laterPower > 0.0) {
        s.channelGain[earlierIndex] = 1.0f;
        s.channelGain[1 - earlierIndex] =
            float(std::clamp(std::sqrt(held / s.laterPower), 0.25, 4.0) / double(grain.gain));
    }
}

const PlaybackModeEngine::Grain* PlaybackModeEngine::Newest() const
{
    const Grain* newest = nullptr;
    for (int g = 0; g < state.count; ++g)
        if (newest == nullptr || state.grains[g].age < newest->age)
            newest = &state.grains[g];
    return newest;
}

float PlaybackModeEngine::CarriedOffset() const
{
    const Grain* newest = Newest();
    return newest != nullptr && newest->carries != 0 ? newest->offset[channelRead] : 0.0f;
}

void PlaybackModeEngine::AddHeldGrains(Grain& grain, double spacing)
{
    // A note starts with the grains a held note would have at this frame, all reading from the
    // start: their windows add up to 1 from the first frame.
    grain.fadeIn = 1;
    for (int j = kMaxGrains - 1; j >= 1; --j) {
        const double age = double(j) * spacing;
        if (age >= double(grain.length) - 1.0)
            continue;
        Grain early = grain;
        early.age = float(age);
        AddGrain(early);
    }
}

template <class Buffer>
bool PlaybackModeEngine::StartTempoGrain(const Buffer& marks, double readStep, bool first, Grain& grain, double& hop)
{
    GrainState& s = state;
    const double setting = std::clamp(double(grainFrames) * modValue, 8.0, double(kMaxGrainFrames));
    // A grain reads at least two periods of the sound (the sample's own pitch where the analysis
    // found one, else its root key's), whatever the setting: a join keeps the pitch only of a
    // period it sees whole. Whole frames, so that the grains' windows add up to 1.
    const double periodFrames = SourcePeriodFrames();
    const double length =
        std::min(std::max(setting, std::ceil(2.0 * periodFrames / std::max(readStep, 1e-3))), double(kMaxGrainFrames));
    const double share = std::clamp(double(smooth), 0.0, 1.0);
    const double edge = std::max(length * share * 0.5, std::min(length * 0.5, 32.0));
    hop = length - edge;
    // The display shows the grain length that the setting and its modulation ask for.
    modulatedGrainFrames = float(setting);
    if (!first && PlayOnNewest(hop))
        return false;
    // The frame near the play position where the waveform best goes on from where the newest
    // grain would have continued: the joins keep the phase of any sound, so the pitch is the read
    // step's. It compares where the grains cross (at least a quarter of the grain) and reaches
    // half a grain, and at least half a period of 50 Hz.
    double start = playPosition;
    if (!first) {
        const double compared = std::max(edge, 0.25 * length) * std::max(readStep, 1e-3);
        const double range = std::max(0.5 * length * std::max(readStep, 1e-3), 0.01 * outputRate * unitStep);
        double likeness = 1.0;
        start = Remembered(&marks, s.mark, playPosition, likeness, [&](double& value) {
            return BestJoin(marks, s.mark, playPosition, compared, range, value);
        });
        // Where two grains cross, their power is 3/4 of the source's from the windows' squares and
        // up to 1/4 more as far as the two are alike: the grain makes up for the loss of sound
        // that does not join in phase (noise, a hit, a voice that moves on).
        const double crossing = std::min(1.0, 2.0 * edge / length);
        grain.gain = float(1.0 / std::sqrt(1.0 - 0.25 * crossing * (1.0 - likeness)));
    }
    s.mark = start;
    grain.length = float(length);
    grain.inverseEdge = float(edge) > 0.0f ? 1.0f / float(edge) : 0.0f;
    grain.SetRead(start);
    return true;
}

bool PlaybackModeEngine::PlayOnNewest(double hop)
{
    // Where the newest grain reads at the play position (the read step is the speed, as at the
    // root key and speed 1, and no loop wrap moved the play position since), it plays on, at full
    // window, for another hop and then fades as a grain of these settings would: the source plays
    // as it is, as the sampler mode reads it.
    GrainState& s = state;
    Grain* newest = nullptr;
    for (int g = 0; g < s.count; ++g)
        if (newest == nullptr || s.grains[g].age < newest->age)
            newest = &s.grains[g];
    if (newest == nullptr ||
        !(std::fabs(double(newest->index) + double(newest->fraction) - playPosition) <= kOnPosition))
        return false;
    newest->age = 0.0f;
    // (Its own edge, which a grain keeps as its inverse.)
    const double ownEdge = newest->inverseEdge > 0.0f ? double(1.0f / newest->inverseEdge) : 0.0;
    newest->length = float(hop + ownEdge);
    newest->fadeIn = 0;
    s.untilNextGrain += hop;
    if (s.untilNextGrain <= 0.0)
        s.untilNextGrain = hop;
    return true;
}

template <class Find>
double PlaybackModeEngine::Remembered(const void* key, double from, double to, double& value, Find find)
{
    for (const FoundMark& f : found)
        if (f.channel == key && f.from == from && f.to == to) {
            value = f.value;
            return f.at;
        }
    const double at = find(value);
    Remember(key, from, to, at, value);
    return at;
}

void PlaybackModeEngine::Remember(const void* key, double from, double to, double at, double value)
{
    // The second channel's pass asks what the first's asked, in the same order: it only reads,
    // so that the first's last answers stay for the asks after the one it missed.
    if (channelRead == 0) {
        found[foundNext] = {key, from, to, at, value};
        foundNext = (foundNext + 1) % kFoundMarks;
    }
}

template <class Buffer>
double PlaybackModeEngine::FindMark(const Buffer& marks, double from, double to, double periodFrames,
                                    double& likeness)
{
    return Remembered(&marks, from, to, likeness,
                      [&](double& value) { return RepeatOf(marks, from, to, periodFrames, value); });
}

void PlaybackModeEngine::AddGrain(const Grain& grain)
{
    GrainState& s = state;
    // The active grains sit at the front; when all places are taken, the grain nearest its end
    // gives way.
    int slot = s.count;
    if (slot >= kMaxGrains) {
        slot = 0;
        float mostDone = -1.0f;
        for (int g = 0; g < kMaxGrains; ++g) {
            const float done = s.grains[g].age / s.grains[g].length;
            if (done > mostDone) {
                mostDone = done;
                slot = g;
            }
        }
    } else {
        ++s.count;
    }
    s.grains[slot] = grain;
    s.sides[slot] = GrainSide{s.apartLate, {s.channelGain[0], s.channelGain[1]}};
}

template <class Buffer>
void PlaybackModeEngine::Advance(const Buffer& marks, const Buffer& channel, double step)
{
    GrainState& s = state;
    const double readStep = step * unitStep;
    // One split of the step serves every grain: whole frames and a fraction.
    const int64_t whole = FloorToInt64(readStep);
    const float part = float(readStep - double(whole));
    for (int g = 0; g < s.count;) {
        Grain& grain = s.grains[g];
        grain.fraction += part;
        grain.index += whole;
        if (grain.fraction >= 1.0f) {
            grain.fraction -= 1.0f;
            ++grain.index;
        }
        grain.age += 1.0f;
        if (grain.age >= grain.length + TailOf(grain.shift, s.sides[g], readStep)) {
            grain = s.grains[--s.count]; // the last active grain takes the place
            s.sides[g] = s.sides[s.count];
        } else {
            ++g;
        }
    }
    // tempo_grain: the newest grain's continuation, where the next grain joins in phase.
    if (!PitchGrain())
        s.mark += readStep;
    playPosition += modulatedGrainSpeed * unitStep;
    s.untilNextGrain -= PitchGrain() ? std::clamp(modValue, 1e-3, 64.0) : 1.0;
    if (s.untilNextGrain <= 0.0)
        StartGrain(marks, channel, readStep);
}

double PlaybackModeEngine::ReadAfter(int16_t shift, int channel) const
{
    // The later channel (the second where the lag is positive, the first where it is negative)
    // reads as far after the marks as its waveform lies behind the earlier's, less whole periods
    // of the source, in whole frames: at the same place in its period. The earlier reads at the
    // marks.
    // (Channels apart without a lag: the channel that does not place the marks reads at its own
    // phase.)
    if (Apart(shift))
        return (shift > 0) == (channel == 1) ? double(std::abs(int(shift)) - kApartBand) : 0.0;
    if (shift == 0 || (shift > 0) != (channel == 1))
        return 0.0;
    const double lag = std::fabs(double(shift));
    const double p = SourcePeriodFrames();
    return p > 0.0 ? std::nearbyint(lag - p * std::floor(lag / p)) : lag;
}

double PlaybackModeEngine::LaterWithin(int16_t shift, float late) const
{
    // The later channel sounds as late as the lag less whole periods of the output at the key
    // (its time at unity step): for a periodic sound the lag the source has, whole periods
    // included, wherever the key moves the period (at the sample's own pitch, what it reads).
    // (Channels apart without a lag: the one that does not place the marks sounds as late as
    // SecondChannelShift found where the marks were placed; where it found nothing, as late as
    // it reads after the marks, less whole periods of the output.)
    const double q = OutputPeriod() * unitStep;
    if (Apart(shift)) {
        if (late >= 0.0f)
            return double(late);
        const double read = double(std::abs(int(shift)) - kApartBand);
        return q > 0.0 ? read - q * std::floor(read / q) : std::max(read, 0.0);
    }
    const double lag = std::fabs(double(shift));
    return q > 0.0 ? lag - q * std::floor(lag / q) : lag;
}

double PlaybackModeEngine::WithinOf(int16_t shift, const GrainSide& side) const
{
    return shift != 0 && (shift > 0) == (channelRead == 1) ? LaterWithin(shift, side.late) : 0.0;
}

inline float PlaybackModeEngine::DelayAt(double within, double readStep)
{
    // Whole frames as std::nearbyint rounds them, without a call (the quotient is 0 or more, or
    // not a number): below 2^52 the sum's rounding leaves the nearest whole number, and above it
    // each number is whole.
    const double x = within / std::max(readStep, 1e-3);
    const double frames = x < 0x1p52 ? (x + 0x1p52) - 0x1p52 : x;
    return float(std::min(frames, 32767.0));
}

float PlaybackModeEngine::DelayFor(int16_t shift, float late, double readStep) const
{
    return DelayAt(LaterWithin(shift, late), readStep);
}

inline PlaybackModeEngine::ChannelTime PlaybackModeEngine::TimeAt(double read, double within, double readStep)
{
    ChannelTime time;
    time.delay = DelayAt(within, readStep);
    time.lead = read - double(time.delay) * std::max(readStep, 1e-3);
    return time;
}

PlaybackModeEngine::ChannelTime PlaybackModeEngine::TimeOf(int16_t shift, const GrainSide& side,
                                                            double readStep) const
{
    // A stereo sample's later channel reads after the earlier's marks at its own phase
    // (ReadAfter) and sounds as much later as its sound lies behind the earlier's, less whole
    // periods of the output (in output frames at the read step), its reads moved back by as much:
    // the channels keep the time between them.
    if (shift == 0 || (shift > 0) != (channelRead == 1))
        return ChannelTime{};
    return TimeAt(ReadAfter(shift, channelRead), LaterWithin(shift, side.late), readStep);
}

float PlaybackModeEngine::TailOf(int16_t shift, const GrainSide& side, double readStep) const
{
    return shift == 0 ? 0.0f : DelayFor(shift, side.late, readStep);
}

void PlaybackModeEngine::MoveRead(int64_t& index, float& fraction, double lead)
{
    const double at = double(fraction) + lead;
    const int64_t whole = FloorToInt64(at);
    index += whole;
    fraction = float(at - double(whole));
    if (fraction >= 1.0f) {
        fraction = 0.0f;
        ++index;
    }
}

template <bool Cubic, class Buffer>
float PlaybackModeEngine::Mix(const Buffer& buffer) const
{
    constexpr bool cubic = Cubic;
    float sum = 0.0f;
    const Grain* newest = nullptr; // as Newest() finds it, in the same pass
    for (int g = 0; g < state.count; ++g) {
        const Grain& grain = state.grains[g];
        if (newest == nullptr || grain.age < newest->age)
            newest = &grain;
        const ChannelTime time = TimeOf(grain.shift, state.sides[g], state.lastStep * unitStep);
        const float window = GrainWindow(grain.age - time.delay, grain.length, grain.fadeIn != 0 ? 0.0f : kNoRise,
                                         grain.inverseEdge, grain.inverseEdge * kRiseScales[grain.fadeIn]) *
                             (grain.gain * state.sides[g].gain[channelRead]);
        int64_t index = grain.index;
        float fraction = grain.fraction;
        if (time.lead != 0.0)
            MoveRead(index, fraction, time.lead);
        sum += window * (SourceAt(buffer, index, fraction, cubic) - grain.offset[channelRead]);
    }
    // (CarriedOffset, without a second pass over the grains at every frame.)
    if (newest != nullptr && newest->carries != 0 && newest->offset[channelRead] != 0.0f)
        sum += newest->offset[channelRead];
    return sum;
}

template <class Buffer>
float PlaybackModeEngine::Synthesize(const Buffer& buffer, double position)
{
    GrainState& s = state;
    if (sourceEnd < 0.0)
        sourceEnd = double(buffer.FrameCount());
    // Each read but a note's first moves the grains on by one output frame, at the step the
    // driver took since the last read (after a restart of the source: the last step).
    const Buffer& marks = MarkChannel(buffer);
    double step = s.lastStep;
    if (s.started == 0) {
        StartGrain(marks, buffer, step * unitStep);
    } else {
        const double moved = position - s.lastRead;
        if (s.haveLastRead != 0 && moved >= 0.0 && moved <= kMaxReadStep)
            step = moved;
        Advance(marks, buffer, step);
    }
    s.lastRead = position;
    s.lastStep = step;
    s.haveLastRead = 1;
    float out = hiQuality != 0 ? Mix<true>(buffer) : Mix<false>(buffer);
    if (typeCode == kPitchGrainDc) {
        const float y = out - dc[0].input + kDcPole * dc[0].output;
        dc[0].input = out;
        dc[0].output = y;
        out = y;
    }
    return out;
}

float PlaybackModeEngine::ReadFrame(const SampleBufferFloat& buffer, int32_t position)
{
    return Synthesize(buffer, double(position));
}

float PlaybackModeEngine::ReadFrame(const SampleBuffer24& buffer, int32_t position)
{
    return Synthesize(buffer, double(position));
}

float PlaybackModeEngine::ReadFrame(const SampleBuffer16& buffer, int32_t position)
{
    return Synthesize(buffer, double(position));
}

float PlaybackModeEngine::ReadFrameAt(const SampleBufferFloat& buffer, double position)
{
    return Synthesize(buffer, position);
}

float PlaybackModeEngine::ReadFrameAt(const SampleBuffer24& buffer, double position)
{
    return Synthesize(buffer, position);
}

float PlaybackModeEngine::ReadFrameAt(const SampleBuffer16& buffer, double position)
{
    return Synthesize(buffer, position);
}

bool PlaybackModeEngine::WrapLoop(double& position, WrapMemo& memo)
{
    uint8_t wrapped = 0;
    // (A frame follows as FramesAvailable counts it, up to the loop's end.)
    if (!Wrap(wrapped, memo) || wrapped == 0 || !(std::min(grainLoopEnd, sourceEnd) - playPosition > 0.0))
        return false;
    // As the driver restarts its read position after a refill: at 0, tempo_grain at its fraction
    // (which the driver keeps as a float).
    position = PitchGrain() ? 0.0 : double(float(position - std::trunc(position)));
    return true;
}

bool PlaybackModeEngine::HasControls(const RunControls& controls)
{
    return controls.stepFactors != nullptr || controls.parameters != nullptr || controls.speedMods != nullptr;
}

int32_t PlaybackModeEngine::FramesToGrainEnd() const
{
    // Frame k (from 1) ends a grain whose age + k reaches its length (and the later channel's delay).
    double frames = double(kSpanFrames);
    const double readStep = state.lastStep * unitStep;
    for (int g = 0; g < state.count; ++g) {
        const Grain& grain = state.grains[g];
        const double tail = TailOf(grain.shift, state.sides[g], readStep);
        frames = std::min(frames, double(std::ceil(grain.length + tail - grain.age)) - 1.0);
    }
    return frames >= 1.0 ? int32_t(frames) : 0;
}

inline void PlaybackModeEngine::ApplyControls(const RunControls& controls, int32_t i)
{
    if (controls.parameters != nullptr)
        modValue = double(controls.parameters[i]);
    if (controls.speedMods != nullptr) {
        const double v = double(controls.speedMods[i]);
        const bool moved = std::fabs(v - grainSpeedMod) > 1e-9;
        grainSpeedMod = v;
        if (moved)
            UpdateSpeed();
    }
}

template <bool Cubic, class Buffer>
void PlaybackModeEngine::MixSpan(const Buffer& buffer, float* out, int32_t m, const double* reads, bool inStep,
                                 const double* readSteps)
{
    const SpanSource<Buffer> source{buffer.DataStart(), buffer.FrameCount()};
    std::fill_n(out, m, 0.0f);
    // A grain as the channel read hears it at a time (a later channel: delayed, its read moved).
    const auto heard = [&](int g, float delay, double lead) {
        const Grain& grain = state.grains[g];
        int64_t index = grain.index;
        float fraction = grain.fraction;
        if (lead != 0.0)
            MoveRead(index, fraction, lead);
        return SpanGrain{index,
                         double(fraction),
                         grain.age - delay,
                         grain.length,
                         grain.fadeIn != 0 ? 0.0f : kNoRise,
                         grain.inverseEdge,
                         grain.inverseEdge * kRiseScales[grain.fadeIn],
                         grain.gain * state.sides[g].gain[channelRead],
                         grain.offset[channelRead]};
    };
    // Steps that stay the same through the span are the last step at every frame.
    const int16_t lag = ChannelLag();
    if (readSteps != nullptr && (lag == 0 || (lag > 0) != (channelRead == 1) ||
                                 std::all_of(readSteps + 1, readSteps + m, [&](double r) {
                                     return r == readSteps[0];
                                 })))
        readSteps = nullptr;
    // The later channel's time at each frame's step for the shift of the last grain that asked
    // (the grains of a note mostly share one); 0: none yet.
    int16_t timesShift = 0;
    float timesLate = -1.0f;
    double timesWithin = 0.0;
    float delays[kSpanFrames]; // (not set up front: each span fills what it reads)
    double leads[kSpanFrames];
    // Grain by grain, in the order Mix adds them.
    for (int g = 0; g < state.count; ++g) {
        const Grain& grain = state.grains[g];
        // The later channel's delay and read go with each frame's own step, as Mix takes them
        // (a grain that the shift does not delay at any step reads as at the last).
        if (readSteps != nullptr && grain.shift != 0 &&
            (grain.shift != timesShift || state.sides[g].late != timesLate)) {
            timesShift = grain.shift;
            timesLate = state.sides[g].late;
            timesWithin = WithinOf(grain.shift, state.sides[g]);
            if (timesWithin > 0.0)
                for (int32_t k = 0; k < m; ++k) {
                    const ChannelTime time = TimeAt(ReadAfter(grain.shift, channelRead), timesWithin, readSteps[k]);
                    delays[k] = time.delay;
                    leads[k] = time.lead;
                }
        }
        if (readSteps != nullptr && grain.shift != 0 && timesWithin > 0.0) {
            int32_t k = 1;
#if defined(__SSE2__)
            for (; k + 3 <= m; k += 4) {
                const SpanGrain lanes[4] = {heard(g, delays[k - 1], leads[k - 1]),
                                            heard(g, delays[k], leads[k]),
                                            heard(g, delays[k + 1], leads[k + 1]),
                                            heard(g, delays[k + 2], leads[k + 2])};
                __m128 four;
                if (SpanGrain::Sample4Lanes<Cubic>(lanes, source, k, reads, four)) {
                    _mm_storeu_ps(out + k - 1, _mm_add_ps(_mm_loadu_ps(out + k - 1), four));
                    continue;
                }
                for (int j = 0; j < 4; ++j)
                    out[k - 1 + j] += lanes[j].Sample<Cubic>(source, k + j, reads);
            }
#endif
            for (; k <= m; ++k) {
                const SpanGrain span = heard(g, delays[k - 1], leads[k - 1]);
                out[k - 1] += span.Sample<Cubic>(source, k, reads);
            }
            continue;
        }
        const ChannelTime time = TimeOf(grain.shift, state.sides[g], state.lastStep * unitStep);
        const SpanGrain span = heard(g, time.delay, time.lead);
        int32_t k = 1;
#if defined(__SSE2__)
        for (; k + 3 <= m; k += 4) {
            __m128 four;
            if (inStep ? span.Sample4InStep<Cubic>(source, k, four) : span.Sample4<Cubic>(source, k, reads, four)) {
                _mm_storeu_ps(out + k - 1, _mm_add_ps(_mm_loadu_ps(out + k - 1), four));
                continue;
            }
            for (int j = 0; j < 4; ++j)
                out[k - 1 + j] += span.Sample<Cubic>(source, k + j, reads);
        }
#endif
        for (; k <= m; ++k)
            out[k - 1] += span.Sample<Cubic>(source, k, reads);
    }
    // (No grain starts within a span: the newest is the same at each of its frames.)
    if (const float carried = CarriedOffset(); carried != 0.0f)
        for (int32_t k = 0; k < m; ++k)
            out[k] += carried;
}

void PlaybackModeEngine::AdvanceSpan(int32_t m, double read)
{
    GrainState& s = state;
    for (int g = 0; g < s.count; ++g) {
        Grain& grain = s.grains[g];
        const double at = double(grain.fraction) + read;
        const int64_t whole = FloorToInt64(at);
        grain.index += whole;
        grain.fraction = float(at - double(whole));
        if (grain.fraction >= 1.0f) {
            grain.fraction = 0.0f;
            ++grain.index;
        }
        grain.age += float(m);
    }
    if (!PitchGrain())
        s.mark += read;
}

template <bool Controlled, class Buffer>
int32_t PlaybackModeEngine::Run(const Buffer& buffer, float* out, int32_t count, double& position, double step,
                                const RunControls& controls)
{
    GrainState& s = state;
    const auto stepAfter = [&](int32_t i) {
        return Controlled && controls.stepFactors != nullptr ? step * double(controls.stepFactors[i]) : step;
    };
    const bool pitchGrain = PitchGrain();
    const bool wraps = controls.wrapsLoop;
    WrapMemo memo;
    double reads[kSpanFrames];
    double readSteps[kSpanFrames];
    int32_t i = 0;
    while (i < count) {
        // (Where an endless loop wraps here, the span below runs on across its wraps.)
        const int32_t available = PlaybackModeEngine::FramesAvailable(0);
        if (available <= 0 && !(wraps && WrapLoop(position, memo)))
            break;
        // One frame the ordinary way: it starts and ends grains and learns the source's end.
        out[i] = Synthesize(buffer, position);
        ApplyControls(controls, i);
        position += stepAfter(i);
        ++i;
        // Then the frames up to the next grain start or end or the source's end, each as Synthesize
        // would take it (step from the driver's positions, play position, grain countdown,
        // controls), their grains mixed as a span.
        int32_t m = 0;
        double read = 0.0;
        bool inStep = false;
        bool stepsMove = false; // readSteps[k] holds the step of the span's frame k + 1
        if constexpr (!Controlled) {
            // A fixed step, speed and countdown: the span's length in closed form. Two frames short
            // of the count FramesAvailable gave before the frame above (it may round up by one),
            // so that the frames before the source's end are still checked one by one.
            const double frameStep = step >= 0.0 && step <= kMaxReadStep ? step : s.lastStep;
            const double readStep = frameStep * unitStep;
            const double countdownStep = pitchGrain ? std::clamp(modValue, 1e-3, 64.0) : 1.0;
            // Frame k (from 1) starts a grain when untilNextGrain - k x countdownStep reaches 0.
            const double toStart = std::ceil(s.untilNextGrain / countdownStep) - 1.0;
            m = std::min(count - i, FramesToGrainEnd());
            if (!(toStart >= 1.0) || !(readStep >= 0.0))
                m = 0; // a grain starts at the next frame, or a step from a damaged setting
            else
                m = int32_t(std::min({double(m), toStart, readStep > 0.0 ? 1e9 / readStep : 1e9}));
            // An endless loop whose end comes within the span: the play position moves on frame by
            // frame and wraps where the driver's refill would, under the grains, which read on.
            const bool crossWraps = wraps && s.loopBound != 0 && available - 3 < m;
            if (!crossWraps)
                m = std::min(m, available - 3);
            if (m <= 0)
                continue;
            if (crossWraps) {
                // (In locals: the stores could change members, as far as the compiler knows.)
                const double advance = modulatedGrainSpeed * unitStep;
                const double limit = std::min(grainLoopEnd, sourceEnd);
                double play = playPosition;
                double x = position;
                double last = s.lastRead;
                int32_t k = 0;
                for (; k < m; ++k) {
                    if (!(limit - play > 0.0)) {
                        playPosition = play;
                        if (!WrapLoop(x, memo))
                            break;
                        play = playPosition;
                    }
                    play += advance;
                    last = x;
                    x += step;
                }
                playPosition = play;
                position = x;
                s.lastRead = last;
                if (k == 0)
                    continue;
                m = k;
                s.untilNextGrain -= double(m) * countdownStep;
            }
            for (int32_t k = 0; k < m; ++k)
                reads[k] = double(k + 1) * readStep;
            inStep = readStep == 1.0;
            read = double(m) * readStep;
            if (!crossWraps) {
                playPosition += double(m) * (modulatedGrainSpeed * unitStep);
                s.untilNextGrain -= double(m) * countdownStep;
                for (int32_t k = 1; k < m; ++k)
                    position += step;
                s.lastRead = position;
                position += step;
            }
            s.lastStep = frameStep;
            s.haveLastRead = 1;
        } else {
            // Controls that change from frame to frame: frame after frame as Synthesize takes it.
            const int32_t limit = std::min(count - i, FramesToGrainEnd());
            // A stereo sample's later channel sounds a grain as much later as the read step makes
            // its shift (TimeOf): where the step moves from frame to frame, each frame keeps its
            // own. A grain ends at the first frame whose step's delay it has outlived (Advance),
            // however much a later step would delay it: the span stops before that frame, which
            // ends the grain one by one.
            stepsMove = controls.stepFactors != nullptr;
            double within[kMaxGrains];
            float ages[kMaxGrains], lengths[kMaxGrains];
            int shifted = 0;
            if (stepsMove)
                for (int g = 0; g < s.count; ++g)
                    if (s.grains[g].shift != 0) {
                        within[shifted] = LaterWithin(s.grains[g].shift, s.sides[g].late);
                        ages[shifted] = s.grains[g].age;
                        lengths[shifted] = s.grains[g].length;
                        ++shifted;
                    }
            // In locals: the stores into reads could change members, as far as the compiler knows.
            const bool loopOn = grainLoopOn != 0 && grainLoopEnd > grainLoopStart;
            const double loopEnd = grainLoopEnd;
            const double loopLimit = std::min(grainLoopEnd, sourceEnd);
            const double end = sourceEnd;
            const double unit = unitStep;
            double x = position;
            double last = s.lastRead;
            double lastStep = s.lastStep;
            double until = s.untilNextGrain;
            double play = playPosition;
            uint8_t bound = s.loopBound;
            bool restarted = false; // the last wrap's read position has not been read yet
            double countdownStep = pitchGrain ? std::clamp(modValue, 1e-3, 64.0) : 1.0;
            double advance = modulatedGrainSpeed * unit;
            while (m < limit) {
                // Available as FramesAvailable answers it before the frame; an endless loop wraps.
                const bool toLoop = loopOn && (play < loopEnd || bound != 0);
                if (!((toLoop ? loopLimit : end) - play > 0.0)) {
                    if (!(wraps && toLoop))
                        break;
                    playPosition = play;
                    s.loopBound = 1;
                    if (!WrapLoop(x, memo))
                        break;
                    play = playPosition;
                    restarted = true;
                }
                const double moved = x - last;
                const double frameStep =
                    !restarted && moved >= 0.0 && moved <= kMaxReadStep ? moved : lastStep;
                const double readStep = frameStep * unit;
                const double countdown = until - countdownStep;
                // A grain starts at this frame, or a step from a damaged setting: frame by frame.
                if (!(countdown > 0.0) || !(readStep >= 0.0) || !(read + readStep < 1e9))
                    break;
                bool ends = false;
                for (int g = 0; g < shifted; ++g)
                    ends = ends || ages[g] + float(m + 1) >= lengths[g] + DelayAt(within[g], readStep);
                if (ends)
                    break;
                bound = toLoop ? 1 : 0;
                restarted = false;
                until = countdown;
                read += readStep;
                reads[m] = read;
                readSteps[m] = readStep;
                play += advance;
                last = x;
                lastStep = frameStep;
                ApplyControls(controls, i + m);
                countdownStep = pitchGrain ? std::clamp(modValue, 1e-3, 64.0) : 1.0;
                advance = modulatedGrainSpeed * unit;
                x += stepAfter(i + m);
                ++m;
            }
            position = x;
            if (m == 0)
                continue;
            playPosition = play;
            s.untilNextGrain = until;
            s.loopBound = bound;
            s.lastRead = last;
            s.lastStep = lastStep;
            // (After a wrap the next frame takes the last step, as after the driver's refill.)
            s.haveLastRead = restarted ? 0 : 1;
        }
        float* span = out + i;
        if (hiQuality != 0)
            MixSpan<true>(buffer, span, m, reads, inStep, stepsMove ? readSteps : nullptr);
        else
            MixSpan<false>(buffer, span, m, reads, inStep, stepsMove ? readSteps : nullptr);
        AdvanceSpan(m, read);
        if (typeCode == kPitchGrainDc) {
            DcState& d = dc[0];
            for (int32_t k = 0; k < m; ++k) {
                const float y = span[k] - d.input + kDcPole * d.output;
                d.input = span[k];
                d.output = y;
                span[k] = y;
            }
        }
        i += m;
    }
    return i;
}

int32_t PlaybackModeEngine::ReadRun(const SampleBufferFloat& buffer, float* out, int32_t count, double& position,
                                    double step, const RunControls& controls)
{
    return HasControls(controls) ? Run<true>(buffer, out, count, position, step, controls)
                                 : Run<false>(buffer, out, count, position, step, controls);
}

int32_t PlaybackModeEngine::ReadRun(const SampleBuffer24& buffer, float* out, int32_t count, double& position,
                                    double step, const RunControls& controls)
{
    return HasControls(controls) ? Run<true>(buffer, out, count, position, step, controls)
                                 : Run<false>(buffer, out, count, position, step, controls);
}

int32_t PlaybackModeEngine::ReadRun(const SampleBuffer16& buffer, float* out, int32_t count, double& position,
                                    double step, const RunControls& controls)
{
    return HasControls(controls) ? Run<true>(buffer, out, count, position, step, controls)
                                 : Run<false>(buffer, out, count, position, step, controls);
}

void PlaybackModeEngine::NextChannel()
{
    std::swap(dc[0], dc[1]);
    channelRead ^= 1;
}

void PlaybackModeEngine::SetGrainLength(int32_t frames)
{
    grainFrames = frames;
}

void PlaybackModeEngine::SetPeriod(int32_t frames)
{
    period = frames < 1 ? 1 : frames;
    exactPeriod = double(period);
}

void PlaybackModeEngine::SetPeriodFrames(double frames)
{
    exactPeriod = !(frames >= 1.0) ? 1.0 : std::min(frames, 2147483647.0);
    period = int32_t(exactPeriod);
}

void PlaybackModeEngine::SetSamplePeriod(double frames)
{
    samplePeriod = std::isfinite(frames) && frames >= 2.0 ? frames : 0.0;
}

void PlaybackModeEngine::SetSourcePolarity(int polarity)
{
    sourcePolarity = int8_t(polarity > 0 ? 1 : polarity < 0 ? -1 : 0);
}

double PlaybackModeEngine::SourcePeriodFrames() const
{
    if (samplePeriod > 0.0)
        return samplePeriod;
    return sourcePeriod > 0.0 ? sourcePeriod : exactPeriod * unitStep;
}

double PlaybackModeEngine::OutputPeriod() const
{
    return OutputPeriodFor(SourcePeriodFrames());
}

double PlaybackModeEngine::OutputPeriodFor(double sourcePeriodFrames) const
{
    // The key's period for a sample at its root key's pitch; a sample off it, or a part of it
    // off it, plays the same interval from its own pitch there, as the sampler mode does.
    if (samplePeriod > 0.0 && sourcePeriod > 0.0)
        return std::max(exactPeriod * (sourcePeriodFrames / sourcePeriod), 1.0);
    return exactPeriod;
}

bool PlaybackModeEngine::TrackAround(double frame, double& a, double& b, double& t) const
{
    if (pitchTrack == nullptr || pitchTrackHop <= 0 || !(samplePeriod > 0.0) || !(frame >= 0.0) ||
        !(frame < double(pitchTrackCount) * double(pitchTrackHop)))
        return false;
    const double at = frame / double(pitchTrackHop);
    const int32_t i = int32_t(at);
    a = double(pitchTrack[i]);
    b = i + 1 < pitchTrackCount ? double(pitchTrack[i + 1]) : a;
    t = at - double(i);
    return true;
}

bool PlaybackModeEngine::HoldsPeriod(double frame, double periodFrames) const
{
    // (Where the marks take their phase, they measure it by the period; a period that the track
    // does not hold where the sound goes on, the edge of a gap, gives no phase: they wait.)
    const double there = SourcePeriodAt(frame);
    return !(std::fabs(there - periodFrames) > kPeriodJump * std::min(there, periodFrames));
}

bool PlaybackModeEngine::PeriodSteadyAt(double frame) const
{
    double a, b, t;
    return TrackAround(frame, a, b, t) && a >= 2.0 && std::fabs(b - a) <= kPeriodSteady * a;
}

bool PlaybackModeEngine::WithoutPeriodAt(double frame) const
{
    double a, b, t;
    return TrackAround(frame, a, b, t) && !(a >= 2.0) && !(b >= 2.0);
}

double PlaybackModeEngine::SourcePeriodAt(double frame) const
{
    // The track between its entries, where both have a period; the one that has it, else.
    double a, b, t;
    if (TrackAround(frame, a, b, t)) {
        if (a >= 2.0 && b >= 2.0)
            return a + (b - a) * t;
        if (a >= 2.0 || b >= 2.0)
            return a >= 2.0 ? a : b;
    }
    return SourcePeriodFrames();
}

void PlaybackModeEngine::SetPitchTrack(const float* periods, int32_t count, int32_t hop)
{
    const bool usable = periods != nullptr && count > 0 && hop > 0;
    pitchTrack = usable ? periods : nullptr;
    pitchTrackCount = usable ? count : 0;
    pitchTrackHop = usable ? hop : 0;
}

void PlaybackModeEngine::Reset()
{
    playPosition = 0.0;
    SetMarkChannel(static_cast<const SampleBufferFloat*>(nullptr));
    std::fill_n(found, kFoundMarks, FoundMark{});
    foundNext = 0;
    modValue = 1.0;
    grainLoopStart = 0.0;
    grainLoopEnd = 0.0;
    grainLoopOn = 0;
    modulatedGrainSpeed = grainSpeed;
    grainSpeedMod = 0.0;
    grainFactor = formantFactor;
    modulatedGrainFrames = float(grainFrames);
    state = GrainState{};
    state.lastStep = PitchGrain() ? double(grainFactor) : 1.0;
    dc[0] = DcState{};
    dc[1] = DcState{};
    channelRead = 0;
    SaveState();
}

void PlaybackModeEngine::CopySettingsFrom(const PlaybackObject& other)
{
    if (other.typeCode != typeCode)
        return;
    const auto& engine = static_cast<const PlaybackModeEngine&>(other);
    // A playing voice follows new settings at once: its speed keeps its modulation.
    grainSpeed = engine.grainSpeed;
    UpdateSpeed();
    // The note's own share of the formant factor (its note-time routing) stays with it.
    const float share = settingsFormant != 0.0f ? formantFactor / settingsFormant : 1.0f;
    settingsFormant = engine.settingsFormant;
    formantFactor = engine.formantFactor * share;
    grainFactor = formantFactor;
    grainFrames = engine.grainFrames;
    smooth = engine.smooth;
    hiQuality = engine.hiQuality;
    sliceSource = engine.sliceSource;
}

PlaybackObject* PlaybackModeEngine::CloneInto(void* place) const
{
    return new (place) PlaybackModeEngine(*this);
}

void PlaybackModeEngine::SaveState()
{
    saved = {playPosition, modValue, modulatedGrainSpeed, grainSpeedMod, modulatedGrainFrames, period, exactPeriod,
             state};
}

void PlaybackModeEngine::RestoreState()
{
    playPosition = saved.playPosition;
    modValue = saved.modValue;
    modulatedGrainSpeed = saved.modulatedGrainSpeed;
    grainSpeedMod = saved.grainSpeedMod;
    modulatedGrainFrames = saved.modulatedGrainFrames;
    period = saved.period;
    exactPeriod = saved.exactPeriod;
    state = saved.grain;
}

void PlaybackModeEngine::ApplySettings(float speed, float formantShift, float grainLengthMs,
                                       float sampleRate)
{
    grainSpeed = speed;
    modulatedGrainSpeed = speed;
    if (std::isfinite(sampleRate) && sampleRate > 0.0f)
        outputRate = double(sampleRate);
    formantFactor = formantShift;
    settingsFormant = formantShift;
    grainFactor = formantShift;
    const double frames = std::trunc(double(grainLengthMs) * double(sampleRate) * 0.001);
    // Settings come from files: keep the length a usable frame count.
    grainFrames = !(frames >= 1.0) ? 1 : (frames > 2147483647.0 ? INT32_MAX : int32_t(frames));
    modulatedGrainFrames = float(grainFrames);
}

void PlaybackModeEngine::ApplyShape(float smoothness, bool cubic)
{
    smooth = std::isfinite(smoothness) ? std::clamp(smoothness, 0.0f, 1.0f) : 1.0f;
    hiQuality = cubic ? 1 : 0;
}

void PlaybackModeEngine::Grain::SetRead(double frame)
{
    // Far outside any sample the grain reads silence; keep the index in range.
    const double clamped = std::isfinite(frame) ? std::clamp(frame, -1e15, 1e15) : 0.0;
    index = FloorToInt64(clamped);
    fraction = float(clamped - double(index));
    if (fraction >= 1.0f) {
        fraction = 0.0f;
        ++index;
    }
}
