// Process runs on the audio thread.
#include "filters/effects/Effects.h"

#include <cmath>
#include <new>

namespace {
// The enhanced model's piecewise-linear gain-reduction curve.
float ReductionCurve(float s)
{
    if (s <= 0.5f)
        return 0.46f * s;
    if (s <= 1.207f)
        return 0.381895f * s + 0.0390524f;
    if (s <= 2.207f)
        return 0.34f * s + 0.08962f;
    if (s <= 3.621f)
        return 0.29703f * s + 0.184456f;
    if (s <= 5.621f)
        return 0.26f * s + 0.31854f;
    if (s <= 8.449f)
        return 0.23338f * s + 0.468168f;
    if (s <= 12.449f)
        return 0.215f * s + 0.623465f;
    return 0.198195f * s + 0.832671f;
}

// ms to whole frames, at least 1.
double FramesOf(float ms, float rate)
{
    const double frames = ClampForInteger(double(ms) * 0.001 * double(rate), 0.0, 2147483647.0);
    return std::max(std::trunc(frames), 1.0);
}
} // namespace

void CompressorEffect::Reset()
{
    envelope[0] = envelope[1] = 0.0;
    gainState[0] = gainState[1] = 0.0;
    lastGain[0] = lastGain[1] = 1.0f;
}

void CompressorEffect::SetParameters(float thresholdValue, float ratio, float attackMs, float releaseMs,
                                     uint8_t link, int32_t modelValue)
{
    // The logarithms below need a positive threshold; attack and release are durations.
    const float t = std::fmax(thresholdValue, 0.0004f);
    const float attack = std::fmax(attackMs, 0.0f);
    const float release = std::fmax(releaseMs, 0.0f);
    threshold = t;
    stereoLink = link;
    model = modelValue;
    if (model == 0) {
        const double d = -6.0 * std::log2(double(t));
        gainFloor = float(std::exp2(-(d - d * double(ratio)) / 6.0));
        attackCoefficient = std::pow(0.625, 1.0 / FramesOf(attack, sampleRate));
        releaseCoefficient = std::pow(1.0 / 3.0, 1.0 / FramesOf(release, sampleRate));
        return;
    }
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    smoothingCoefficient = attack >= 1.0f ? 2513.2f / (rate * attack) : 2513.2f / rate;
    peakDecay = release >= 50.0f ? 1.0f - 1778.3f / (rate * release) : 1.0f - 1778.3f / (rate * 50.0f);
    const float r = ratio >= 0.04f ? 1.0f / (0.13f + ratio) - 0.884f : 5.0f;
    const float lnAttack = attack >= 1.0f ? std::log(attack) : 0.0f; // at most 1 ms counts as 1 ms
    inputScale = (1.0f / t) * r * (2.0f * lnAttack * 0.14476472536076904f + 1.0f);
}

float CompressorEffect::ClassicGain(int s, float x)
{
    double e = envelope[s];
    double q = gainState[s];
    if (x <= threshold)
        e *= releaseCoefficient;
    else
        e = e >= 0.985 ? e * releaseCoefficient : 1.0;
    if (q < e)
        q = 1.0 - (1.0 - q) * attackCoefficient;
    if (e <= q)
        q = e;
    if (e < 0.97 && (1.0 + q) / (1.0 + e) < 0.985)
        e = 1.015228426395939 * (1.0 + q) - 1.0;
    envelope[s] = e;
    gainState[s] = q;
    const float gain = float(1.0 - (1.0 - double(gainFloor)) * q);
    lastGain[s] = gain;
    return gain;
}

float CompressorEffect::EnhancedGain(int s, float x)
{
    const float y = x < 0.0f ? 0.0f : ReductionCurve(inputScale * x);
    velocity[s] += (y - (1.8f * velocity[s] + position[s])) * smoothingCoefficient;
    position[s] += velocity[s] * smoothingCoefficient + 1e-12f;
    peak[s] = std::max(position[s], peak[s] * peakDecay);
    const float gain = 1.0f / (1.0f + peak[s]);
    lastGain[s] = gain;
    return gain;
}

void CompressorEffect::Process()
{
    if (order == 0)
        return;
    const bool enhanced = model != 0;
    const float offset = enhanced ? threshold : 0.0f;
    if (stereoLink != 0 && right != nullptr) {
        for (int32_t i = 0; i < frameCount; ++i) {
            const float x = (std::fabs(left[i]) + std::fabs(right[i])) * 0.5f - offset;
            const float gain = enhanced ? EnhancedGain(0, x) : ClassicGain(0, x);
            left[i] *= gain;
            right[i] *= gain;
        }
    } else {
        float* channels[2] = {left, right};
        for (int c = 0; c < 2 && channels[c] != nullptr; ++c) {
            float* buffer = channels[c];
            for (int32_t i = 0; i < frameCount; ++i) {
                const float x = std::fabs(buffer[i]) - offset;
                buffer[i] *= enhanced ? EnhancedGain(c, x) : ClassicGain(c, x);
            }
        }
    }
    OutputStage();
}

void CompressorEffect::Assign(const InsertEffect& source)
{
    InsertEffect::Assign(source);
    const auto& other = static_cast<const CompressorEffect&>(source);
    stereoLink = other.stereoLink;
    model = other.model;
    attackCoefficient = other.attackCoefficient;
    releaseCoefficient = other.releaseCoefficient;
    threshold = other.threshold;
    gainFloor = other.gainFloor;
    smoothingCoefficient = other.smoothingCoefficient;
    peakDecay = other.peakDecay;
    inputScale = other.inputScale;
}

EffectProcessor* CompressorEffect::CloneInto(void* place) const
{
    return new (place) CompressorEffect(*this);
}
