#pragma once
// Tick runs on the audio thread.

#include "modulation/core/SineLfo.h"

// One frame of a sine LFO as the modulated sends step it: the rotation of the sine and cosine
// states, then the smoothed value.
inline float TickLfo(SineLfo& lfo)
{
    lfo.sinState -= lfo.rotation * lfo.cosState;
    lfo.cosState += lfo.rotation * lfo.sinState;
    lfo.value += (lfo.sinState - lfo.value) * lfo.smoothing;
    return lfo.value;
}

// Phase of an LFO in cycles 0..1, and setting it; WrapPhase takes 1 off while the value is 1 or
// more.
float WrapPhase(double q);
void SetLfoPhase(SineLfo& lfo, double cycles);
double LfoPhase(SineLfo& lfo);
