// Runs on the audio thread (Prepare): no lock, no allocation, no I/O.
#include "engine/core/EngineLfoLanes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/core/VoicePool.h"
#include "modulation/core/TriangleLfo.h"
#include "modulation/lfo/TriangleLanes.h"

namespace {

// Whether a render of this block is expected to step the LFO without using its values (amount
// 0, no rate input: both as the last block left them): a guess only, since the render checks
// the record against the state it finds.
bool OnlySteps(const TriangleLfo& o)
{
    if (o.latched != 0 || o.bypass != 0 || o.intensity != 0.0f || o.rateInput != nullptr)
        return false;
    // A start without NaN gives the same NaN bits in the lanes as one at a time.
    return std::isfinite(o.fadeGain) && std::isfinite(o.fadeStep[0]) && std::isfinite(o.fadeStep[1]) &&
           std::isfinite(o.value) && std::isfinite(o.slope) && std::isfinite(o.output) &&
           std::isfinite(o.smoothing);
}

// The shared LFOs whose storing copy has been chosen this block, by address.
class ClaimedSet
{
public:
    // True the first time a prototype is offered; false after, and when the set is full.
    bool Claim(const void* prototype)
    {
        if (used == kSize / 2)
            return false;
        size_t at = (reinterpret_cast<uintptr_t>(prototype) >> 4) & (kSize - 1);
        while (places[at] != nullptr) {
            if (places[at] == prototype)
                return false;
            at = (at + 1) & (kSize - 1);
        }
        places[at] = prototype;
        ++used;
        return true;
    }

private:
    // Room for twice the prototypes whose pairs can be made.
    static constexpr size_t kSize = 4 * LfoLanePass::kPairLanes;
    static_assert((kSize & (kSize - 1)) == 0, "a power of two");
    const void* places[kSize] = {};
    size_t used = 0;
};

// Up to kTriangleLanes LFOs waiting for their steps.
struct LaneBatch
{
    TriangleLfo* owners[lfo::kTriangleLanes];
    TriangleLfo::StepState states[lfo::kTriangleLanes];
    int32_t steps[lfo::kTriangleLanes];
    float* pairs[lfo::kTriangleLanes];
    int count = 0;

    void Add(TriangleLfo& o, int32_t n, float* storedPairs)
    {
        owners[count] = &o;
        states[count] = o.CurrentStepState();
        steps[count] = n;
        pairs[count] = storedPairs;
        if (++count == lfo::kTriangleLanes)
            Flush();
    }
    // A lone LFO is left to its render: one lane costs about what its own steps cost.
    void Flush()
    {
        if (count < 2) {
            count = 0;
            return;
        }
        TriangleLfo::StepState ends[lfo::kTriangleLanes];
        std::copy(states, states + count, ends);
        lfo::StepTriangleLanes(ends, steps, pairs, count);
        for (int i = 0; i < count; ++i) {
            TriangleLfo::PreparedSteps& record = owners[i]->prepared;
            record.from = states[i];
            record.to = ends[i];
            record.pairs = pairs[i];
            record.steps = steps[i];
        }
        count = 0;
    }
};

} // namespace

LfoLanePass::LfoLanePass() : pairs(true) {}

bool LfoLanePass::Allocate()
{
    pairs.Free();
    if (pairs.Alloc(sizeof(float) * size_t(kPairLanes) * kPairStride, true) != kMemoryOk || !pairs.IsAllocated()) {
        pairs.Free();
        return false;
    }
    pairs.Lock();
    return true;
}

void LfoLanePass::Prepare(VoicePool& pool, int32_t frames)
{
    LaneBatch batch;
    ClaimedSet claimed;
    int pairLanes = 0;
    float* const room = pairs.IsAllocated() ? static_cast<float*>(pairs.GetView()) : nullptr;
    for (int32_t i = 0; i < pool.ActiveCount(); ++i) {
        Voice& voice = *pool.activeVoices[i];
        const int count = std::min<int>(voice.modulatorCount, kVoiceModulators);
        // A voice that starts after this block renders nothing of it.
        const int32_t steps = frames - std::max<int32_t>(voice.startOffset, 0);
        for (int k = 0; k < count; ++k) {
            Modulator* modulator = voice.modulators[k];
            if (modulator == nullptr || modulator->kind != Modulator::kKindLfo ||
                modulator->factoryType != TriangleLfo::kFactoryType)
                continue;
            auto& lfo = static_cast<TriangleLfo&>(*modulator);
            // No record outlives its block.
            lfo.prepared.steps = 0;
            if (!enabled || steps <= 0 || !OnlySteps(lfo))
                continue;
            // A shared LFO's first voice in render order is expected to store the block for
            // the others, which read it; a copy with a cache stores its own.
            bool stores = lfo.mode == 1;
            if (lfo.mode == 2) {
                if (!claimed.Claim(lfo.shared))
                    continue;
                stores = true;
            }
            float* area = nullptr;
            if (stores) {
                // Without the pairs' room (memory short) no storing copy is prepared; the
                // others still are.
                if (room == nullptr || pairLanes == kPairLanes)
                    continue;
                area = room + size_t(pairLanes++) * kPairStride;
            }
            batch.Add(lfo, steps, area);
        }
    }
    batch.Flush();
}
