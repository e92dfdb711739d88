#pragma once

#include "afw/Picture.h"
#include "platform/pxl/RectRegion.h"
#include "wdg/ResourceRef.h"

#include <cstdint>
#include <string>

namespace VT::PXL {
class DataStream;
}

namespace VT::WDG {

class Font;
class FontCache;
class PictureCache;

// A background: nothing (mode 0), a colour fill (1), a picture frame at the element's top-left
// corner (2) or a picture frame drawn into the element's rectangle with the picture's
// stretchable borders (3).
//
// Record, 20 bytes little endian: int32 version (1, ignored), mode, colour ARGB, picture record
// version (1, ignored), picture id (0 = none).
class AreaElement
{
public:
    AreaElement() = default;
    virtual ~AreaElement() = default;
    AreaElement(const AreaElement&) = delete;
    AreaElement& operator=(const AreaElement&) = delete;

    virtual bool Read(VT::PXL::DataStream& stream);
    virtual bool Write(VT::PXL::DataStream& stream) const;

    bool SetMode(int32_t mode);
    bool SetColour(uint32_t colour);
    // Releases the old picture when the id changes, then acquires the picture of the id when a
    // cache is given and none is held. False when a picture was held already or no cache given.
    bool SetPicture(int32_t id, PictureCache* cache, bool flag);
    // Acquires the picture of the stored id (nothing when one is held or no cache is given).
    void AcquirePicture(PictureCache* cache, bool flag);
    void ReleasePicture(PictureCache* cache);
    // Mode 1: the colour is not opaque; modes 2 and 3: the picture's flag when one is held; true
    // in every other case.
    bool IsTransparent() const;
    // Modes 2 and 3 with a picture take its frame size (mode 3 keeps a stretchable direction).
    void AdjustSize(VT::PXL::RegionRect& rect) const;
    // Draws the part of the element (rectangle rect) that lies in target.
    void Draw(VT::AFW::Picture& picture, const VT::PXL::RegionRect& rect, int32_t frame,
              const VT::PXL::RegionRect& target) const;

    int32_t GetMode() const { return m_mode; }
    uint32_t GetColour() const { return m_colour; }
    int32_t GetPictureId() const { return m_picture.id; }
    VT::AFW::Picture* GetPicture() const { return m_picture.object; }

protected:
    bool ReadArea(VT::PXL::DataStream& stream);
    void WriteArea(VT::PXL::DataStream& stream) const;

private:
    ResourceRef<VT::AFW::Picture> m_picture;
    int32_t m_mode = 0;
    uint32_t m_colour = 0xFFB0B0B0;
};

// A line of text in a font, aligned in a rectangle.
//
// Record: int32 version (1, ignored), font record version (1, ignored), font id, horizontal
// alignment (0 left, 1 centred, 2 right), vertical alignment (0 top, 1 centred, 2 bottom), text
// (int32 count and bytes).
class TextPart
{
public:
    TextPart() = default;
    virtual ~TextPart() = default;
    TextPart(const TextPart&) = delete;
    TextPart& operator=(const TextPart&) = delete;

    virtual bool Read(VT::PXL::DataStream& stream);
    virtual bool Write(VT::PXL::DataStream& stream) const;

    // True when the bytes changed.
    bool SetText(const char* text);
    // A passed text replaces the stored one for this drawing.
    void Draw(VT::AFW::Picture& picture, const VT::PXL::RegionRect& rect, const char* text, bool selected) const;
    void AcquireFont(FontCache* cache, bool flag);
    void ReleaseFont(FontCache* cache);

    void SetFontId(int32_t id) { m_font.id = id; }
    void SetAlignment(int32_t horizontal, int32_t vertical)
    {
        m_horizontal = horizontal;
        m_vertical = vertical;
    }
    int32_t GetFontId() const { return m_font.id; }
    Font* GetFont() const { return m_font.object; }
    int32_t GetHorizontalAlignment() const { return m_horizontal; }
    int32_t GetVerticalAlignment() const { return m_vertical; }
    const std::string& GetText() const { return m_text; }
    bool HasText() const { return m_hasText != 0; }

private:
    ResourceRef<Font> m_font;
    int32_t m_horizontal = 0;
    int32_t m_vertical = 0;
    std::string m_text;
    uint8_t m_hasText = 0;
};

// A background with a line of text inside four margins (1 pixel each at construction).
//
// Record: int32 version (1 or 2, written 2), the area element record, the text part record and,
// in version 2, the margins left, right, top, bottom. Another version reads nothing more.
class TextElement : public AreaElement
{
public:
    bool Read(VT::PXL::DataStream& stream) override;
    bool Write(VT::PXL::DataStream& stream) const override;

    // The area into target, then the text inside the margins (none when they leave no room).
    void Draw(VT::AFW::Picture& picture, const VT::PXL::RegionRect& rect, int32_t frame,
              const VT::PXL::RegionRect& target, const char* text, bool selected) const;
    // The margins and the font's height (8 without a font).
    int32_t PreferredHeight() const;
    void AcquireResources(PictureCache* pictures, FontCache* fonts, bool flag);
    void ReleaseResources(PictureCache* pictures, FontCache* fonts);

    TextPart& Text() { return m_text; }
    const TextPart& Text() const { return m_text; }
    int32_t GetLeftMargin() const { return m_left; }
    int32_t GetRightMargin() const { return m_right; }
    int32_t GetTopMargin() const { return m_top; }
    int32_t GetBottomMargin() const { return m_bottom; }
    void SetLeftMargin(int32_t value) { m_left = value; }
    void SetRightMargin(int32_t value) { m_right = value; }
    void SetTopMargin(int32_t value) { m_top = value; }
    void SetBottomMargin(int32_t value) { m_bottom = value; }

private:
    TextPart m_text;
    int32_t m_left = 1;
    int32_t m_right = 1;
    int32_t m_top = 1;
    int32_t m_bottom = 1;
};

} // namespace VT::WDG
