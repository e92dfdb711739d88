#include "engine/core/ParamCurve.h"

#include <cmath>

#include "engine/core/ParamDescriptorTable.h"
#include "engine/core/ParamText.h"

namespace {

// Display scale of types 9 and 13: a curve parameter too small to scale by means "plain".
float ScaleOrOne(float curveParam)
{
    return curveParam < 1e-6f ? 1.0f : curveParam;
}

} // namespace

void ParamCurve::SetCurve(int32_t type, float minimum, float maximum, float curveParam, float value)
{
    defaultValue = value;
    curveType = type;
    displayScale = 1.0f;
    const double lo = minimum;
    const double hi = maximum;
    switch (type) {
    case kLinearGain:
        offset = 0.0f;
        range = float(std::exp2(hi / 6.0) - lo);
        break;
    case kCubeRootGain:
        offset = 0.0f;
        range = float(std::exp2(hi / 18.0) - lo);
        break;
    case kDecibels:
        offset = float(lo / 6.0);
        range = float((hi - lo) / 6.0);
        break;
    case kDecibels40:
        offset = float(0.025 * lo);
        range = float(0.025 * (hi - lo));
        break;
    case kSemitones:
    case kSemitones2:
        offset = float(lo / 12.0);
        range = float((hi - lo) / 12.0);
        break;
    case kPan:
        offset = 0.0f;
        range = 1.0f;
        break;
    case kLinear:
        offset = minimum;
        range = float(hi - lo);
        displayScale = ScaleOrOne(curveParam);
        break;
    case kCentredCube:
        offset = minimum;
        range = float(hi - lo);
        displayScale = curveParam;
        break;
    case kLogarithmic:
        shift = curveParam;
        offset = float(std::log(lo + double(curveParam)));
        range = float(std::log(hi + double(curveParam)) - double(offset));
        break;
    case kSpeed:
        displayScale = ScaleOrOne(curveParam);
        break;
    default:
        break;
    }
}

void ParamCurve::InitFromDescriptor(int32_t id)
{
    const ParamDescriptor* row = ParamDescriptorAt(id);
    if (row == nullptr)
        return;
    paramId = id;
    if (row->name != nullptr)
        displayName = row->name;
    SetCurve(row->curveType, row->min, row->max, row->curveParam, 0.0f);
}

bool ParamCurve::SetValue(float value, bool inDisplayUnits)
{
    const double x = value;
    const double o = offset;
    const double r = range;
    double n = 0.0;
    switch (curveType) {
    case kLinearGain:
        n = (inDisplayUnits ? std::exp2(x / 6.0) : x) / r;
        break;
    case kCubeRootGain:
        n = std::cbrt(inDisplayUnits ? std::exp2(x / 6.0) : x) / r;
        break;
    case kDecibels:
        n = ((inDisplayUnits ? x / 6.0 : std::log2(x)) - o) / r;
        break;
    case kDecibels40:
        n = ((inDisplayUnits ? 0.025 * x : std::log10(x)) - o) / r;
        break;
    case kSemitones:
    case kSemitones2:
        n = ((inDisplayUnits ? x / 12.0 : std::log2(x)) - o) / r;
        break;
    case kPan:
        n = inDisplayUnits ? 0.005 * x + 0.5 : x;
        break;
    case kLinear:
        n = (x - o) / r;
        break;
    case kCentredCube:
        n = (1.0 + std::cbrt(2.0 * (x - o) / r - 1.0)) / 2.0;
        break;
    case kLogarithmic:
        n = (std::log(x + double(shift)) - o) / r;
        break;
    case kSpeed:
        n = (1.0 + std::cbrt(std::log(6.0 * x + 1.0) / std::log(7.0) - 1.0)) / 2.0;
        break;
    default:
        // No mapping: 0, and nothing was clamped.
        normalized = 0.0f;
        return false;
    }
    bool clamped = false;
    if (std::isnan(n)) {
        n = 0.0;
        clamped = true;
    } else if (n < 0.0) {
        n = 0.0;
        clamped = true;
    } else if (n > 1.0) {
        n = 1.0;
        clamped = true;
    }
    normalized = float(n);
    return clamped;
}

float ParamCurve::GetValue() const
{
    return float(RealValue());
}

double ParamCurve::RealValue() const
{
    const double i = Internal();
    const double n = normalized;
    switch (curveType) {
    case kLinearGain:
    case kLinear:
        return i;
    case kCubeRootGain:
        return i * i * i;
    case kDecibels:
    case kSemitones:
    case kSemitones2:
        return std::exp2(i);
    case kDecibels40:
        return std::pow(10.0, i);
    case kPan:
        return n;
    case kCentredCube: {
        const double u = 2.0 * n - 1.0;
        return double(offset) + double(range) * (1.0 + u * u * u) / 2.0;
    }
    case kLogarithmic:
        return std::exp(i) - double(shift);
    case kSpeed: {
        const double u = 2.0 * n - 1.0;
        return (std::pow(7.0, u * u * u + 1.0) - 1.0) / 6.0;
    }
    default:
        return 0.0;
    }
}

void ParamCurve::FormatValue(char* buffer, std::size_t size) const
{
    const double i = Internal();
    switch (curveType) {
    case kLinearGain:
        if (i < 1e-9)
            CopyText(buffer, size, "-oo");
        else
            FormatFixed(buffer, size, 6.0 * std::log2(i), 3, 1);
        break;
    case kCubeRootGain: {
        const double gain = i * i * i;
        if (gain < 1e-9)
            CopyText(buffer, size, "-oo");
        else
            FormatFixed(buffer, size, 6.0 * std::log2(gain), 3, 1);
        break;
    }
    case kDecibels:
        FormatFixed(buffer, size, 6.0 * i, 3, 1);
        break;
    case kDecibels40:
        FormatFixed(buffer, size, 40.0 * i, 3, 1);
        break;
    case kSemitones:
    case kSemitones2:
        FormatFixed(buffer, size, 12.0 * i, 4, 2);
        break;
    case kPan: {
        // A normalized value far outside 0..1 (FromNormalized does not clamp) stays countable.
        double t = std::trunc(200.0 * double(normalized));
        t = std::isnan(t) ? 0.0 : t < -1e9 ? -1e9 : t > 1e9 ? 1e9 : t;
        const int64_t k = int64_t(t) - 100;
        if (k == 0)
            CopyText(buffer, size, "[c]");
        else if (k > 0)
            FormatInteger(buffer, size, k, " r");
        else
            FormatInteger(buffer, size, -k, " l");
        break;
    }
    case kLinear: {
        const double d = i * double(displayScale);
        if (d < 1000.0)
            FormatFixed(buffer, size, d, 5, 1);
        else
            FormatFixed(buffer, size, d * 0.001, 5, 1, "k");
        break;
    }
    case kCentredCube:
        FormatFixed(buffer, size, RealValue() * double(displayScale), 3, 1);
        break;
    case kLogarithmic: {
        const double d = RealValue();
        if (d >= 1000.0)
            FormatFixed(buffer, size, d * 0.001, 5, 1, "k");
        else if (d < 1.0)
            FormatFixed(buffer, size, d, 5, 2);
        else
            FormatFixed(buffer, size, d, 5, 1);
        break;
    }
    case kSpeed:
        FormatFixed(buffer, size, RealValue() * double(displayScale), 5, 2);
        break;
    default:
        break;
    }
}
