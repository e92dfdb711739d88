#include "wdg/GlyphTable.h"

#include "afw/Picture.h"
#include "wdg/PictureGuard.h"

#include "os/Cp1252.h"
#include "os/Utf8.h"

#include <algorithm>
#include <cstring>

namespace VT::WDG {
namespace {

// The glyph of the character at text[0] (the strip holds the 256 characters of Windows-1252; the
// text is UTF-8, so a sequence is one character): its index, and the bytes it takes, at most size.
uint8_t GlyphAt(const char* text, size_t size, size_t& length)
{
    uint32_t code = 0;
    length = os::DecodeCharacter(text, size, code);
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return uint8_t(code);
    for (uint32_t b = 0x80; b < 0xA0; ++b)
        if (os::Cp1252ToUnicode(uint8_t(b)) == code)
            return uint8_t(b);
    return '?';
}

// The bytes up to the zero byte, at most limit of them.
size_t Bytes(const char* text, uint32_t limit)
{
    return strnlen(text, limit);
}

} // namespace

void GlyphTable::Build(const VT::AFW::Picture* picture)
{
    m_picture = picture;
    const int32_t width = picture && picture->Pixels() ? picture->Width() : 0;
    const int32_t height = picture && picture->Pixels() ? picture->Height() : 0;
    int32_t markers = 0;
    for (int32_t x = 0; x < width && height > 0; ++x)
        markers += picture->PixelAt(x, 0) != 0 ? 1 : 0;
    m_fixedWidth = markers != 256;
    if (m_fixedWidth) {
        const int32_t cell = width / 256;
        for (int32_t c = 0; c < 256; ++c) {
            m_starts[c] = c * cell;
            m_widths[c] = cell;
        }
        m_height = height;
        return;
    }
    // Character 0 starts at column 0; each one runs to the next marker (or the right edge).
    int32_t start = 0;
    for (int32_t c = 0; c < 256; ++c) {
        int32_t end = start + 1;
        while (end < width && picture->PixelAt(end, 0) == 0)
            ++end;
        end = std::min(end, width);
        m_starts[c] = std::min(start, width);
        m_widths[c] = std::max(end - start, 0);
        start = end;
    }
    m_height = height - 1;
}

void GlyphTable::Draw(VT::AFW::Picture& target, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t width,
                      int32_t height, const char* text, bool repeat) const
{
    if (!m_picture || !m_picture->Pixels() || !text || !text[0] || !target.Pixels())
        return;
    // A box left of or above the target moves the text further left or up.
    if (x < 0)
        dx += x;
    if (y < 0)
        dy += y;
    int32_t row = y;
    int32_t visible = m_height;
    int32_t sourceRow = 0;
    if (dy >= 0) {
        row = y + dy;
        visible = m_height - dy;
    } else {
        visible = m_height + dy;
        sourceRow = -dy;
    }
    const int32_t rows = std::min(height, visible);
    if (rows <= 0)
        return;
    if (!m_fixedWidth)
        sourceRow += 1;
    // Nothing is written outside the target, whether or not its clip is on.
    PictureGuard guard(target);
    // A text of no width never fills the box.
    if (repeat && TextWidth(text, -1) <= 0)
        repeat = false;
    int32_t pos = dx;
    const char* p = text;
    while (pos < width) {
        if (!*p) {
            if (!repeat)
                break;
            p = text;
        }
        size_t length = 1;
        const uint8_t c = GlyphAt(p, std::strlen(p), length);
        p += length;
        const int32_t w = m_widths[c];
        if (pos >= 0) {
            target.CopyArea(x + pos, row, std::min(width - pos, w), rows, *m_picture, m_starts[c], sourceRow);
        } else if (pos + w > 0) {
            target.CopyArea(x, row, std::min(pos + w, width), rows, *m_picture, m_starts[c] - pos, sourceRow);
        }
        pos += w;
    }
}

int32_t GlyphTable::TextWidth(const char* text, int32_t count) const
{
    if (!text)
        return 0;
    int32_t width = 0;
    const size_t size = Bytes(text, uint32_t(count));
    for (size_t i = 0; i < size;) {
        size_t length = 1;
        width += m_widths[GlyphAt(text + i, size - i, length)];
        i += length;
    }
    return width;
}

int32_t GlyphTable::IndexAtX(const char* text, int32_t x) const
{
    if (x <= 0 || !text || !text[0])
        return 0;
    int32_t left = 0;
    const size_t size = std::strlen(text);
    size_t index = 0;
    while (index < size) {
        size_t length = 1;
        const int32_t right = left + m_widths[GlyphAt(text + index, size - index, length)];
        if (right > x)
            return int32_t(index + (right - x < x - left ? length : 0));
        left = right;
        index += length;
    }
    return int32_t(index);
}

} // namespace VT::WDG
