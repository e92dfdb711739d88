// Runs on the audio thread: no lock, no allocation, no I/O.
#include "engine/core/EngineLfoLanes.h"

#include <algorithm>
#include <cmath>

#include "engine/core/VoicePool.h"
#include "modulation/core/TriangleLfo.h"
#include "modulation/lfo/TriangleLanes.h"

namespace {

// Whether a render of this block is expected to step the LFO without using its values: a guess
// only, since the render checks the record against the state it finds.
bool OnlySteps(const TriangleLfo& o)
{
    if (o.mode != 0 || o.latched != 0 || o.bypass != 0 || o.intensity != 0.0f)
        return false;
    if (o.rateInput != nullptr || o.intensityInput != nullptr)
        return false;
    // A start without NaN gives the same NaN bits in the lanes as one at a time.
    return std::isfinite(o.fadeGain) && std::isfinite(o.fadeStep[0]) && std::isfinite(o.fadeStep[1]) &&
           std::isfinite(o.value) && std::isfinite(o.slope) && std::isfinite(o.output) &&
           std::isfinite(o.smoothing);
}

// Up to kTriangleLanes LFOs waiting for their steps.
struct LaneBatch
{
    TriangleLfo* owners[lfo::kTriangleLanes];
    TriangleLfo::StepState states[lfo::kTriangleLanes];
    int32_t steps[lfo::kTriangleLanes];
    int count = 0;

    void Add(TriangleLfo& o, int32_t n)
    {
        owners[count] = &o;
        states[count] = o.CurrentStepState();
        steps[count] = n;
        if (++count == lfo::kTriangleLanes)
            Flush();
    }
    void Flush()
    {
        if (count == 0)
            return;
        TriangleLfo::StepState ends[lfo::kTriangleLanes];
        std::copy(states, states + count, ends);
        lfo::StepTriangleLanes(ends, steps, count);
        for (int i = 0; i < count; ++i) {
            TriangleLfo::PreparedSteps& record = owners[i]->prepared;
            record.from = states[i];
            record.to = ends[i];
            record.steps = steps[i];
        }
        count = 0;
    }
};

} // namespace

void LfoLanePass::Prepare(VoicePool& pool, int32_t frames) const
{
    LaneBatch batch;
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
            if (enabled && steps > 0 && OnlySteps(lfo))
                batch.Add(lfo, steps);
        }
    }
    batch.Flush();
}
