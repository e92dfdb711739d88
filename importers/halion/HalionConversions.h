#pragma once

// HALion values into engine settings: the loop-tuning and cutoff curves, and the builders of one
// ev8 envelope or LFO in a group's next modulator slot. The builders write the slot at the running
// index and advance it; the caller fills the slot's first target itself.

#include <cstdint>

#include "importers/halion/HalionFile.h"

class Group;

// The tempo-synced LFO rates, sorted by cycle length: a note fraction of a whole note and a
// multiplier (one cycle lasts multiplier x 4 x fraction quarter notes).
struct HalionSyncNote
{
    float fraction;
    int32_t multiplier;
};
inline constexpr int32_t kHalionSyncNotes = 14;
extern const HalionSyncNote HalionSyncNoteTable[kHalionSyncNotes];

// The table index of a synced rate: trunc(rate x 14) kept to 0..13; 0 for NaN.
int32_t HalionSyncIndex(float rate);

// Loop tuning in cents: 10 at 1, 0 near 0.4354, about -0.4455 at 0. Not clamped.
double HalionLoopTuneCents(float x);
// Filter cutoff: 0 at 0, about 0.8427 at 1, 1 at 1.1. Not clamped.
double HalionCutoffCurve(float x);

// Slot `slot` becomes a one-target ev8 envelope from the record and its slopes; slot + 1. The
// point count and the sustain point are kept to 0..7 before the stage indices are formed.
void ConvertHalionEnvelope(Group& group, int32_t& slot, const HalionEnvelopeRecord& envelope,
                           const HalionCurveRecord& curve);
// Slot `slot` becomes a one-target LFO: its waveform, delay position (above 0.5 sets the delay),
// rate (a table note when synced, else rate x rateScale Hz); slot + 1.
void ConvertHalionLfo(Group& group, int32_t& slot, int32_t waveform, float delayPosition, float rate,
                      float rateScale, bool sync);
