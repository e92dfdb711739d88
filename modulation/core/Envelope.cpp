#include "modulation/core/Envelope.h"

float Envelope::OffsetFor(float amount, bool upper)
{
    if (amount >= 0.0f)
        return upper ? 1.0f - amount : 0.0f;
    return upper ? -1.0f : -amount;
}

void Envelope::SetIntensity(float amount, bool)
{
    intensity = amount;
    baseIntensity = amount;
    offset = OffsetFor(amount, intensityUpperTarget != 0);
}

void Envelope::SetControlStep(int step)
{
    // A step below 1 would stop the envelope (and divide by zero in its timing).
    if (step < 1)
        step = 1;
    envelopeStep = step;
    envelopeStepInverse = 1.0f / float(step);
}

void Envelope::CopySettingsFrom(const Modulator& other)
{
    bypass = other.bypass;
    baseIntensity = other.baseIntensity;
}
