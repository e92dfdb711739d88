#pragma once

#include <cstdint>

#include "modulation/core/Modulator.h"

// The layer the three envelopes (AHDSR, DBD, breakpoint) share: the offset term b of the render
// contract and the samples per envelope step, with the operations that set them. An envelope's
// value m runs 0..1; with amount a the amplitude and unipolar outputs are m·a + b, the additive
// and exponent outputs m·a.
class Envelope : public Modulator
{
public:
    Envelope() { kind = kKindEnvelope; }
    Envelope(const Envelope&) = default;

    // intensity = baseIntensity = amount. A positive amount gives 0..a, or 1 − a..1 for an
    // "intensity_upper" target; a negative one the inverted range |a|..0 (or −1 offset upper).
    void SetIntensity(float amount, bool flag) override;
    void SetControlStep(int step) override;
    // bypass and baseIntensity only.
    void CopySettingsFrom(const Modulator& other) override;
    int Category() const override { return 1; }

    // The offset b of an amount: 0..a, or 1 − a..1 for an "intensity_upper" target; a negative
    // amount the inverted range |a|..0 (or offset −1 upper). The envelope follower shares it.
    static float OffsetFor(float amount, bool upper);

    // The rules for v that the render operations apply (the class supplies m).
    float AmplitudeValue(float m) const { return m * intensity + offset; }
    float UnipolarValue(float m) const { return m * intensity + offset; }
    float AdditiveValue(float m) const { return m * intensity; }
    float ExponentArgument(float m) const { return m * intensity * ln2; }
    // At amount 0 every exponent is ±0, or not a number for a value that is not finite, and the
    // pitch series answers exactly 1 for both.
    bool FactorsAreOne() const { return intensity == 0.0f; }

    float offset = 0.0f;
    float envelopeStepInverse = 1.0f;
    int32_t envelopeStep = 1;
};
