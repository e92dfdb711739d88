#pragma once

#include <cstddef>

// The library's one string type: 8-bit text, NUL-terminated, in a heap buffer owned by exactly
// one HeapString. There is no length or capacity field: every operation that changes the length
// allocates a buffer of exactly length + 1 bytes, and every length is found by scanning.
//
// A null pointer means "no text". An allocated buffer holding only the terminator is a text of
// length 0; the operations here treat both alike unless stated otherwise, but callers that compare
// names can tell them apart through GetText().
//
// Buffers are allocated with new char[] and released with delete[]; a buffer given to Attach must
// come from new char[] as well, and the caller of Detach releases the result with delete[].
class HeapString
{
public:
    HeapString() = default;
    HeapString(const HeapString& other);
    // Implicit on purpose: names are passed as C texts wherever a HeapString is expected.
    HeapString(const char* text);
    // c == 0 gives an allocated text of length 0, not the null text.
    explicit HeapString(char c);
    ~HeapString();

    HeapString& operator=(const HeapString& other) { return Assign(other); }
    HeapString& Assign(const HeapString& other);
    void AssignChar(char c);
    // Releases the buffer; the string is null afterwards.
    void Clear();

    // Takes ownership of a new char[] buffer, releasing the current text.
    void Attach(char* buffer);
    // Hands the buffer to the caller (release with delete[]) and leaves the string null.
    char* Detach();

    // The zero-terminated text, or nullptr for the null text.
    const char* GetText() const { return m_text; }
    bool IsNull() const { return m_text == nullptr; }
    // Scans for the terminator on every call; 0 for the null text.
    int GetLength() const;

    HeapString& Append(const HeapString& other);
    // A null pointer is ignored.
    HeapString& AppendText(const char* text);

    // Position -1 gives the last character (0 for a text of length 0); the null text gives 0.
    // Other positions are not checked: the caller keeps them within 0 .. length.
    char CharAt(int position) const;
    // Plain case-sensitive search, from offset 0 when position is 0 and from position + 1
    // otherwise (the next match after a previous one). -1 when there is no match.
    int Find(const char* sub, int position) const;
    // The first n characters, n clamped to 0 .. length; the null text gives the null text.
    HeapString Left(int n) const;
    // Keeps the first n characters when n is less than the length.
    void Truncate(int n);

    // Upper-cases ASCII letters in place, as toupper does in the C locale.
    void MakeUpper();
    // Replaces the characters that file systems refuse (\ / : * ? " < > |), and with alsoDot
    // each '.', by '_'. The length never changes.
    void MakeFileNameSafe(bool alsoDot);

    // Text helpers (HeapStringFormat.cpp).
    // Rewrites the text with the entities the patch scanner decodes: &quot; &apos; &amp; &lt;
    // and &#NNN; for bytes of 127 and above and the control bytes 1 to 31; '>' stays. A text
    // with nothing to escape keeps its buffer.
    void EscapeXml();
    // The parameter display of a value: "%5.1fk" of v/1000 from 1000 up, "%5.1f" from 1 up,
    // "%5.2f" below.
    void FormatDisplayValue(float value);
    // A copy shortened to fit width as the first 3 characters, "..." and the longest tail that
    // fits; texts that fit, texts under 5 characters, and texts whose head alone does not fit
    // come back unchanged. measure is any callable taking a const char* and returning a width.
    template <class Measure>
    HeapString AbbreviateToWidth(const Measure& measure, int width) const
    {
        return AbbreviateWithMeasure(
            [](const void* context, const char* text) {
                return static_cast<int>((*static_cast<const Measure*>(context))(text));
            },
            &measure, width);
    }

private:
    using MeasureCall = int (*)(const void* context, const char* text);
    HeapString AbbreviateWithMeasure(MeasureCall measure, const void* context, int width) const;

    // Fresh zero-filled buffer of length + 1 bytes.
    static char* AllocateBuffer(std::size_t length);
    static char* CopyText(const char* text);
    void AppendBytes(const char* text, std::size_t length);

    char* m_text = nullptr;
};
