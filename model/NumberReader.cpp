#include "model/NumberReader.h"

#include <cfloat>
#include <charconv>
#include <cstring>

namespace NumberReader {
namespace {

// The white space atoi skips in the "C" locale.
bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Moves p past the leading white space and an optional sign, as atoi and atof read them; true
// for a minus sign.
bool SkipSpaceAndSign(const char*& p)
{
    while (IsCSpace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        return *p++ == '-';
    return false;
}

} // namespace

int32_t ReadInt32(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    const bool negative = SkipSpaceAndSign(p);
    // Accumulate the magnitude in 64 bits and stop growing once past the
    // int32 range, so arbitrarily long digit runs cannot overflow.
    int64_t magnitude = 0;
    const int64_t limit = int64_t(INT32_MAX) + 1;
    for (; IsDigit(*p); ++p) {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (*p - '0');
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

double ReadReal(const char* text)
{
    if (text == nullptr)
        return 0.0;
    const char* p = text;
    const bool negative = SkipSpaceAndSign(p);
    const char* mantissa = p;
    // Significant digits before the point (leading zeros excluded) and the
    // position of the first non-zero digit after it tell the decimal
    // magnitude, which decides overflow against underflow below.
    long integerDigits = 0;
    bool nonZeroSeen = false;
    long leadingFractionZeros = 0;
    int digits = 0;
    while (IsDigit(*p)) {
        if (*p != '0')
            nonZeroSeen = true;
        if (nonZeroSeen)
            ++integerDigits;
        ++p;
        ++digits;
    }
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            if (!nonZeroSeen) {
                if (*p == '0')
                    ++leadingFractionZeros;
                else
                    nonZeroSeen = true;
            }
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    const char* end = p;
    long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool negativeExponent = false;
        if (*q == '+' || *q == '-')
            negativeExponent = (*q++ == '-');
        if (IsDigit(*q)) {
            for (; IsDigit(*q); ++q) {
                if (exponent < 100000)
                    exponent = exponent * 10 + (*q - '0');
            }
            if (negativeExponent)
                exponent = -exponent;
            end = q;
        }
    }
    // A zero keeps its sign, as the standard conversion gives it, so "-0" reads back as written.
    if (!nonZeroSeen)
        return negative ? -0.0 : 0.0;

    // from_chars takes no leading '+'; the sign is applied afterwards.
    double value = 0.0;
    auto [ptr, error] = std::from_chars(mantissa, end, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range || ptr != end) {
        long magnitude = integerDigits > 0 ? integerDigits + exponent
                                           : exponent - leadingFractionZeros;
        value = magnitude > 0 ? double(FLT_MAX) : 0.0;
    } else if (error != std::errc()) {
        value = 0.0;
    }
    if (value > double(FLT_MAX))
        value = double(FLT_MAX);
    return negative ? -value : value;
}

float ReadFloat(const char* text)
{
    return static_cast<float>(ReadReal(text));
}

bool ReadFlag(const char* text)
{
    return text != nullptr && std::strcmp(text, "yes") == 0;
}

} // namespace NumberReader
