#pragma once

#include "modulation/core/Modulator.h"

// The modulator of a group's routing entry (runtime kind 6, module slots 16..47): it follows a
// MIDI or note value. The MIDI input sets `targetValue` (through the entry's curve `lookupTable`
// when there is one) and clears `latched` when the value moved; the source then glides its
// smoothed output toward the target and sets `latched` again when it arrives. The note-on sets
// `valueReceived`.
//
// Only the fields the engine writes are here; the smoothing comes with the modulator classes.
class RoutingSourceModulator : public Modulator
{
public:
    RoutingSourceModulator() { kind = kKindRoutingSource; }
    RoutingSourceModulator(const RoutingSourceModulator&) = default;

    float targetValue = 0.0f;
    uint8_t valueReceived = 0;
    const float* lookupTable = nullptr; // 128 values, or null
};
