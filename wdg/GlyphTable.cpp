#include "wdg/GlyphTable.h"

#include "afw/Picture.h"
#include "wdg/PictureGuard.h"

#include <algorithm>

namespace VT::WDG {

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
        const uint8_t c = uint8_t(*p++);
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
    const uint32_t limit = uint32_t(count);
    for (uint32_t i = 0; i < limit && text[i]; ++i)
        width += m_widths[uint8_t(text[i])];
    return width;
}

int32_t GlyphTable::IndexAtX(const char* text, int32_t x) const
{
    if (x <= 0 || !text || !text[0])
        return 0;
    int32_t left = 0;
    int32_t index = 0;
    for (; text[index]; ++index) {
        const int32_t right = left + m_widths[uint8_t(text[index])];
        if (right > x)
            return index + (right - x < x - left ? 1 : 0);
        left = right;
    }
    return index;
}

} // namespace VT::WDG
