#include "os/Utf8.h"

#include "os/Cp1252.h"

#include <algorithm>

namespace os {

size_t DecodeCharacter(const char* text, size_t size, uint32_t& code)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = p[0];
    code = lead;
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint32_t value = 0;
    uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    }
    bool formed = length != 0 && length <= size;
    for (size_t k = 1; formed && k < length; ++k) {
        formed = (p[k] & 0xC0) == 0x80;
        value = value << 6 | (p[k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no characters.
    if (formed && value >= least && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
        code = value;
        return length;
    }
    code = Cp1252ToUnicode(lead);
    return 1;
}

size_t NextCharacter(const std::string& text, size_t at)
{
    if (at >= text.size())
        return text.size();
    uint32_t code = 0;
    return at + DecodeCharacter(text.data() + at, text.size() - at, code);
}

size_t PreviousCharacter(const std::string& text, size_t at)
{
    at = std::min(at, text.size());
    if (at == 0)
        return 0;
    // The longest sequence that ends exactly at `at`; else the byte before it.
    for (size_t back = 4; back >= 2; --back) {
        if (back > at)
            continue;
        uint32_t code = 0;
        if (DecodeCharacter(text.data() + at - back, back, code) == back)
            return at - back;
    }
    return at - 1;
}

size_t CountCharacters(const char* text, size_t size)
{
    size_t count = 0;
    for (size_t at = 0; at < size; ++count) {
        uint32_t code = 0;
        at += DecodeCharacter(text + at, size - at, code);
    }
    return count;
}

size_t CharacterOffset(const std::string& text, size_t index)
{
    size_t at = 0;
    for (size_t i = 0; i < index && at < text.size(); ++i)
        at = NextCharacter(text, at);
    return at;
}

void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | code >> 18);
        out += char(0x80 | (code >> 12 & 0x3F));
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

std::string ToWellFormedUtf8(const std::string& text)
{
    std::string out;
    const size_t size = text.find('\0') == std::string::npos ? text.size() : text.find('\0');
    for (size_t at = 0; at < size;) {
        uint32_t code = 0;
        at += DecodeCharacter(text.data() + at, size - at, code);
        AppendUtf8(out, code);
    }
    return out;
}

std::string ToLatin1(const std::string& text)
{
    std::string out;
    const size_t size = text.find('\0') == std::string::npos ? text.size() : text.find('\0');
    for (size_t at = 0; at < size;) {
        uint32_t code = 0;
        at += DecodeCharacter(text.data() + at, size - at, code);
        out += code <= 0xFF ? char(code) : '?';
    }
    return out;
}

} // namespace os
