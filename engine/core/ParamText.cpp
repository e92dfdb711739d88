#include "engine/core/ParamText.h"

#include <charconv>
#include <cstring>

namespace {

// Copies the digits right-aligned to `width` (spaces in front, as printf pads), then the suffix.
void Emit(char* buffer, std::size_t size, const char* digits, std::size_t length, int width,
          const char* suffix)
{
    if (size == 0)
        return;
    std::size_t at = 0;
    auto put = [&](char c) {
        if (at + 1 < size)
            buffer[at++] = c;
    };
    for (int pad = width - int(length); pad > 0; --pad)
        put(' ');
    for (std::size_t i = 0; i < length; ++i)
        put(digits[i]);
    if (suffix != nullptr) {
        for (const char* p = suffix; *p != 0; ++p)
            put(*p);
    }
    buffer[at] = 0;
}

} // namespace

void FormatFixed(char* buffer, std::size_t size, double value, int width, int precision,
                 const char* suffix)
{
    // std::to_chars with a precision rounds exactly as printf does in the C locale. 400 digits
    // hold the fixed form of any double.
    char digits[400];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed,
                                      precision);
    const std::size_t length = result.ec == std::errc() ? std::size_t(result.ptr - digits) : 0;
    Emit(buffer, size, digits, length, width, suffix);
}

void CopyText(char* buffer, std::size_t size, const char* text)
{
    Emit(buffer, size, text, std::strlen(text), 0, nullptr);
}

void FormatInteger(char* buffer, std::size_t size, int64_t value, const char* suffix)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    Emit(buffer, size, digits, std::size_t(result.ptr - digits), 0, suffix);
}

void FormatDisplayNumber(char* buffer, std::size_t size, float value)
{
    const double v = value;
    if (value >= 1000.0f)
        FormatFixed(buffer, size, v * 0.001, 5, 1, "k");
    else if (value >= 1.0f)
        FormatFixed(buffer, size, v, 5, 1);
    else
        FormatFixed(buffer, size, v, 5, 2);
}
