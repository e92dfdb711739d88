#pragma once

#include "wdg/GlyphTable.h"
#include "wdg/ResourceRef.h"

#include <cstdint>
#include <memory>

namespace VT::AFW {
class Picture;
}
namespace VT::PXL {
class DataStream;
}

namespace VT::WDG {

class PictureCache;

// A bitmap font: a glyph strip with the 256 characters of the 8-bit character set, an optional
// strip for selected text and an optional caret picture, all taken from a picture cache.
//
// FNT record, 40 bytes, ten little-endian int32: version (1), detached flag, then version (1) and
// picture id of the glyph strip, of the selection strip and of the caret, the selection colour
// and the caret colour (ARGB). A detached font takes no pictures and draws nothing.
class Font
{
public:
    Font() = default;
    // Detaches.
    virtual ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Detaches, then reads the record; false on a short one.
    bool Read(VT::PXL::DataStream& stream);
    bool Write(VT::PXL::DataStream& stream) const;
    // Takes the pictures from the cache and measures the strips. False only without a cache while
    // a caret picture is named (the font is then detached again).
    bool Attach(PictureCache* cache);
    // Releases the pictures and forgets the cache.
    void Detach();

    void SetGlyphPictureId(int32_t id) { SetPictureId(m_glyphs, id); }
    void SetSelectionPictureId(int32_t id) { SetPictureId(m_selection, id); }
    void SetCaretPictureId(int32_t id) { SetPictureId(m_caret, id); }
    void SetDetached(bool detached);
    void SetSelectionColour(uint32_t colour) { m_selectionColour = colour; }
    void SetCaretColour(uint32_t colour) { m_caretColour = colour; }

    void DrawText(VT::AFW::Picture& picture, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t width,
                  int32_t height, const char* text, bool repeat) const;
    // With a selection strip draws with it; otherwise fills the box from (x + dx, y + dy) with the
    // selection colour and draws the normal glyphs over it.
    void DrawSelectedText(VT::AFW::Picture& picture, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t width,
                          int32_t height, const char* text, bool repeat) const;
    // The caret picture's first frame, or a vertical line of the font's height.
    void DrawCaret(VT::AFW::Picture& picture, int32_t x, int32_t y) const;
    int32_t TextWidth(const char* text, int32_t count) const;
    int32_t IndexAtX(const char* text, int32_t x) const;
    int32_t Height() const;

    int32_t GetGlyphPictureId() const { return m_glyphs.id; }
    int32_t GetSelectionPictureId() const { return m_selection.id; }
    int32_t GetCaretPictureId() const { return m_caret.id; }
    uint32_t GetSelectionColour() const { return m_selectionColour; }
    uint32_t GetCaretColour() const { return m_caretColour; }
    bool IsDetached() const { return m_detached != 0; }
    PictureCache* GetPictureCache() const { return m_cache; }
    const GlyphTable* GetGlyphTable() const { return m_glyphTable.get(); }

private:
    void SetPictureId(ResourceRef<VT::AFW::Picture>& ref, int32_t id);
    void ReleasePicture(ResourceRef<VT::AFW::Picture>& ref);

    int32_t m_detached = 0;
    PictureCache* m_cache = nullptr;
    ResourceRef<VT::AFW::Picture> m_glyphs;
    ResourceRef<VT::AFW::Picture> m_selection;
    ResourceRef<VT::AFW::Picture> m_caret;
    uint32_t m_selectionColour = 0xFFFFFFFF;
    uint32_t m_caretColour = 0xFF000000;
    std::unique_ptr<GlyphTable> m_glyphTable;
    std::unique_ptr<GlyphTable> m_selectionTable;
};

} // namespace VT::WDG
