#pragma once

#include <algorithm>
#include <cmath>

// The most an instrument's, a group's or a zone's gain read from a file is set to: +12 dB, the top
// of the volume parameter's range. A damaged or hostile file cannot make a voice play at millions
// of full scale.
constexpr double kMaxStoredGain = 4.0;

// A gain read from a file with its magnitude held to kMaxStoredGain (the sign stays); a value that
// is not a number gives the fallback.
inline float HoldStoredGain(double value, float fallback)
{
    if (std::isnan(value))
        return fallback;
    return float(std::clamp(value, -kMaxStoredGain, kMaxStoredGain));
}
