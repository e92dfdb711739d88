#include "platform/files/StreamPrintf.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

namespace {

constexpr char kSpaces[] = "                                                                ";
constexpr int kMaxIndentWidth = 64;
static_assert(sizeof kSpaces == kMaxIndentWidth + 1);

} // namespace

int StreamPrintf(DiskFile* stream, int level, const char* format, ...)
{
    // Most lines fit the local buffer; longer ones are measured and formatted again on the heap.
    char local[1024];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(local, sizeof local, format, arguments);
    va_end(arguments);

    std::unique_ptr<char[]> large;
    char* text = local;
    if (length >= 0 && size_t(length) + 2 > sizeof local) {
        large.reset(new (std::nothrow) char[size_t(length) + 2]);
        if (!large) {
            length = -1;
        } else {
            va_start(arguments, format);
            vsnprintf(large.get(), size_t(length) + 1, format, arguments);
            va_end(arguments);
            text = large.get();
        }
    }

    const uint32_t width = uint32_t(std::clamp(stream->GetIndentWidth(), 0, kMaxIndentWidth));
    for (int i = 0; i < level; ++i)
        stream->Write(kSpaces, width);
    if (length < 0)
        return length;
    text[length] = '\n';
    text[length + 1] = 0;
    return int(stream->Write(text, uint32_t(length) + 1));
}
