#include "platform/text/FormatString.h"

#include <cstdio>

void FormatString(HeapString& target, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(target, format, arguments);
    va_end(arguments);
}

void FormatStringV(HeapString& target, const char* format, va_list arguments)
{
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) {
        // An encoding error: the text is empty rather than stale.
        target = HeapString("");
        return;
    }
    char* buffer = new char[static_cast<size_t>(length) + 1]();
    std::vsnprintf(buffer, static_cast<size_t>(length) + 1, format, arguments);
    target.Attach(buffer);
}
