#pragma once

#include <cstddef>
#include <cstdint>

// Number texts of the parameters, always in the C locale whatever locale the host has set,
// and always bounded by the buffer size (the text is cut, never overrun; size 0 writes nothing).

// printf's "%<width>.<precision>f" of value followed by suffix (may be null).
void FormatFixed(char* buffer, std::size_t size, double value, int width, int precision,
                 const char* suffix = nullptr);

// Copies text (cut to fit).
void CopyText(char* buffer, std::size_t size, const char* text);

// printf's "%d" of value followed by suffix (may be null).
void FormatInteger(char* buffer, std::size_t size, int64_t value, const char* suffix = nullptr);

// The number text of a value: "%5.1fk" of value / 1000 from 1000 up, "%5.1f" from 1 up, and
// "%5.2f" below 1, negative values included.
void FormatDisplayNumber(char* buffer, std::size_t size, float value);
