#pragma once

#include <cstdint>

namespace VT::AFW {
class Picture;
}

namespace VT::WDG {

// Where each of the 256 characters of a glyph strip starts and how wide it is. A strip whose top
// row holds exactly 256 non-zero pixels is cut at those markers (the row itself is not drawn);
// any other strip is split into 256 cells of equal width.
class GlyphTable
{
public:
    GlyphTable() = default;
    virtual ~GlyphTable() = default;
    GlyphTable(const GlyphTable&) = delete;
    GlyphTable& operator=(const GlyphTable&) = delete;

    // The picture is not owned and must outlive the table.
    void Build(const VT::AFW::Picture* picture);

    // Copies the characters of text into the box (x, y, width, height) of the target, starting
    // at (dx, dy) inside the box; with repeat the text starts over until the box is full.
    virtual void Draw(VT::AFW::Picture& target, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t width,
                      int32_t height, const char* text, bool repeat) const;
    // Width of at most count characters (count taken unsigned, so -1 is the whole text).
    virtual int32_t TextWidth(const char* text, int32_t count) const;
    // The character boundary nearest to x; exactly in the middle goes left.
    virtual int32_t IndexAtX(const char* text, int32_t x) const;
    virtual int32_t Height() const { return m_height; }

    int32_t Start(uint8_t c) const { return m_starts[c]; }
    int32_t Width(uint8_t c) const { return m_widths[c]; }
    bool IsFixedWidth() const { return m_fixedWidth; }

private:
    int32_t m_starts[256] = {};
    int32_t m_widths[256] = {};
    int32_t m_height = 0;
    const VT::AFW::Picture* m_picture = nullptr;
    bool m_fixedWidth = true;
};

} // namespace VT::WDG
