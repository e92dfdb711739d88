#pragma once

#include <cstdint>

#include "engine/core/ParamCurve.h"

// The engine's curves, one per described parameter id 0..163, through which values are
// converted by id between real, normalized and text form. The 164 curve places are held inline,
// present or absent, so building cannot fail. Ids outside 1..163 or without a description pass
// values through unchanged and show "-".
//
// No lock. Every conversion writes the id's curve and every text conversion the one shared text
// buffer: only one thread may convert at a time, and a caller copies a text before the next.
//
// The engine holds one; the parameter layer (params/) converts through it.
class ParamRangeTable
{
public:
    static constexpr int32_t kIds = 164;
    static constexpr int32_t kTextSize = 256;

    // A curve for every described id, from its descriptor row; the others absent.
    void Build();
    // Every curve absent.
    void Destroy();

    // The curve of id, or null.
    ParamCurve* CurveOf(int32_t id);

    // Sets the curve's target and normalized (not clamped), clears moving and answers the real
    // value; other ids answer the value unchanged.
    float FromNormalized(int32_t id, float normalized);
    // The normalized value of a real value (or one in display units), clamped to 0..1; other
    // ids answer the value unchanged.
    float ToNormalized(int32_t id, float value, bool inDisplayUnits);
    // The display text of a real value, in the shared buffer; "-" for other ids.
    const char* FormatValue(int32_t id, float value);

private:
    ParamCurve curves[kIds];
    bool present[kIds] = {};
    char text[kTextSize] = {};
};
