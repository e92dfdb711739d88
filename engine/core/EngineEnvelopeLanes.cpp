// Runs on the audio thread: the envelope steps of the block made ahead across voices.
#include "engine/core/EngineEnvelopeLanes.h"

#include <algorithm>

#include "engine/core/VoicePool.h"
#include "modulation/core/AhdsrLanes.h"

namespace {

// Volume (1), pan (2) and pitch (3): the destinations whose renders step an envelope sample by
// sample whatever its own step (the others render it at the control step).
bool TargetsPerSample(const ModulationTargetList& targets)
{
    const int n = std::clamp<int>(targets.count, 0, ModulationTargetList::kMaxTargets);
    for (int t = 0; t < n; ++t) {
        const int32_t destination = targets.entries[t].destination;
        if (destination >= 1 && destination <= 3)
            return true;
    }
    return false;
}

} // namespace

void PrepareEnvelopeLanes(AhdsrLanes& lanes, VoicePool& pool, int32_t frames)
{
    lanes.BeginBlock();
    if (!lanes.enabled)
        return;
    for (int32_t i = 0; i < pool.ActiveCount(); ++i) {
        Voice& voice = *pool.activeVoices[i];
        // The frames the voice renders in this block: from its start on.
        const int32_t count = frames - std::max<int32_t>(voice.startOffset, 0);
        if (count <= 0 || voice.releaseState == 2)
            continue;
        const int n = std::min<int>(voice.modulatorCount, kVoiceModulators);
        for (int k = 0; k < n; ++k) {
            Modulator* modulator = voice.modulators[k];
            // A copy that renders on its own (mode 0) and is not latched: a latched one gives
            // its present value for the block.
            if (modulator == nullptr || modulator->factoryType != AhdsrEnvelope::kFactoryType ||
                modulator->mode != 0 || modulator->latched != 0 || modulator->bypass != 0 ||
                modulator == modulator->shared)
                continue;
            // The factory type names the class.
            auto& envelope = static_cast<AhdsrEnvelope&>(*modulator);
            // An envelope that steps every few samples takes steps one by one only for these.
            if (envelope.envelopeStep > 1 && !TargetsPerSample(voice.modulatorTargets[k]))
                continue;
            lanes.Add(envelope, int(count));
        }
    }
    lanes.Run();
}
