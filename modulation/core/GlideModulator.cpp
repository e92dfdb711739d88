#include "modulation/core/GlideModulator.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

GlideModulator::GlideModulator()
{
    kind = kKindGlide;
    factoryType = kFactoryType;
}

void GlideModulator::SetIntensity(float amount, bool)
{
    intensity = amount;
    baseIntensity = amount;
    UpdateSignedIntensity();
}

void GlideModulator::UpdateSignedIntensity()
{
    const float s = keyDistance >= 0 ? -intensity : intensity;
    signedIntensity = s;
    if (s >= 0.0f)
        glideOffset = intensityUpperTarget ? 1.0f - s : 0.0f;
    else
        glideOffset = intensityUpperTarget ? -1.0f : -s;
}

double GlideModulator::PrepareGlide(int32_t lastKey, int32_t key, double carriedTime)
{
    const int32_t previous = lastKey < 0 ? key : lastKey;
    const int32_t d = int32_t(uint8_t(previous)) - key;
    keyDistance = d;
    const double ratio = std::pow(2.0, double(d) * double(intensity) / 12.0);

    double time = carriedTime;
    if (glideMode == kModeTime)
        time = double(glideTime);
    else if (glideMode == kModeSpeed)
        time = double(glideTime) * double(std::abs(d));

    // Truncated toward zero; a length beyond int32 (an unclamped stored time) is the longest
    // glide, and a time that is not a number none.
    const double length = time * 0.001 * double(sampleRate);
    int32_t n = 0;
    if (length >= double(INT32_MAX))
        n = INT32_MAX;
    else if (length > double(INT32_MIN))
        n = int32_t(length);
    samplesLeft = n;

    if (n <= 0) {
        ratioMultiplier = 1.0f;
        glideRatio = 1.0f;
        progressIncrement = 0.0f;
    } else {
        ratioMultiplier = float(std::pow(ratio, -1.0 / double(n)));
        glideRatio = float(ratio);
        progressIncrement = float(1.0 / double(n));
    }
    UpdateSignedIntensity();
    glideProgress = 0.0f;
    return time;
}
