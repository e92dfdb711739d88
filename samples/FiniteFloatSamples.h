#pragma once
// Float sample data as the engine plays it, whether loaded whole or streamed from disk: finite and
// within 2^20 x full scale, far enough inside the float range that no gain of the engine overflows
// it. What a float file holds within that bound stays as it is, overs included. A magnitude beyond
// it (an infinity, 3e38) is damage that no recording holds: it becomes full scale of its sign, so
// that it plays no louder than a sample of the file may. Not a number is silence.

#include <cstdint>
#include <cstring>

inline constexpr double kFloatSampleBound = 1048576.0;

inline float FiniteFloatSample(double value)
{
    if (!(value == value))
        return 0.0f;
    if (value > kFloatSampleBound)
        return 1.0f;
    if (value < -kFloatSampleBound)
        return -1.0f;
    return float(value);
}

// The count floats stored from data on (native byte order, any alignment) made finite in place.
inline void MakeFloatSamplesFinite(uint8_t* data, int64_t count)
{
    for (int64_t k = 0; k < count; ++k) {
        float value;
        std::memcpy(&value, data + k * 4, 4);
        value = FiniteFloatSample(value);
        std::memcpy(data + k * 4, &value, 4);
    }
}
