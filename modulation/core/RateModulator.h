#pragma once

#include "modulation/core/ModulatableModulator.h"
#include "modulation/core/RateCurve.h"

// The layer of the modulators that run at a rate: the LFO family and the step modulator. The
// voice's routing publishes their rate for display (`reportsRate`), and rate routings set it
// through SetFrequency.
class RateModulator : public ModulatableModulator
{
public:
    RateModulator() { reportsRate = 1; }
    RateModulator(const RateModulator&) = default;

    virtual void SetFrequency(float hz) = 0;

    // The control tick's rate update from input value u: the rate of rateNorm + u held to
    // [0, 1]; rateNorm stays.
    void UpdateRate(float u) { SetFrequency(RateFromControl(HoldUnit(rateNorm + u))); }

    // The rate as a control value 0..1: (ln(8 f) + 2.74) / 10.695, limited to 0..1 by the
    // builders; the render operations add the rate input to it.
    float rateNorm = 0.0f;
};
