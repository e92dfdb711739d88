#pragma once

#include <cstdint>

class SamplerEngine;

// One automation assignment: a MIDI controller (type 2) or a host parameter (type 3) bound to a
// parameter of an instrument (groupIdx -1) or of one of its groups. Created only by
// AutomationList::Add; deleting it frees only itself.
//
// The parameter curves and the per-class writers come with the parameter layer; until then an
// assignment carries its identity, source and smoothing and applies nothing.
class AutObj
{
public:
    static constexpr int32_t kTypeMidiController = 2;
    static constexpr int32_t kTypeHostAutomation = 3;
    static constexpr float kDefaultSmoothing = 0.025f;

    AutObj() = default;
    AutObj(const AutObj&) = delete;
    AutObj& operator=(const AutObj&) = delete;

    // Stores the delay and the per-block smoothing 1 - exp(ln(0.01) / (ms × 0.001 × rate / 512)),
    // the factor that brings a step to within 1 % after `ms` at the engine's sample rate. A
    // delay that spans no block (ms × rate ≤ 0, or no engine) moves at once: 1.0.
    void SetDelayMs(float ms);

    int32_t slot = 0;
    int32_t groupIdx = -1;
    int32_t modIdx = 0;
    uint8_t enabled = 1;
    uint8_t isStdCC = 0;      // made by the standard-controller set-up; never saved
    uint16_t takeoverDir = 0;
    int32_t paramId = 0;
    float smoothing = kDefaultSmoothing;
    float value = 0.0f;
    SamplerEngine* engine = nullptr;
    float fedValue = 0.0f;
    uint8_t applied = 0;
    uint8_t softTakeOver = 0;
    int32_t type = kTypeMidiController;
    int32_t midiController = 0; // the source: controller number (type 2) or host index (type 3)
    float delayMS = 0.0f;
};
