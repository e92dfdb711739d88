#include "wdg/Font.h"

#include "afw/Picture.h"
#include "platform/pxl/DataStream.h"
#include "wdg/PictureGuard.h"
#include "wdg/ResourceCache.h"
#include "wdg/StreamState.h"

namespace VT::WDG {

Font::~Font()
{
    Detach();
}

bool Font::Read(VT::PXL::DataStream& stream)
{
    Detach();
    stream.ReadInt32();
    m_detached = stream.ReadInt32();
    stream.ReadInt32();
    m_glyphs.id = stream.ReadInt32();
    stream.ReadInt32();
    m_selection.id = stream.ReadInt32();
    stream.ReadInt32();
    m_caret.id = stream.ReadInt32();
    m_selectionColour = stream.ReadUInt32();
    m_caretColour = stream.ReadUInt32();
    return IsStreamGood(stream);
}

bool Font::Write(VT::PXL::DataStream& stream) const
{
    const int32_t words[10] = {1, m_detached, 1, m_glyphs.id, 1, m_selection.id, 1, m_caret.id,
                               int32_t(m_selectionColour), int32_t(m_caretColour)};
    for (int32_t word : words)
        stream.WriteInt32(word);
    return IsStreamGood(stream);
}

bool Font::Attach(PictureCache* cache)
{
    Detach();
    if (m_detached != 0)
        return true;
    if (!cache) {
        if (m_caret.id == 0)
            return true;
        Detach();
        return false;
    }
    m_cache = cache;
    m_glyphs.object = cache->AcquirePicture(m_glyphs.id);
    if (m_glyphs.object) {
        m_glyphTable = std::make_unique<GlyphTable>();
        m_glyphTable->Build(m_glyphs.object);
    }
    m_selection.object = cache->AcquirePicture(m_selection.id);
    if (m_selection.object) {
        m_selectionTable = std::make_unique<GlyphTable>();
        m_selectionTable->Build(m_selection.object);
    }
    m_caret.object = cache->AcquirePicture(m_caret.id);
    return true;
}

void Font::ReleasePicture(ResourceRef<VT::AFW::Picture>& ref)
{
    // Every acquisition counted a use, even one that found no picture.
    if (m_cache)
        m_cache->Release(ref.id);
    ref.object = nullptr;
}

void Font::Detach()
{
    m_glyphTable.reset();
    m_selectionTable.reset();
    if (m_detached == 0 && m_cache) {
        ReleasePicture(m_glyphs);
        ReleasePicture(m_selection);
        ReleasePicture(m_caret);
    }
    m_glyphs.object = m_selection.object = m_caret.object = nullptr;
    m_cache = nullptr;
}

void Font::SetPictureId(ResourceRef<VT::AFW::Picture>& ref, int32_t id)
{
    if (id == ref.id)
        return;
    PictureCache* cache = m_cache;
    // Reattaching releases and takes every picture again, the new id among them, and rebuilds
    // the glyph tables.
    Detach();
    ref.id = id;
    if (cache)
        Attach(cache);
}

void Font::SetDetached(bool detached)
{
    const int32_t value = detached ? 1 : 0;
    if (value == m_detached)
        return;
    PictureCache* cache = m_cache;
    Detach();
    m_detached = value;
    if (cache)
        Attach(cache);
}

void Font::DrawText(VT::AFW::Picture& picture, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t width,
                    int32_t height, const char* text, bool repeat) const
{
    if (m_glyphTable)
        m_glyphTable->Draw(picture, x, y, dx, dy, width, height, text, repeat);
}

void Font::DrawSelectedText(VT::AFW::Picture& picture, int32_t x, int32_t y, int32_t dx, int32_t dy,
                            int32_t width, int32_t height, const char* text, bool repeat) const
{
    if (m_selectionTable) {
        m_selectionTable->Draw(picture, x, y, dx, dy, width, height, text, repeat);
        return;
    }
    if (!m_glyphTable)
        return;
    PictureGuard guard(picture);
    picture.FillArea(x + dx, y + dy, width, height, m_selectionColour);
    m_glyphTable->Draw(picture, x, y, dx, dy, width, height, text, repeat);
}

void Font::DrawCaret(VT::AFW::Picture& picture, int32_t x, int32_t y) const
{
    PictureGuard guard(picture);
    if (m_caret.object)
        picture.DrawFrame(x, y, *m_caret.object, 0, nullptr);
    else
        picture.VLine(x, y, Height(), m_caretColour);
}

int32_t Font::TextWidth(const char* text, int32_t count) const
{
    return m_glyphTable ? m_glyphTable->TextWidth(text, count) : 0;
}

int32_t Font::IndexAtX(const char* text, int32_t x) const
{
    return m_glyphTable ? m_glyphTable->IndexAtX(text, x) : 0;
}

int32_t Font::Height() const
{
    return m_glyphTable ? m_glyphTable->Height() : 0;
}

} // namespace VT::WDG
