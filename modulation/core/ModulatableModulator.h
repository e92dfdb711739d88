#pragma once

#include <cmath>
#include <cstdint>

#include "modulation/core/Modulator.h"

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
    // "intensity" combines u with |amount| unipolarly, limited to ±2 with the amount's sign.
    // The set amount (baseIntensity) stays as it was.
    void RefreshIntensity(float u)
    {
        const float set = baseIntensity;
        if (intensityInputMultiplies) {
            SetIntensity(set * u, false);
        } else {
            float w = 2.0f * (1.0f - (1.0f - std::fabs(set)) * (1.0f - u));
            if (std::fabs(w) >= 2.0f)
                w = std::copysign(2.0f, w);
            const float s = set < 0.0f ? -1.0f : 1.0f;
            SetIntensity(0.5f * w * s, false);
        }
        baseIntensity = set;
    }

    const float* intensityInput = nullptr;
    const float* rateInput = nullptr;
    const float* pulseWidthInput = nullptr;
    int32_t controlCounter = 0;  // render samples; each multiple of 32 refreshes the settings
    // 1: the intensity input arrives as "intensity_upper" and scales baseIntensity;
    // 0: it arrives as "intensity" and is combined unipolarly.
    uint8_t intensityInputMultiplies = 0;
};
