#include "stream/TStr.h"

#include "stream/Basement.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

char* NewBuffer(int32_t length)
{
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 2));
    if (buffer == nullptr)
        throw std::bad_alloc();
    buffer[0] = static_cast<char>(length > 255 ? 255 : length);
    buffer[length + 1] = 0;
    return buffer;
}

} // namespace

TStr::TStr()
{
    Assign("", 0);
}

TStr::TStr(const char* text)
{
    Assign(text != nullptr ? text : "", text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0);
}

TStr::TStr(const TStr& other)
{
    Assign(other.Text(), other.m_length);
}

TStr& TStr::operator=(const TStr& other)
{
    if (this != &other)
        Assign(other.Text(), other.m_length);
    return *this;
}

TStr::~TStr()
{
    std::free(m_buffer);
}

void TStr::Assign(const char* bytes, int32_t count)
{
    char* buffer = NewBuffer(count);
    if (count > 0)
        std::memcpy(buffer + 1, bytes, static_cast<size_t>(count));
    std::free(m_buffer);
    m_buffer = buffer;
    m_length = count;
}

void TStr::SetText(const char* text)
{
    if (text == nullptr)
        text = "";
    Assign(text, static_cast<int32_t>(std::strlen(text)));
}

void TStr::SetBytes(const char* bytes, int32_t count)
{
    if (bytes == nullptr)
        return;
    Assign(bytes, count < 0 ? 0 : count);
}

bool TStr::Equals(const TStr& other) const
{
    return std::strcmp(Text(), other.Text()) == 0;
}

void TStr::Append(const TStr& other)
{
    const int32_t total = m_length + other.m_length;
    char* buffer = NewBuffer(total);
    std::memcpy(buffer + 1, Text(), static_cast<size_t>(m_length));
    std::memcpy(buffer + 1 + m_length, other.Text(), static_cast<size_t>(other.m_length));
    std::free(m_buffer);
    m_buffer = buffer;
    m_length = total;
}

TStr TStr::Mid(int32_t start, int32_t count) const
{
    TStr result;
    if (start < 0 || start >= m_length)
        return result;
    if (count > m_length - start)
        count = m_length - start;
    if (count > 0)
        result.SetBytes(Text() + start, count);
    return result;
}

int32_t TStr::Find(const char* text) const
{
    const char* found = std::strstr(Text(), text != nullptr ? text : "");
    return found != nullptr ? static_cast<int32_t>(found - Text()) : -1;
}

void TStr::FormatList(const char* format, va_list arguments)
{
    va_list measure;
    va_copy(measure, arguments);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed <= 0) {
        Assign("", 0);
        return;
    }
    char* buffer = NewBuffer(needed);
    std::vsnprintf(buffer + 1, static_cast<size_t>(needed) + 1, format, arguments);
    std::free(m_buffer);
    m_buffer = buffer;
    m_length = needed;
}

void TStr::Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    FormatList(format, arguments);
    va_end(arguments);
}

TStr TStr::Formatted(const char* format, ...)
{
    TStr result;
    va_list arguments;
    va_start(arguments, format);
    result.FormatList(format, arguments);
    va_end(arguments);
    return result;
}

void TStr::LoadResource(int32_t id)
{
    SetText(LoadLibraryString(id).c_str());
}

TStr operator+(const TStr& a, const TStr& b)
{
    TStr result(a);
    result.Append(b);
    return result;
}

void TMessageText::SetArg(int32_t index, const TStr& text)
{
    if (index >= 1 && index <= 3)
        m_parts[index] = text;
}

TStr TMessageText::Substitute() const
{
    TStr work = m_parts[0];
    for (int32_t i = 1; i <= 3; ++i) {
        const TStr placeholder = TStr::Formatted("$%d", i);
        // The search goes on after the inserted argument, so an argument that contains its own
        // placeholder is inserted as it is and never rescanned.
        int32_t from = 0;
        for (;;) {
            const TStr rest = work.Mid(from, work.Length() - from);
            const int32_t found = rest.Find(placeholder.Text());
            if (found < 0)
                break;
            const int32_t at = from + found;
            work = work.Mid(0, at) + m_parts[i] +
                   work.Mid(at + placeholder.Length(), work.Length() - at - placeholder.Length());
            from = at + m_parts[i].Length();
        }
    }
    return work;
}
