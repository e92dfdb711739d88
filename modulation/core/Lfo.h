#pragma once

#include <cstdint>

#include "modulation/core/RateModulator.h"

// The layer the six LFO shapes share: the fade-in of the depth after the note start, the
// intensity with its offsets, the control step and the phase alignment to the engine's time.
// `intensity` holds half the amount: the amplitude outputs are 1 − (m·a + b), the unipolar
// output m·a + b, the additive and exponent outputs 2·m·a.
//
// The fade: `fadeGain` rises from 0.3 by fadeStep[0] per update while the sign bit of
// `fadePhase` is clear (fadeIncrement[0] per update), and stays after (fadeStep[1] 1.0,
// fadeIncrement[1] 0); the depth factor is fadeGain − 0.3, from 0 to 1.
class Lfo : public RateModulator
{
public:
    Lfo();
    Lfo(const Lfo&) = default;

    void SetSmoothing(float coefficient) override { smoothing = coefficient; }
    // baseIntensity = amount; intensity = amount / 2; halfDepth = |amount / 2|; rangeOffset =
    // 1 − 2 × halfDepth for an "intensity_upper" target, else 0.
    void SetIntensity(float amount, bool flag) override;
    // Restart of the fade (the shapes also restart their wave).
    void Trigger() override;
    void Release(uint32_t) override {}
    void SetControlStep(int step) override { controlStep = float(step); }
    // Advances the phase by sampleTime × frequency / (controlStep × sampleRate) cycles, modulo 1.
    void SyncToTime(int sampleTime) override;
    int Category() const override { return 2; }

    // The fade-in length in control updates: d = ms × 0.001 × sampleRate / controlStep; a delay
    // under one update ends the fade after one.
    virtual void SetDelay(float ms);
    // Acts in the rectangle and multi shapes only.
    virtual void SetPulseWidth(float) {}

    // The low 32 bits of x truncated toward zero through a 64-bit integer, saturating at the
    // 64-bit range; NaN gives 0.
    static uint32_t Low32(long double x);
    // The per-step fraction of a cycle at hz: 1 / ((1 / (hz × controlStep)) × sampleRate), in
    // extended precision.
    long double CycleFraction(float hz) const;
    // pulseThreshold of width w: low32(w × 2^31).
    static uint32_t PulseThreshold(float w) { return Low32((long double)w * 2147483648.0L); }
    // The draw of the random shapes: the generator's next state, and the value in [-1, 1) of its
    // low 23 bits.
    static float Draw(uint32_t& generator);
    // The seed of the random shapes: the low 32 bits of the millisecond clock.
    static uint32_t Seed();

    // The phase advance per step at hz for a cycle of unitsPerCycle phase units: low32(q × units),
    // at least 1 so that the period divisions never divide by 0.
    uint32_t PhaseIncrement(float hz, long double unitsPerCycle) const;
    // Whole steps from position until a phase word passes 2^31: (2^31 − position) / increment + 1.
    static uint32_t StepsToTurn(uint32_t position, uint32_t increment)
    {
        return (0x80000000u - position) / increment + 1u;
    }
    // CurrentValue of a shape whose smoothed wave value is v, with amount a and magnitude d.
    float GainOf(float v, float a, float d) const { return 1.0f - (v * a + d) * (fadeGain - 0.3f); }
    // The settings every shape copies: bypass, rateNorm, the set amount, and the intensity unless
    // it is modulated here.
    void CopyCommonSettings(const Lfo& source);
    // The fade's running state.
    void CopyFade(const Lfo& source)
    {
        fadeGain = source.fadeGain;
        fadePhase = source.fadePhase;
    }

    // The rules for v of the LFO family (render support of the shapes).
    float AmplitudeValue(float m) const { return 1.0f - (m * intensity + halfDepth); }
    float UnipolarValue(float m) const { return m * intensity + rangeOffset; }
    float AdditiveValue(float m) const { return 2.0f * m * intensity; }
    float ExponentArgument(float m) const { return m * intensity * twoLn2; }

    float halfDepth = 0.0f;
    float rangeOffset = 0.0f;
    float fadeGain = 0.3f;
    float fadeStep[2] = {1.0f, 1.0f};
    uint32_t fadePhase = 0;
    uint32_t fadeIncrement[2] = {0, 0};
    float controlStep = 1.0f;
    float frequency = 0.0f;  // Hz × controlStep
};
