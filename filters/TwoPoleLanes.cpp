// Runs on the audio thread: no lock, no allocation, no I/O.
#include "filters/TwoPoleLanes.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "os/SystemInfo.h"

namespace {

// Lane values of one group: the coefficients of each lane's present span (A1, A2, B1, B2, A0
// rows) and the outputs' history rows.
struct LaneRows
{
    alignas(32) float coefficient[5][kTwoPoleLanes];
    alignas(32) float y1[kTwoPoleLanes];
    alignas(32) float y2[kTwoPoleLanes];
};

void SetCoefficients(LaneRows& rows, int lane, const BiquadCoefficients& c)
{
    rows.coefficient[0][lane] = c.A1;
    rows.coefficient[1][lane] = c.A2;
    rows.coefficient[2][lane] = c.B1;
    rows.coefficient[3][lane] = c.B2;
    rows.coefficient[4][lane] = c.A0;
}

// Row f of the interleaved inputs (rows -2 and -1 hold the inputs before the run) and of the
// outputs.
inline float* InputRow(float* work, int32_t f)
{
    return work + std::ptrdiff_t(f + 2) * kTwoPoleLanes;
}
inline float* OutputRow(float* work, int32_t f)
{
    return work + std::ptrdiff_t(kTwoPoleLaneFrames + 2 + f) * kTwoPoleLanes;
}

// Eight lanes in one register where the processor has them, unless a test asked for four.
std::atomic<bool> g_narrowLanes{false};

bool WideLanes()
{
#if defined(__SSE2__)
    return os::ProcessorRunsAvx() && !g_narrowLanes.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// A vector of floats (four lanes or eight), loaded and stored without alignment. The helpers
// are always inlined, into a function built for the width: no vector crosses a call, so the
// warning about the calling convention of wide vectors does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Lanes4 __attribute__((vector_size(16)));
typedef float Lanes8 __attribute__((vector_size(32)));

template <class V>
inline __attribute__((always_inline)) V LoadLanes(const float* p)
{
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
inline __attribute__((always_inline)) void StoreLanes(float* p, V v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

// Frames begin .. end - 1, packs of V's lanes; the sum in Run's order, the addend always (Run
// leaves it out only where it changes nothing). The inputs x1 and x2 are read back from their
// rows; only the outputs' recursion stays in registers. Each lane's operations are those of the
// scalar recursion (no contraction: the project compiles without it).
template <class V, int Packs>
inline __attribute__((always_inline)) void RunPacks(float* work, int32_t begin, int32_t end, LaneRows& rows)
{
    constexpr int kWidth = int(sizeof(V) / sizeof(float));
    V a1[Packs], a2[Packs], b1[Packs], b2[Packs], a0[Packs];
    V y1[Packs], y2[Packs];
    for (int p = 0; p < Packs; ++p) {
        a1[p] = LoadLanes<V>(rows.coefficient[0] + kWidth * p);
        a2[p] = LoadLanes<V>(rows.coefficient[1] + kWidth * p);
        b1[p] = LoadLanes<V>(rows.coefficient[2] + kWidth * p);
        b2[p] = LoadLanes<V>(rows.coefficient[3] + kWidth * p);
        a0[p] = LoadLanes<V>(rows.coefficient[4] + kWidth * p);
        y1[p] = LoadLanes<V>(rows.y1 + kWidth * p);
        y2[p] = LoadLanes<V>(rows.y2 + kWidth * p);
    }
    const V addend = V{} + 1e-28f;
    for (int32_t f = begin; f < end; ++f) {
        const float* in = InputRow(work, f);
        float* out = OutputRow(work, f);
        for (int p = 0; p < Packs; ++p) {
            const V x = LoadLanes<V>(in + kWidth * p);
            const V x1 = LoadLanes<V>(in - kTwoPoleLanes + kWidth * p);
            const V x2 = LoadLanes<V>(in - 2 * kTwoPoleLanes + kWidth * p);
            V y = a1[p] * x1;
            y = y + a2[p] * x2;
            y = y + b1[p] * y1[p];
            y = y + b2[p] * y2[p];
            y = y + a0[p] * x;
            y = y + addend;
            y2[p] = y1[p];
            y1[p] = y;
            StoreLanes<V>(out + kWidth * p, y);
        }
    }
    for (int p = 0; p < Packs; ++p) {
        StoreLanes<V>(rows.y1 + kWidth * p, y1[p]);
        StoreLanes<V>(rows.y2 + kWidth * p, y2[p]);
    }
}

#pragma GCC diagnostic pop

template <int Packs>
void RunFrames(float* work, int32_t begin, int32_t end, LaneRows& rows)
{
    RunPacks<Lanes4, Packs>(work, begin, end, rows);
}

#if defined(__SSE2__)

// Packs of eight lanes, where the processor has them.
template <int Packs>
__attribute__((target("avx"))) void RunFramesWide(float* work, int32_t begin, int32_t end, LaneRows& rows)
{
    RunPacks<Lanes8, Packs>(work, begin, end, rows);
}

// Four channels' frames begin .. end - 1 (a multiple of four apart) into the rows at lane
// `first`, and back.
void Interleave(const float* const* samples, int32_t begin, int32_t end, float* work, int first)
{
    for (int32_t f = begin; f < end; f += 4) {
        __m128 r0 = _mm_loadu_ps(samples[0] + f);
        __m128 r1 = _mm_loadu_ps(samples[1] + f);
        __m128 r2 = _mm_loadu_ps(samples[2] + f);
        __m128 r3 = _mm_loadu_ps(samples[3] + f);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(InputRow(work, f) + first, r0);
        _mm_store_ps(InputRow(work, f + 1) + first, r1);
        _mm_store_ps(InputRow(work, f + 2) + first, r2);
        _mm_store_ps(InputRow(work, f + 3) + first, r3);
    }
}

void Deinterleave(float* const* samples, int32_t begin, int32_t end, float* work, int first)
{
    for (int32_t f = begin; f < end; f += 4) {
        __m128 r0 = _mm_load_ps(OutputRow(work, f) + first);
        __m128 r1 = _mm_load_ps(OutputRow(work, f + 1) + first);
        __m128 r2 = _mm_load_ps(OutputRow(work, f + 2) + first);
        __m128 r3 = _mm_load_ps(OutputRow(work, f + 3) + first);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(samples[0] + f, r0);
        _mm_storeu_ps(samples[1] + f, r1);
        _mm_storeu_ps(samples[2] + f, r2);
        _mm_storeu_ps(samples[3] + f, r3);
    }
}

#else

void Interleave(const float* const* samples, int32_t begin, int32_t end, float* work, int first)
{
    for (int32_t f = begin; f < end; ++f)
        for (int c = 0; c < 4; ++c)
            InputRow(work, f)[first + c] = samples[c][f];
}

void Deinterleave(float* const* samples, int32_t begin, int32_t end, float* work, int first)
{
    for (int32_t f = begin; f < end; ++f)
        for (int c = 0; c < 4; ++c)
            samples[c][f] = OutputRow(work, f)[first + c];
}

#endif

void RunFramesOfPacks(int packs, float* work, int32_t begin, int32_t end, LaneRows& rows)
{
#if defined(__SSE2__)
    if (WideLanes()) {
        if (packs <= 2)
            RunFramesWide<1>(work, begin, end, rows);
        else
            RunFramesWide<2>(work, begin, end, rows);
        return;
    }
#endif
    switch (packs) {
    case 1: RunFrames<1>(work, begin, end, rows); break;
    case 2: RunFrames<2>(work, begin, end, rows); break;
    case 3: RunFrames<3>(work, begin, end, rows); break;
    default: RunFrames<4>(work, begin, end, rows); break;
    }
}

alignas(16) const float kZeros[kTwoPoleLaneFrames] = {};

inline int32_t FramesOf(const TwoPoleLaneChannel& channel)
{
    return std::clamp<int32_t>(channel.frames, 0, kTwoPoleLaneFrames);
}

// One group of at most kTwoPoleLanes channels.
void RunGroup(const TwoPoleLaneChannel* channels, int32_t count, float* work)
{
    static_assert(kTwoPoleLanes == 16, "four packs of four lanes");
    const int packs = (count + 3) / 4;
    int32_t frames = 0;
    for (int c = 0; c < count; ++c)
        frames = std::max(frames, FramesOf(channels[c]));
    if (frames == 0)
        return;

    // Interleave, four channels at a time up to the shortest one's end; past a channel's end
    // (and in unused lanes) the lane runs on zeros, and its outputs there are dropped.
    LaneRows rows{};
    // The lanes that run: whole packs of eight where the processor has them.
    const int runPacks = WideLanes() ? 2 * ((packs + 1) / 2) : packs;
    for (int p = 0; p < runPacks; ++p) {
        // Unused lanes read zeros.
        int32_t shortest = kTwoPoleLaneFrames;
        const float* samples[4];
        for (int j = 0; j < 4; ++j) {
            const int c = 4 * p + j;
            samples[j] = c < count ? channels[c].samples : kZeros;
            shortest = std::min(shortest, c < count ? FramesOf(channels[c]) : frames);
        }
        const int32_t together = shortest - shortest % 4;
        if (together > 0)
            Interleave(samples, 0, together, work, 4 * p);
        for (int32_t f = together; f < frames; ++f)
            std::fill_n(InputRow(work, f) + 4 * p, 4, 0.0f);
        for (int j = 0; j < 4; ++j) {
            const int c = 4 * p + j;
            const int32_t n = c < count ? FramesOf(channels[c]) : 0;
            for (int32_t f = together; f < n; ++f)
                InputRow(work, f)[c] = samples[j][f];
            const float* h = c < count ? channels[c].history : nullptr;
            InputRow(work, -1)[c] = h != nullptr ? h[0] : 0.0f;
            InputRow(work, -2)[c] = h != nullptr ? h[1] : 0.0f;
            rows.y1[c] = h != nullptr ? h[2] : 0.0f;
            rows.y2[c] = h != nullptr ? h[3] : 0.0f;
            if (c < count && channels[c].spanCount > 0)
                SetCoefficients(rows, c, channels[c].spanCoefficients[0]);
        }
    }

    // Runs between the frames where some lane's coefficients change.
    int32_t spanAt[kTwoPoleLanes] = {};
    int32_t at = 0;
    while (at < frames) {
        int32_t end = frames;
        for (int c = 0; c < count; ++c) {
            const TwoPoleLaneChannel& channel = channels[c];
            if (spanAt[c] + 1 < channel.spanCount)
                end = std::min(end, channel.spanStarts[spanAt[c] + 1]);
        }
        end = std::max(end, at + 1);
        RunFramesOfPacks(packs, work, at, end, rows);
        at = end;
        for (int c = 0; c < count; ++c) {
            const TwoPoleLaneChannel& channel = channels[c];
            bool moved = false;
            while (spanAt[c] + 1 < channel.spanCount && channel.spanStarts[spanAt[c] + 1] <= at) {
                ++spanAt[c];
                moved = true;
            }
            if (moved)
                SetCoefficients(rows, c, channel.spanCoefficients[spanAt[c]]);
        }
    }

    // Each channel's history at its own end (x from the input rows, y from the output rows),
    // then its outputs.
    for (int c = 0; c < count; ++c) {
        const int32_t n = FramesOf(channels[c]);
        if (n == 0)
            continue;
        float* h = channels[c].history;
        const float y1Before = h[2];
        h[0] = InputRow(work, n - 1)[c];
        h[1] = InputRow(work, n - 2)[c]; // row -1 for a run of one frame: the input before it
        h[3] = n >= 2 ? OutputRow(work, n - 2)[c] : y1Before;
        h[2] = OutputRow(work, n - 1)[c];
    }
    float dropped[kTwoPoleLaneFrames];
    for (int p = 0; p < packs; ++p) {
        // Unused lanes' outputs go nowhere.
        int32_t shortest = kTwoPoleLaneFrames;
        float* samples[4];
        for (int j = 0; j < 4; ++j) {
            const int c = 4 * p + j;
            samples[j] = c < count ? channels[c].samples : dropped;
            shortest = std::min(shortest, c < count ? FramesOf(channels[c]) : frames);
        }
        const int32_t together = shortest - shortest % 4;
        if (together > 0)
            Deinterleave(samples, 0, together, work, 4 * p);
        for (int j = 0; j < 4; ++j) {
            const int c = 4 * p + j;
            const int32_t n = c < count ? FramesOf(channels[c]) : 0;
            for (int32_t f = together; f < n; ++f)
                samples[j][f] = OutputRow(work, f)[c];
        }
    }
}

} // namespace

void RunTwoPoleLanes(const TwoPoleLaneChannel* channels, int32_t count, float* work)
{
    if (channels == nullptr || work == nullptr)
        return;
    for (int32_t first = 0; first < count; first += kTwoPoleLanes)
        RunGroup(channels + first, std::min<int32_t>(count - first, kTwoPoleLanes), work);
}

bool UseNarrowTwoPoleLanes(bool narrow)
{
    g_narrowLanes.store(narrow, std::memory_order_relaxed);
    return !WideLanes();
}
