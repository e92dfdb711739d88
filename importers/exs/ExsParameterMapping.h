#pragma once

// The instrument parameters of an EXS file as engine settings of a group: volume and tune, the
// amplitude and filter envelopes, two LFOs, the filter, a pitch envelope or glide, a start offset.

#include <cstdint>

#include "importers/exs/ExsFile.h"

class Group;
class Instrument;

// The five curves of the parameter values (x as stored).
double ExsEnvelopeTimeCurve(double x, double o); // ms
double ExsSustainCurve(double x);
double ExsPitchTimeCurve(double x); // ms
double ExsOffsetCurve(double x);
double ExsLfoDepthCurve(double x);

struct ExsLfoRateValue
{
    float rate = 0.0f;      // Hz, or the multiplier of a synced rate
    float noteValue = 0.0f; // 0: free running
};
// Codes 35..126 free rates, 0..33 synced rates; every other code gives rate 0 (no LFO).
ExsLfoRateValue ExsLfoRate(int32_t code);

// Counters of one application: the next modulator slot and the next routing entry.
struct ExsSlotCounters
{
    int32_t slot = 0;
    int32_t entry = 0;
};

// An LFO in the next modulator slot (whose target 0 is already set); false when the rate code
// gives no rate, and the slot stays free.
bool AddExsLfo(Group& group, ExsSlotCounters& counters, int32_t delay, int32_t rateCode, int32_t waveform);
// An ahdsr envelope in the next modulator slot from the values A..F (curvature, attack, second
// attack for the velocity routing, decay, sustain, release).
void AddExsEnvelope(Group& group, ExsSlotCounters& counters, int32_t a, int32_t b, int32_t c, int32_t d,
                    int32_t e, int32_t f, bool linearSustain);

// Applies the parameters to a new group and the instrument-wide ones to the instrument.
void ApplyExsParameters(const ExsParameters& parameters, Group& group, Instrument& instrument);
