#pragma once

#include <cstdarg>
#include <cstdint>

// The audio-file library's string. The buffer always exists: byte 0 holds the length capped at
// 255 (a Pascal-style length byte kept for the library's own records), then the characters and a
// NUL. The true length is kept beside it, so texts longer than 255 bytes stay whole.
class TStr
{
public:
    TStr();
    TStr(const char* text);
    TStr(const TStr& other);
    TStr& operator=(const TStr& other);
    virtual ~TStr();

    void SetText(const char* text);
    // Assigns count bytes and a NUL; a null source leaves the string as it is.
    void SetBytes(const char* bytes, int32_t count);
    int32_t Length() const { return m_length; }
    const char* Text() const { return m_buffer + 1; }
    // The stored length byte (the length capped at 255).
    uint8_t LengthByte() const { return static_cast<uint8_t>(m_buffer[0]); }

    bool Equals(const TStr& other) const;
    bool Differs(const TStr& other) const { return !Equals(other); }
    void Append(const TStr& other);
    // count bytes from start, count clamped to what is left; nothing for count <= 0 or a start
    // outside the text.
    TStr Mid(int32_t start, int32_t count) const;
    // Index of the first occurrence, or -1.
    int32_t Find(const char* text) const;

    // printf-style; the result is measured first, so any length fits.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static TStr Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
    void FormatList(const char* format, va_list arguments);

    // The text of string id in the library module's string table; empty when there is none.
    void LoadResource(int32_t id);

private:
    void Assign(const char* bytes, int32_t count);

    char* m_buffer = nullptr;
    int32_t m_length = 0;
};

TStr operator+(const TStr& a, const TStr& b);

// A message template with up to three arguments: argument n replaces every "$n" of the template.
class TMessageText
{
public:
    explicit TMessageText(const TStr& pattern = TStr()) : m_parts{pattern, TStr(), TStr(), TStr()} {}
    void SetTemplate(const TStr& pattern) { m_parts[0] = pattern; }
    // index 1 to 3; any other index is ignored.
    void SetArg(int32_t index, const TStr& text);
    TStr Substitute() const;

private:
    TStr m_parts[4];
};
