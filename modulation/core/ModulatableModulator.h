#pragma once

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

    const float* intensityInput = nullptr;
    const float* rateInput = nullptr;
    const float* pulseWidthInput = nullptr;
    int32_t controlCounter = 0;  // render samples; each multiple of 32 refreshes the settings
    // 1: the intensity input arrives as "intensity_upper" and scales baseIntensity;
    // 0: it arrives as "intensity" and is combined unipolarly.
    uint8_t intensityInputMultiplies = 0;
};
