#pragma once

#include <cstdint>

#include "modulation/core/Modulator.h"

// The modulator of a group's routing entry (runtime kind 6, module slots 16..47): it follows a
// MIDI or note value. The MIDI input sets `targetValue` (through the entry's curve `lookupTable`
// when there is one) and clears `latched` when the value moved. Within the next render call the
// current value moves linearly to the target, a one-pole filter smooths it, and the smoothed
// value is applied; once the smoothed value has caught up the source sets `latched` again and the
// renderer applies `value` (= `smoothedValue`) as a block constant.
//
// A routing source never binds a cache and stays in mode 0. The lookup table belongs to the
// prototype: copies share the pointer and never free it.
class RoutingSourceModulator : public Modulator
{
public:
    static constexpr int32_t kFactoryType = 13;
    static constexpr int kTableSize = 128;

    RoutingSourceModulator();
    RoutingSourceModulator(const RoutingSourceModulator&) = default;
    ~RoutingSourceModulator() override;

    void SetSmoothing(float) override {}
    void PublishDisplayState(VoiceMonitor*, int) override {}
    // The base, then the running values back to rest and no smoothing.
    void SetSampleRate(float hz) override;
    // x = amount; gainOffset, combineOffset, halfIntensity and halfMagnitude follow.
    void SetIntensity(float amount, bool flag) override;
    // The copy starts at the source's present value, latched.
    void Trigger() override;
    void Release(uint32_t) override {}
    void SetControlStep(int) override {}
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    // bypass, the intensity (its terms by this object's own upper flag) and the smoothing.
    void CopySettingsFrom(const Modulator& other) override;
    void CopyStateFrom(const Modulator&) override {}
    void ModulateMono(float* audio, int count) override;
    void ModulateStereo(StereoBuffers* pair, int count) override;
    void CombineUnipolar(float* control, int count, int step, bool first) override;
    void AddToControl(float* control, int count, int step, bool first) override;
    void MultiplyControl(float* control, int count, bool first) override;
    float CurrentValue() const override;
    Modulator* CloneInto(void* place) const override;

    // The smoothing time in ms (negative or not a number: none) and the coefficient for
    // step 1. GUI thread or a same-settings rebuild.
    void SetSmoothingTime(float ms);
    // The prototype's table: allocated when missing (false when that fails), or freed.
    bool EnsureTable();
    void FreeTable();

    int32_t bipolar = 0;
    float combineOffset = 0.0f;
    float gainOffset = 0.0f;
    float halfMagnitude = 0.0f;
    float halfIntensity = 0.0f;
    float currentValue = 0.0f;
    float sourceSmoothing = 1.0f;
    float smoothedValue = 0.0f;
    int32_t smoothingStep = 1;
    float smoothingTime = 0.0f;
    float targetValue = 0.0f;
    float* lookupTable = nullptr; // 128 values, or null
    uint8_t valueReceived = 0;

private:
    // The coefficient for `step` samples per output position.
    float SmoothingFor(int step) const;
    // The step of a control operation (at least 1); the coefficient follows a new step.
    int UseStep(int step);
    // Runs `count` samples at `step`: per output position the smoothing step, output(k, v) with
    // the smoothed value v, then the linear move of currentValue; then the latch test.
    template <class Output>
    void Walk(int count, int step, Output output);
    // Set by EnsureTable: the prototype allocated lookupTable and frees it.
    uint8_t ownsTable = 0;
};
