#include "modulation/core/RoutingSourceModulator.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// ln 0.01: after the smoothing time the filter has covered 99 % of a step.
constexpr double kLnOnePercent = -4.605170185988092;
// Below this gap between the target and the smoothed value a pitch factor is held constant.
constexpr float kConstantPitchGap = 8.3e-5f;
constexpr float kLatchGap = 1e-5f;
// The pitch factors stay within 2^±64, as the series' exponent does.
constexpr float kMinFactor = 0x1p-64f;
constexpr float kMaxFactor = 0x1p64f;

} // namespace

RoutingSourceModulator::RoutingSourceModulator()
{
    kind = kKindRoutingSource;
    factoryType = kFactoryType;
    SetIntensity(intensity, false);
}

RoutingSourceModulator::~RoutingSourceModulator()
{
    if (shared == this && ownsTable)
        FreeTable();
}

void RoutingSourceModulator::SetSampleRate(float hz)
{
    Modulator::SetSampleRate(hz);
    bipolar = 0;
    combineOffset = 0.0f;
    currentValue = 0.0f;
    sourceSmoothing = 1.0f;
    smoothedValue = 0.0f;
    smoothingStep = 1;
    smoothingTime = 0.0f;
    targetValue = 0.0f;
    SetIntensity(intensity, false);
}

void RoutingSourceModulator::SetIntensity(float amount, bool)
{
    intensity = amount;
    gainOffset = amount < 0.0f ? 1.0f : 1.0f - amount;
    if (intensityUpperTarget)
        combineOffset = gainOffset;
    else
        combineOffset = amount < 0.0f ? -amount : 0.0f;
    halfIntensity = amount * 0.5f;
    halfMagnitude = std::fabs(amount * 0.5f);
}

void RoutingSourceModulator::Trigger()
{
    smoothedValue = targetValue;
    currentValue = targetValue;
    latched = 1;
    value = smoothedValue;
}

void RoutingSourceModulator::CopySettingsFrom(const Modulator& other)
{
    bypass = other.bypass;
    SetIntensity(other.intensity, false);
    if (other.kind == kKindRoutingSource) {
        const auto& source = static_cast<const RoutingSourceModulator&>(other);
        sourceSmoothing = source.sourceSmoothing;
        smoothingTime = source.smoothingTime;
    }
    smoothingStep = 1;
}

float RoutingSourceModulator::SmoothingFor(int step) const
{
    // A time of 0 gives exp(−inf) = 0: no smoothing.
    const double samples = double(smoothingTime) * double(0.001f) * double(sampleRate) / double(step);
    if (!(samples > 0.0))
        return 1.0f;
    return float(1.0 - std::exp(kLnOnePercent / samples));
}

int RoutingSourceModulator::UseStep(int step)
{
    if (step < 1)
        step = 1;
    if (step != smoothingStep) {
        sourceSmoothing = SmoothingFor(step);
        smoothingStep = step;
    }
    return step;
}

void RoutingSourceModulator::SetSmoothingTime(float ms)
{
    // Negative or not a number: no smoothing.
    smoothingTime = ms > 0.0f ? ms : 0.0f;
    smoothingStep = 1;
    sourceSmoothing = SmoothingFor(1);
}

bool RoutingSourceModulator::EnsureTable()
{
    if (lookupTable != nullptr)
        return true;
    lookupTable = new (std::nothrow) float[kTableSize];
    ownsTable = lookupTable != nullptr ? 1 : 0;
    return lookupTable != nullptr;
}

void RoutingSourceModulator::FreeTable()
{
    if (ownsTable)
        delete[] lookupTable;
    lookupTable = nullptr;
    ownsTable = 0;
}

template <class Output>
void RoutingSourceModulator::Walk(int count, int step, Output output)
{
    if (count > 0) {
        const float d = float(step) * (targetValue - currentValue) / float(count);
        const float k = sourceSmoothing;
        // The two values in locals: the outputs' stores cannot then reach them, and the
        // smoothing's chain runs in registers.
        float smoothed = smoothedValue;
        float current = currentValue;
        int out = 0;
        for (int i = 0; i < count; i += step) {
            smoothed += (current - smoothed) * k;
            output(out++, smoothed);
            current += d;
        }
        smoothedValue = smoothed;
        currentValue = current;
        if (std::fabs(currentValue - smoothedValue) <= kLatchGap)
            latched = 1;
    }
    value = smoothedValue;
}

void RoutingSourceModulator::ModulateMono(float* audio, int count)
{
    const float scale = bipolar ? halfIntensity : intensity;
    const float add = bipolar ? halfMagnitude : gainOffset;
    Walk(count, 1, [&](int i, float v) { audio[i] *= scale * v + add; });
}

void RoutingSourceModulator::ModulateStereo(StereoBuffers* pair, int count)
{
    const float scale = bipolar ? halfIntensity : intensity;
    const float add = bipolar ? halfMagnitude : gainOffset;
    float* left = pair->left;
    float* right = pair->right;
    Walk(count, 1, [&](int i, float v) {
        const float g = scale * v + add;
        left[i] *= g;
        right[i] *= g;
    });
}

void RoutingSourceModulator::CombineUnipolar(float* control, int count, int step, bool first)
{
    step = UseStep(step);
    const float scale = bipolar ? halfIntensity : intensity;
    const float add = bipolar ? halfMagnitude : combineOffset;
    Walk(count, step, [&](int k, float v) {
        const float m = scale * v + add;
        control[k] = first ? m : 1.0f - (1.0f - control[k]) * (1.0f - m);
    });
}

void RoutingSourceModulator::AddToControl(float* control, int count, int step, bool first)
{
    step = UseStep(step);
    const float x = intensity;
    Walk(count, step, [&](int k, float v) {
        const float m = x * v;
        control[k] = first ? m : control[k] + m;
    });
}

void RoutingSourceModulator::MultiplyControl(float* control, int count, bool first)
{
    if (count <= 0) {
        value = smoothedValue;
        return;
    }
    const float x = intensity;
    const float s0 = smoothedValue;
    const float t = targetValue;
    float factor = Pow2Series(x * s0 * ln2);
    float ratio = 1.0f;
    if (!(std::fabs(t - s0) < kConstantPitchGap)) {
        // The smoothed value at the call's end in closed form, in double; when the filter does not
        // move (1 − a is 0) the limit is s0.
        const double a = 1.0 - double(sourceSmoothing);
        const double n = double(count);
        const double c0 = double(currentValue);
        const double d = (double(t) - c0) / n;
        double e = double(s0);
        if (1.0 - a != 0.0) {
            const double p = a < 1e-5 ? 0.0 : std::pow(a, n);
            const double pNext = a < 1e-5 ? 0.0 : p * a;
            e = pNext * double(s0) + c0 * (1.0 - pNext) + d * (n - (1.0 - p) / (1.0 - a));
        }
        ratio = Pow2Series(float(double(x) * (e - double(s0)) / n) * ln2);
    }
    Walk(count, 1, [&](int i, float) {
        control[i] = first ? factor : control[i] * factor;
        factor = std::clamp(factor * ratio, kMinFactor, kMaxFactor);
    });
}

float RoutingSourceModulator::CurrentValue() const
{
    if (bipolar == 0)
        return intensity * currentValue + gainOffset;
    return halfIntensity * currentValue + halfMagnitude;
}

Modulator* RoutingSourceModulator::CloneInto(void* place) const
{
    return new (place) RoutingSourceModulator(*this);
}
