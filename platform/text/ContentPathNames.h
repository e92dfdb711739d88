#pragma once

// Small helpers shared by the content path sources; not part of the public interface.

#include <cstddef>
#include <cstring>

#include "platform/text/HeapString.h"

namespace content_path_detail {

// A name made of the given bytes (which need not be terminated).
inline HeapString NameFromBytes(const char* bytes, size_t length)
{
    char* buffer = new char[length + 1];
    if (length > 0)
        std::memcpy(buffer, bytes, length);
    buffer[length] = 0;
    HeapString name;
    name.Attach(buffer);
    return name;
}

inline size_t NameLength(const HeapString& name)
{
    return name.GetText() != nullptr ? std::strlen(name.GetText()) : 0;
}

inline bool HasText(const HeapString& name)
{
    return name.GetText() != nullptr && name.GetText()[0] != 0;
}

// Reads a decimal field of exactly `width` characters (fewer when the text ends first).
// False when a character of the field is not a digit.
inline bool ReadDigits(const char* text, size_t available, size_t width, int32_t& value)
{
    value = 0;
    for (size_t i = 0; i < width && i < available; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace content_path_detail
