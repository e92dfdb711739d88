#pragma once

#include <cmath>
#include <cstdint>

#include "modulation/core/Modulator.h"
#include "modulation/core/RateCurve.h"

// The layer of the modulators whose own settings other modulators of the same voice may
// modulate (the LFO family, the step modulator, the envelope follower). Before each render of
// such a modulator the voice points its inputs at control buffers with one value per 32 samples,
// or leaves them null when nothing drives that setting; the modulator never owns them.
class ModulatableModulator : public Modulator
{
public:
    ModulatableModulator() { acceptsModulation = 1; }
    ModulatableModulator(const ModulatableModulator&) = default;

    // One intensity refresh from input value u. "intensity_upper" scales the set amount;
    // "intensity" combines u with |amount| unipolarly, limited to ±2 with the amount's sign (a
    // negative zero counts as negative). The set amount (baseIntensity) stays as it was.
    void RefreshIntensity(float u)
    {
        const float set = baseIntensity;
        if (intensityInputMultiplies) {
            SetIntensity(set * u, false);
        } else {
            const float w = Saturate2(2.0f * (1.0f - (1.0f - std::fabs(set)) * (1.0f - u)));
            const float s = std::signbit(set) ? -1.0f : 1.0f;
            SetIntensity(0.5f * w * s, false);
        }
        baseIntensity = set;
    }

    // The control tick rule: an output covering `span` samples from the present counter ticks
    // when its span holds a multiple of 32. For span 1 that is a counter on the 32-sample grid;
    // a span of 32 ticks on every output wherever the counter stands, so a counter that a call
    // of another length left off the grid loses no tick.
    bool TicksIn(uint32_t span) const { return ((0u - controlCounter) & 31u) < span; }

    const float* intensityInput = nullptr;
    const float* rateInput = nullptr;
    const float* pulseWidthInput = nullptr;
    uint32_t controlCounter = 0;  // render samples, wrapping; see TicksIn
    // 1: the intensity input arrives as "intensity_upper" and scales baseIntensity;
    // 0: it arrives as "intensity" and is combined unipolarly.
    uint8_t intensityInputMultiplies = 0;
};
