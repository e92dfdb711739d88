#pragma once
// The library's 8-bit text is UTF-8: the bytes the file system, the keyboard and the clipboard use.
// Text stored by older versions may hold Windows-1252 bytes: a byte that does not begin a
// well-formed UTF-8 sequence stands for its Windows-1252 character, one byte long.

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// The character at text[0] (size > 0): its code point, and the bytes it takes (1 to 4).
size_t DecodeCharacter(const char* text, size_t size, uint32_t& code);
// The character boundary after the one at `at` (the size at the end), and the one before it.
size_t NextCharacter(const std::string& text, size_t at);
size_t PreviousCharacter(const std::string& text, size_t at);
// The characters of the first size bytes (a zero byte does not end them).
size_t CountCharacters(const char* text, size_t size);
// The byte offset of the character `index` (the size past the end).
size_t CharacterOffset(const std::string& text, size_t index);

void AppendUtf8(std::string& out, uint32_t code);
// Well-formed UTF-8 of the text, up to its first zero byte.
std::string ToWellFormedUtf8(const std::string& text);
// ISO 8859-1 of the text: a character it lacks becomes '?'.
std::string ToLatin1(const std::string& text);

} // namespace os
