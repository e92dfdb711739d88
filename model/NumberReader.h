#pragma once

// Locale-independent readers for the numbers of patch files.
//
// Integers follow the atoi prefix rule (leading white space, an optional sign,
// then decimal digits up to the first other character; no digits reads as 0),
// saturate at the int32 range and are then kept to the field's width.
// Reals read only a decimal prefix: "nan", "inf" and "0x…" read as their
// decimal prefix (so 0), and magnitudes beyond float saturate at ±FLT_MAX, so
// no non-finite value ever reaches the model or the audio.

#include <cstdint>
#include <type_traits>

namespace NumberReader {

// Reads an int32 by the atoi prefix rule, saturating at INT32_MIN/INT32_MAX.
// A null text reads as 0.
int32_t ReadInt32(const char* text);

// Reads an integer for a field of type T: the saturated int32 value converted
// to T's width (the value's low bits, as an assignment to a narrower field
// keeps them).
template <typename T>
T ReadInteger(const char* text)
{
    static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(int32_t));
    return static_cast<T>(ReadInt32(text));
}

// Reads the decimal prefix of a real number ([sign] digits [. digits]
// [e [sign] digits]) as a finite float. A null or empty text reads as 0.
float ReadFloat(const char* text);

// Same, kept in double before the float range is applied; the result is
// still finite and within ±FLT_MAX.
double ReadReal(const char* text);

// A flag is set only by the exact text "yes".
bool ReadFlag(const char* text);

} // namespace NumberReader
