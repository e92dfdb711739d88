// Runs on the audio thread, Allocate aside (it runs while the engine is made).
#include "modulation/core/AhdsrLanes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "os/SystemInfo.h"

namespace {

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

// The envelope's steps of one lane, one at a time, with the addend: the reference the vector
// lanes keep to.
void StepLane(Lane& lane)
{
    double a = lane.accumulator;
    for (int k = 0; k < lane.steps; ++k) {
        lane.raw[k] = float((a - 0.075) * lane.scale + lane.base);
        a = a * lane.multiplier;
        a = a + 1e-28;
    }
    lane.record->accumulatorAfter = a;
}

// Lanes four to a vector (generic vectors: two SSE2 registers each, or one AVX register in the
// functions built for AVX2). Each lane makes the value of step k as
// float((a − 0.075) × scale + base), then a = a × m (+ 1e-28): the scalar operations in the
// scalar order, with the chains of several vectors in flight. Lanes run on to the longest of
// the group (their later values land in their rows past their steps and are never read); each
// lane's accumulator is taken at its own last step.
// The helpers are always inlined into the function built for the width: no vector crosses a
// call, so the warning about the calling convention of wide vectors does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using Doubles = double __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(16)));
constexpr int kWidth = 4;
constexpr int kMaxGroup = 16;

[[gnu::always_inline]] inline Floats Step(Doubles& a, Doubles m, Doubles scale, Doubles base, bool addend)
{
    const Doubles offset = {0.075, 0.075, 0.075, 0.075};
    const Floats v = __builtin_convertvector((a - offset) * scale + base, Floats);
    a = a * m;
    if (addend) {
        const Doubles tiny = {1e-28, 1e-28, 1e-28, 1e-28};
        a = a + tiny;
    }
    return v;
}

// ends: the distinct steps of the group's lanes above 0, ascending.
template <int kVectors, bool kAddend>
[[gnu::always_inline]] inline void StepGroup(Lane* lanes, const int* ends, int endCount)
{
    Doubles a[kVectors], m[kVectors], scale[kVectors], base[kVectors];
    float* rows[kVectors * kWidth];
    for (int r = 0; r < kVectors; ++r) {
        for (int i = 0; i < kWidth; ++i) {
            const Lane& lane = lanes[r * kWidth + i];
            a[r][i] = lane.accumulator;
            m[r][i] = lane.multiplier;
            scale[r][i] = lane.scale;
            base[r][i] = lane.base;
            rows[r * kWidth + i] = lane.raw;
        }
    }
    int k = 0;
    for (int e = 0; e < endCount; ++e) {
        const int end = ends[e];
        // Four steps per lane, the vectors' steps interleaved so that independent multiplies
        // follow each other; then turned so that each lane's four values go out in one store.
        for (; k + 4 <= end; k += 4) {
            Floats v[4][kVectors];
#pragma GCC unroll 4
            for (int t = 0; t < 4; ++t) {
#pragma GCC unroll 4
                for (int r = 0; r < kVectors; ++r)
                    v[t][r] = Step(a[r], m[r], scale[r], base[r], kAddend);
            }
#pragma GCC unroll 4
            for (int r = 0; r < kVectors; ++r) {
                const Floats low01 = __builtin_shufflevector(v[0][r], v[1][r], 0, 4, 1, 5);
                const Floats low23 = __builtin_shufflevector(v[2][r], v[3][r], 0, 4, 1, 5);
                const Floats high01 = __builtin_shufflevector(v[0][r], v[1][r], 2, 6, 3, 7);
                const Floats high23 = __builtin_shufflevector(v[2][r], v[3][r], 2, 6, 3, 7);
                const Floats lane0 = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
                const Floats lane1 = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
                const Floats lane2 = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
                const Floats lane3 = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
                std::memcpy(rows[r * kWidth] + k, &lane0, sizeof(Floats));
                std::memcpy(rows[r * kWidth + 1] + k, &lane1, sizeof(Floats));
                std::memcpy(rows[r * kWidth + 2] + k, &lane2, sizeof(Floats));
                std::memcpy(rows[r * kWidth + 3] + k, &lane3, sizeof(Floats));
            }
        }
        for (; k < end; ++k) {
            for (int r = 0; r < kVectors; ++r) {
                const Floats v = Step(a[r], m[r], scale[r], base[r], kAddend);
                for (int i = 0; i < kWidth; ++i)
                    rows[r * kWidth + i][k] = v[i];
            }
        }
        for (int r = 0; r < kVectors; ++r) {
            for (int i = 0; i < kWidth; ++i) {
                Lane& lane = lanes[r * kWidth + i];
                if (lane.steps == end && lane.record != nullptr)
                    lane.record->accumulatorAfter = a[r][i];
            }
        }
    }
}

// Eight lanes in two vectors: four SSE2 chains.
void StepGroupNarrow(Lane* lanes, const int* ends, int endCount, bool addend)
{
    if (addend)
        StepGroup<2, true>(lanes, ends, endCount);
    else
        StepGroup<2, false>(lanes, ends, endCount);
}

#if defined(__x86_64__) || defined(__i386__)
#define NOTARA_LANES_AVX2 1
constexpr bool kWideBuilt = true;
// Sixteen lanes in four vectors: four AVX chains. Called only where the processor has AVX2.
[[gnu::target("avx2")]] void StepGroupWide(Lane* lanes, const int* ends, int endCount, bool addend)
{
    if (addend)
        StepGroup<4, true>(lanes, ends, endCount);
    else
        StepGroup<4, false>(lanes, ends, endCount);
}

#else
constexpr bool kWideBuilt = false;
#endif

#pragma GCC diagnostic pop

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
#if defined(NOTARA_LANES_AVX2)
    wide = os::ProcessorRunsAvx2();
#endif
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
    const int group = wide && kWideBuilt ? 16 : 8;
    for (int i = 0; i < m_pending; i += group) {
        Lane lanes[kMaxGroup];
        bool addendless = true;
        for (int j = 0; j < group; ++j) {
            if (i + j < m_pending) {
                lanes[j] = laneOf(m_order[size_t(i + j)]);
                addendless = addendless && addendFree(lanes[j]);
            } else {
                lanes[j].raw = m_spareRow;
            }
        }
        // The lanes' distinct ends, ascending (the order puts the longest first).
        int ends[kMaxGroup];
        int endCount = 0;
        for (int j = group - 1; j >= 0; --j) {
            const int steps = lanes[j].steps;
            if (steps > 0 && (endCount == 0 || steps != ends[endCount - 1]))
                ends[endCount++] = steps;
        }
#if defined(NOTARA_LANES_AVX2)
        if (group == 16)
            StepGroupWide(lanes, ends, endCount, !addendless);
        else
#endif
            StepGroupNarrow(lanes, ends, endCount, !addendless);
        if (!addendless)
            continue;
        for (Lane& lane : lanes) {
            if (lane.record != nullptr && lane.multiplier < 1.0 && !(lane.record->accumulatorAfter >= kAddendAbsorbed))
                StepLane(lane);
        }
    }
}
