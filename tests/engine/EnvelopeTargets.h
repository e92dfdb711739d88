#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "model/Group.h"

namespace notara::test {

// An AHDSR in modulator slot 0 on the destinations, at the intensities: 50 ms attack, 100 ms
// decay to 0.5, 30 ms release, so that its value moves over the first blocks of a note.
inline void AddEnvelope(Group& group, std::initializer_list<std::pair<int16_t, float>> targets)
{
    ModSlot& slot = group.modulators[0];
    slot.kind = ModKind::kEnvelope;
    slot.Envelope.type = 0;
    slot.Envelope.attack = 50.0f;
    slot.Envelope.decay = 100.0f;
    slot.Envelope.sustain = 0.5f;
    slot.Envelope.release = 30.0f;
    slot.targetCount = 0;
    for (const auto& [destination, intensity] : targets) {
        slot.targets[slot.targetCount].target = destination;
        slot.targets[slot.targetCount].intensity = intensity;
        ++slot.targetCount;
    }
    group.BuildAllModulators();
}

} // namespace notara::test
