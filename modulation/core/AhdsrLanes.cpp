// Runs on the audio thread, Allocate aside (it runs while the engine is made).
#include "modulation/core/AhdsrLanes.h"

#include <algorithm>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kSteps = AhdsrLanes::kSteps;
constexpr double kAddendAbsorbed = AhdsrEnvelope::kAddendAbsorbed;

// One lane's inputs and where its results go.
struct Lane
{
    double accumulator = 1.0;
    double multiplier = 1.0;
    double scale = 0.0;
    double base = 0.0;
    float* raw = nullptr;
    int steps = 0;
    AhdsrLaneRecord* record = nullptr;
};

// The envelope's steps of one lane, one at a time: the reference the vector lanes keep to.
void StepLane(Lane& lane, bool addend)
{
    double a = lane.accumulator;
    for (int k = 0; k < lane.steps; ++k) {
        lane.raw[k] = float((a - 0.075) * lane.scale + lane.base);
        a = a * lane.multiplier;
        if (addend)
            a = a + 1e-28;
    }
    lane.record->accumulatorAfter = a;
}

#if defined(__SSE2__)

// Eight lanes in four registers of two doubles. Each lane makes the value of step k as
// float((a − 0.075) × scale + base), then a = a × m (+ 1e-28): the scalar operations in the
// scalar order, two lanes per instruction and four independent chains in flight. Lanes run on
// to the longest of the group (their later values land in their rows past their steps and are
// never read); each lane's accumulator is taken at its own last step.
constexpr int kGroup = 8;
constexpr int kRegisters = kGroup / 2;

template <bool kAddend>
void StepGroup(Lane* lanes)
{
    __m128d a[kRegisters], m[kRegisters], scale[kRegisters], base[kRegisters];
    float* rows[kGroup];
    for (int r = 0; r < kRegisters; ++r) {
        const Lane& x = lanes[2 * r];
        const Lane& y = lanes[2 * r + 1];
        a[r] = _mm_set_pd(y.accumulator, x.accumulator);
        m[r] = _mm_set_pd(y.multiplier, x.multiplier);
        scale[r] = _mm_set_pd(y.scale, x.scale);
        base[r] = _mm_set_pd(y.base, x.base);
        rows[2 * r] = x.raw;
        rows[2 * r + 1] = y.raw;
    }
    const __m128d offset = _mm_set1_pd(0.075);
    const __m128d addend = _mm_set1_pd(1e-28);
    auto step = [&](int r) {
        const __m128 v = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(a[r], offset), scale[r]), base[r]));
        a[r] = _mm_mul_pd(a[r], m[r]);
        if constexpr (kAddend)
            a[r] = _mm_add_pd(a[r], addend);
        return v;
    };

    // The ends of the lanes, shortest first.
    int ends[kGroup];
    for (int j = 0; j < kGroup; ++j)
        ends[j] = lanes[j].steps;
    std::sort(ends, ends + kGroup);
    int k = 0;
    for (int e = 0; e < kGroup; ++e) {
        const int end = ends[e];
        if (end == 0 || (e > 0 && end == ends[e - 1]))
            continue;
        // Four steps per lane, turned so that each lane's four values go out in one store.
        for (; k + 4 <= end; k += 4) {
            for (int r = 0; r < kRegisters; ++r) {
                const __m128 v0 = step(r);
                const __m128 v1 = step(r);
                const __m128 v2 = step(r);
                const __m128 v3 = step(r);
                const __m128 low = _mm_unpacklo_ps(v0, v1);
                const __m128 high = _mm_unpacklo_ps(v2, v3);
                _mm_storeu_ps(rows[2 * r] + k, _mm_movelh_ps(low, high));
                _mm_storeu_ps(rows[2 * r + 1] + k, _mm_movehl_ps(high, low));
            }
        }
        for (; k < end; ++k) {
            for (int r = 0; r < kRegisters; ++r) {
                const __m128 v = step(r);
                rows[2 * r][k] = _mm_cvtss_f32(v);
                rows[2 * r + 1][k] = _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
            }
        }
        alignas(16) double reached[kGroup];
        for (int r = 0; r < kRegisters; ++r)
            _mm_store_pd(reached + 2 * r, a[r]);
        for (int j = 0; j < kGroup; ++j) {
            if (lanes[j].steps == end && lanes[j].record != nullptr)
                lanes[j].record->accumulatorAfter = reached[j];
        }
    }
}

#endif

} // namespace

