#pragma once

#include <cstdint>

class SamplerEngine;
class ParamCurve;
class DiskFile;

// One automation assignment: a MIDI controller (type 2) or a host parameter (type 3) bound to a
// parameter of an instrument (groupIdx -1) or of one of its groups. Created only by
// AutomationList::Add, which picks the class of the parameter; deleting it frees only itself.
// The classes, their curves and the smoothing live with the parameter layer.
class AutObj
{
public:
    static constexpr int32_t kTypeMidiController = 2;
    static constexpr int32_t kTypeHostAutomation = 3;
    static constexpr float kDefaultSmoothing = 0.025f;

    AutObj() = default;
    virtual ~AutObj() = default;
    AutObj(const AutObj&) = delete;
    AutObj& operator=(const AutObj&) = delete;

    // Writes `value` into the target fields of the class and refreshes what depends on them.
    // Audio thread, inside the engine's audio scope; allocates nothing. The target is looked up
    // afresh on every call; a missing one takes nothing.
    virtual void Apply() = 0;
    // The parameter's curve: target and current normalized values, and the mapping.
    virtual ParamCurve& Curve() = 0;

    // Stores the delay and the per-block smoothing 1 - exp(ln(0.01) / (ms × 0.001 × rate / 512)),
    // the factor that brings a step to within 1 % after `ms` at the engine's sample rate. A
    // delay that spans no block (ms × rate ≤ 0, NaN, or no engine) moves at once: 1.0.
    void SetDelayMs(float ms);
    // Records a normalized value set elsewhere and reports it to the source: a control change
    // on the instrument's channel for type 2, the host for type 3. Sets the takeover state.
    void SendFeedback(float value);
    // One `AutObj` element with its head at `level`; 1.
    int WriteXml(DiskFile* stream, int32_t level) const;

    int32_t slot = 0;
    int32_t groupIdx = -1;
    int32_t modIdx = 0;
    uint8_t enabled = 1;
    uint8_t isStdCC = 0;      // made by the standard-controller set-up; never saved
    uint16_t takeoverDir = 0; // 0 the source controls, 1 set below it, 2 set above it
    int32_t paramId = 0;
    float smoothing = kDefaultSmoothing;
    float value = 0.0f;
    SamplerEngine* engine = nullptr;
    float fedValue = 0.0f;
    uint8_t applied = 0;
    uint8_t softTakeOver = 0;
    int32_t type = kTypeMidiController;
    int32_t midiCC = 0; // the source: controller number (type 2) or host index (type 3)
    float delayMS = 0.0f;
};
