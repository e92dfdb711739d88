#include "platform/text/HeapString.h"

#include <cstring>

char* HeapString::AllocateBuffer(size_t length)
{
    return new char[length + 1]();
}

char* HeapString::CopyText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text);
    char* buffer = AllocateBuffer(length);
    std::memcpy(buffer, text, length);
    return buffer;
}

HeapString::HeapString(const HeapString& other)
{
    if (&other != this)
        m_text = CopyText(other.m_text);
}

HeapString::HeapString(const char* text) : m_text(CopyText(text)) {}

HeapString::HeapString(char c) : m_text(AllocateBuffer(1))
{
    m_text[0] = c;
}

HeapString::~HeapString()
{
    Clear();
}

HeapString& HeapString::Assign(const HeapString& other)
{
    if (&other == this)
        return *this;
    Clear();
    m_text = CopyText(other.m_text);
    return *this;
}

void HeapString::AssignChar(char c)
{
    Clear();
    m_text = AllocateBuffer(1);
    m_text[0] = c;
}

void HeapString::Clear()
{
    delete[] m_text;
    m_text = nullptr;
}

void HeapString::Attach(char* buffer)
{
    if (buffer == m_text)
        return;
    Clear();
    m_text = buffer;
}

char* HeapString::Detach()
{
    char* buffer = m_text;
    m_text = nullptr;
    return buffer;
}

int HeapString::GetLength() const
{
    return m_text == nullptr ? 0 : static_cast<int>(std::strlen(m_text));
}

void HeapString::AppendBytes(const char* text, size_t length)
{
    // The old buffer is released only after the copy, so appending a string to itself works.
    const size_t ownLength = std::strlen(m_text);
    char* buffer = AllocateBuffer(ownLength + length);
    std::memcpy(buffer, m_text, ownLength);
    std::memcpy(buffer + ownLength, text, length);
    delete[] m_text;
    m_text = buffer;
}

HeapString& HeapString::Append(const HeapString& other)
{
    return AppendText(other.m_text);
}

HeapString& HeapString::AppendText(const char* text)
{
    if (text == nullptr)
        return *this;
    if (m_text == nullptr) {
        m_text = CopyText(text);
        return *this;
    }
    AppendBytes(text, std::strlen(text));
    return *this;
}

char HeapString::CharAt(int position) const
{
    if (m_text == nullptr)
        return 0;
    if (position == -1) {
        const size_t length = std::strlen(m_text);
        return length == 0 ? 0 : m_text[length - 1];
    }
    return m_text[position];
}

int HeapString::Find(const char* sub, int position) const
{
    if (m_text == nullptr || sub == nullptr)
        return -1;
    long start = position == 0 ? 0 : static_cast<long>(position) + 1;
    if (start < 0)
        start = 0;
    // A start past the terminator would read outside the buffer.
    if (static_cast<size_t>(start) > std::strlen(m_text))
        return -1;
    const char* match = std::strstr(m_text + start, sub);
    return match == nullptr ? -1 : static_cast<int>(match - m_text);
}

HeapString HeapString::Left(int n) const
{
    HeapString result;
    if (m_text == nullptr)
        return result;
    const int length = GetLength();
    if (n < 0)
        n = 0;
    if (n > length)
        n = length;
    char* buffer = AllocateBuffer(static_cast<size_t>(n));
    std::memcpy(buffer, m_text, static_cast<size_t>(n));
    result.m_text = buffer;
    return result;
}

void HeapString::Truncate(int n)
{
    if (m_text == nullptr || n < 0 || n >= GetLength())
        return;
    char* buffer = AllocateBuffer(static_cast<size_t>(n));
    std::memcpy(buffer, m_text, static_cast<size_t>(n));
    delete[] m_text;
    m_text = buffer;
}

void HeapString::MakeUpper()
{
    if (m_text == nullptr)
        return;
    // The C locale maps exactly a..z; doing it by hand keeps the result the same whatever locale
    // a host application has set.
    for (char* p = m_text; *p != 0; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'a' && c <= 'z')
            *p = static_cast<char>(c - 'a' + 'A');
    }
}

void HeapString::MakeFileNameSafe(bool alsoDot)
{
    if (m_text == nullptr)
        return;
    for (char* p = m_text; *p != 0; ++p) {
        switch (*p) {
        case '\\': case '/': case ':': case '*': case '?':
        case '"': case '<': case '>': case '|':
            *p = '_';
            break;
        case '.':
            if (alsoDot)
                *p = '_';
            break;
        default:
            break;
        }
    }
}
