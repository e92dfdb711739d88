#pragma once

#include <cstddef>
#include <cstdint>

// Converts one parameter between its real value (what the engine stores: ms, Hz, a gain or pitch
// ratio, a pan position, a fraction), a normalized value 0..1 and a display text, by a curve type
// 0..13 with a minimum, a maximum and one curve parameter. The internal value is
// I = offset + normalized x range. Types 4 and 5 act alike, and so do 7, 8, 10 and every type
// outside 0..13 (no mapping).
//
// No lock: the range table and the automation objects say which thread reaches a curve.
// The engine's range table holds the curves; the parameter layer (params/) converts through them.
class ParamCurve
{
public:
    enum Type : int32_t {
        kLinearGain = 0,    // I; dB text with 6 dB per doubling
        kCubeRootGain = 1,  // I^3
        kDecibels = 2,      // 2^I, 6 dB per doubling
        kDecibels40 = 3,    // 10^I, shown as 40 x log10
        kSemitones = 4,     // 2^I, a frequency ratio; 5 is the same
        kSemitones2 = 5,
        kPan = 6,           // the normalized value itself, shown as l/[c]/r
        kLinear = 9,        // I, shown scaled
        kNone = 10,         // no mapping; 7 and 8 are the same
        kCentredCube = 11,  // cubic around the centre of the range
        kLogarithmic = 12,  // e^I - shift
        kSpeed = 13,        // 0..8 with 1 at the centre
    };

    ParamCurve() = default;

    // Stores defaultValue and the type (also one outside 0..13), then sets offset, range, shift
    // and displayScale as the type needs; fields the type does not use keep their values.
    // minimum and maximum are in display units (dB, semitones) for types 2..5, real units for
    // the others; for types 0 and 1 maximum is in dB and minimum is subtracted as a gain.
    void SetCurve(int32_t type, float minimum, float maximum, float curveParam, float defaultValue);
    // Sets the curve up from the descriptor row of id (below the table's row count), with
    // default 0, and takes the row's name as displayName.
    void InitFromDescriptor(int32_t id);

    // Takes a real value (or one in display units, which only types 0..6 distinguish) to
    // `normalized`, clamped to 0..1 (NaN gives 0); true when it had to clamp.
    bool SetValue(float value, bool inDisplayUnits);
    // The real value of the current `normalized`, which is not clamped first.
    float GetValue() const;
    // Writes the display text of the current `normalized` into buffer (size bytes, cut to fit).
    // Types without a mapping leave the buffer as it was.
    void FormatValue(char* buffer, std::size_t size) const;

    float target = 0.5f;      // where automation smoothing moves `normalized`
    float normalized = 0.5f;
    float offset = 0.0f;      // internal value at normalized 0
    float range = 1.0f;       // internal span; negative when the maximum lies below the minimum
    float shift = 0.0f;       // type 12: added to the real value before the logarithm
    float displayScale = 1.0f;
    float defaultValue = 0.0f;
    int32_t curveType = kNone;
    const char* displayName = "<parameter>"; // static text, not owned
    float smoothing = 0.025f; // per automation tick
    bool moving = false;      // smoothing has not reached `target`
    int32_t paramId = 0;

private:
    // The real value in double precision, which the texts are computed from.
    double RealValue() const;
    // The internal value in double precision.
    double Internal() const { return double(offset) + double(normalized) * double(range); }
};
