#pragma once

// The envelope follower as the resample loop sees it: a modulator of kind 4 that follows the
// voice's own output and answers one pitch factor per output frame. The loop binds the float
// cell it writes each output value into with SetInputSignal, then asks FactorAt for every frame.
// The follower's envelope itself belongs to the concrete class of the modulators subsystem.

#include "modulation/core/Modulator.h"

class EnvFollowModulator : public Modulator
{
public:
    EnvFollowModulator() { kind = kKindEnvFollow; }
    EnvFollowModulator(const EnvFollowModulator& other) = default;

    // Audio thread. Reads the current value of the bound input cell as the input of block frame
    // `index`, advances the envelope (or, when another voice already rendered a shared block,
    // takes its value at `index`) and answers 2^(value x intensity); exactly 1.0 when the
    // exponent is negligible.
    virtual float FactorAt(int index) = 0;
};