bool AhdsrLanes::Allocate(int capacity)
{
    m_capacity = 0;
    m_pending = 0;
    m_records.reset();
    m_order.reset();
    if (capacity <= 0)
        return false;
    // One row per record and a spare row for the unused lanes of the last group.
    if (m_rows.Alloc((size_t(capacity) + 1) * kSteps * sizeof(float), true) != kMemoryOk || !m_rows.IsAllocated())
        return false;
    m_records.reset(new (std::nothrow) AhdsrLaneRecord[size_t(capacity)]);
    m_order.reset(new (std::nothrow) int32_t[size_t(capacity)]);
    if (m_records == nullptr || m_order == nullptr) {
        m_records.reset();
        m_order.reset();
        m_rows.Free();
        return false;
    }
    auto* rows = static_cast<float*>(m_rows.GetView());
    for (int i = 0; i < capacity; ++i)
        m_records[size_t(i)].raw = rows + size_t(i) * kSteps;
    m_spareRow = rows + size_t(capacity) * kSteps;
    m_capacity = capacity;
    return true;
}

void AhdsrLanes::BeginBlock()
{
    ++m_serial;
    m_pending = 0;
}

bool AhdsrLanes::Add(AhdsrEnvelope& envelope, int count)
{
    if (!enabled || m_pending >= m_capacity || count <= 0 || count > kSteps)
        return false;
    const int s = envelope.stage;
    if (s < 0 || s >= AhdsrEnvelope::kStages)
        return false;
    const uint32_t increment = envelope.stageIncrement[s];
    const uint32_t counter = envelope.stageCounter;
    // The states that the envelope steps one at a time (see StepRun), and a level stage, whose
    // steps cost nothing.
    if (counter >= AhdsrEnvelope::kStageEnd || increment > AhdsrEnvelope::kStageEnd ||
        (s == AhdsrEnvelope::kDone && increment != 0))
        return false;
    const double a = envelope.accumulator[s];
    const double m = envelope.stepMultiplier[s];
    if (a >= kAddendAbsorbed && m == 1.0)
        return false;
    int steps = count;
    bool ends = false;
    if (increment != 0) {
        const uint32_t left = (AhdsrEnvelope::kStageEnd - counter + increment - 1) / increment;
        if (left <= uint32_t(count)) {
            steps = int(left);
            ends = true;
        }
    }
    AhdsrLaneRecord& r = m_records[size_t(m_pending)];
    r.owner = &envelope;
    r.clock = &m_serial;
    r.serial = m_serial;
    r.count = count;
    r.steps = steps;
    r.endsStage = ends ? 1 : 0;
    r.stage = s;
    r.counter = counter;
    r.increment = increment;
    r.scale = envelope.stageScale[s];
    r.base = envelope.stageBase[s];
    r.multiplier = m;
    r.accumulator = a;
    r.accumulatorAfter = a;
    envelope.prepared.record = &r;
    m_order[size_t(m_pending)] = int32_t(m_pending);
    ++m_pending;
    return true;
}

void AhdsrLanes::Run()
{
    if (m_pending == 0)
        return;
    // Longest first, so that a group's lanes run about as long as each other.
    std::sort(m_order.get(), m_order.get() + m_pending, [&](int32_t x, int32_t y) {
        return m_records[size_t(x)].steps > m_records[size_t(y)].steps;
    });
    auto laneOf = [&](int32_t index) {
        AhdsrLaneRecord& r = m_records[size_t(index)];
        Lane lane;
        lane.accumulator = r.accumulator;
        lane.multiplier = r.multiplier;
        lane.scale = double(r.scale);
        lane.base = double(r.base);
        lane.raw = r.raw;
        lane.steps = r.steps;
        lane.record = &r;
        return lane;
    };
    // A run may leave the addend out when every product stays where it is absorbed: a start at
    // or above that size, and for a falling run the last product too (the products move one
    // way); a lane whose run falls below is made again with the addend.
    auto addendFree = [](const Lane& lane) { return lane.accumulator >= kAddendAbsorbed && lane.multiplier > 0.0; };
    int i = 0;
#if defined(__SSE2__)
    for (; i < m_pending; i += kGroup) {
        Lane lanes[kGroup];
        bool addendless = true;
        for (int j = 0; j < kGroup; ++j) {
            if (i + j < m_pending) {
                lanes[j] = laneOf(m_order[size_t(i + j)]);
                addendless = addendless && addendFree(lanes[j]);
            } else {
                lanes[j].raw = m_spareRow;
            }
        }
        if (!addendless) {
            StepGroup<true>(lanes);
            continue;
        }
        StepGroup<false>(lanes);
        for (Lane& lane : lanes) {
            if (lane.record != nullptr && lane.multiplier < 1.0 && !(lane.record->accumulatorAfter >= kAddendAbsorbed))
                StepLane(lane, true);
        }
    }
#endif
    for (; i < m_pending; ++i) {
        Lane lane = laneOf(m_order[size_t(i)]);
        StepLane(lane, true);
    }
}
