#include "wdg/AreaElement.h"

#include "platform/pxl/DataStream.h"
#include "wdg/Font.h"
#include "wdg/PictureGuard.h"
#include "wdg/ResourceCache.h"
#include "wdg/StreamState.h"

#include <algorithm>
#include <cstdint>

namespace VT::WDG {
namespace {

bool SameRect(const VT::PXL::RegionRect& a, const VT::PXL::RegionRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

bool AreaElement::ReadArea(VT::PXL::DataStream& stream)
{
    stream.ReadInt32();
    m_mode = stream.ReadInt32();
    m_colour = stream.ReadUInt32();
    stream.ReadInt32();
    m_picture.id = stream.ReadInt32();
    return IsStreamGood(stream);
}

void AreaElement::WriteArea(VT::PXL::DataStream& stream) const
{
    stream.WriteInt32(1);
    stream.WriteInt32(m_mode);
    stream.WriteInt32(int32_t(m_colour));
    stream.WriteInt32(1);
    stream.WriteInt32(m_picture.id);
}

bool AreaElement::Read(VT::PXL::DataStream& stream)
{
    return ReadArea(stream);
}

bool AreaElement::Write(VT::PXL::DataStream& stream) const
{
    WriteArea(stream);
    return IsStreamGood(stream);
}

bool AreaElement::SetMode(int32_t mode)
{
    if (mode == m_mode)
        return false;
    m_mode = mode;
    return true;
}

bool AreaElement::SetColour(uint32_t colour)
{
    if (colour == m_colour)
        return false;
    m_colour = colour;
    return true;
}

bool AreaElement::SetPicture(int32_t id, PictureCache* cache, bool flag)
{
    if (id != m_picture.id) {
        if (m_picture.object && cache)
            ReleasePicture(cache);
        m_picture.id = id;
    }
    if (!cache || m_picture.object)
        return false;
    AcquirePicture(cache, flag);
    return true;
}

void AreaElement::AcquirePicture(PictureCache* cache, bool flag)
{
    if (cache && !m_picture.object)
        m_picture.object = static_cast<VT::AFW::Picture*>(cache->Acquire(m_picture.id, flag));
}

void AreaElement::ReleasePicture(PictureCache* cache)
{
    if (cache && m_picture.object)
        cache->Release(m_picture.id);
    m_picture.object = nullptr;
}

bool AreaElement::IsTransparent() const
{
    if (m_mode == 1)
        return (m_colour >> 24) < 0xFF;
    if ((m_mode == 2 || m_mode == 3) && m_picture.object)
        return m_picture.object->IsTransparent();
    return true;
}

void AreaElement::AdjustSize(VT::PXL::RegionRect& rect) const
{
    const VT::AFW::Picture* picture = m_picture.object;
    if (!picture || (m_mode != 2 && m_mode != 3))
        return;
    const bool stretchWidth = m_mode == 3 && (picture->BorderOptions() & 2) != 0;
    const bool stretchHeight = m_mode == 3 && (picture->BorderOptions() & 1) != 0;
    if (!stretchWidth)
        rect.right = rect.left + picture->FrameWidth();
    if (!stretchHeight)
        rect.bottom = rect.top + picture->FrameHeight();
}

// The extent from a to b; rectangles from records may span more than an int32 holds.
static int32_t Span(int32_t a, int32_t b)
{
    return int32_t(std::clamp<int64_t>(int64_t(b) - a, 0, INT32_MAX));
}

void AreaElement::Draw(VT::AFW::Picture& picture, const VT::PXL::RegionRect& rect, int32_t frame,
                       const VT::PXL::RegionRect& target) const
{
    if (frame < 0)
        frame = 0;
    PictureGuard guard(picture);
    const VT::AFW::Picture* source = m_picture.object;
    if (m_mode == 1) {
        picture.FillArea(target.left, target.top, Span(target.left, target.right), Span(target.top, target.bottom),
                         m_colour);
    } else if (m_mode == 2 && source) {
        if (SameRect(rect, target)) {
            picture.DrawFrame(rect.left, rect.top, *source, frame, nullptr);
            return;
        }
        // Only the part of the frame under the target, clipped to the frame.
        VT::AFW::PictureRect part{int32_t(std::clamp<int64_t>(int64_t(target.left) - rect.left, 0, source->FrameWidth())),
                                  int32_t(std::clamp<int64_t>(int64_t(target.top) - rect.top, 0, source->FrameHeight())),
                                  int32_t(std::clamp<int64_t>(int64_t(target.right) - rect.left, 0, source->FrameWidth())),
                                  int32_t(std::clamp<int64_t>(int64_t(target.bottom) - rect.top, 0, source->FrameHeight()))};
        if (part.left >= part.right || part.top >= part.bottom)
            return;
        picture.DrawFrame(rect.left + part.left, rect.top + part.top, *source, frame, &part);
    } else if (m_mode == 3 && source) {
        const VT::AFW::PictureRect element{rect.left, rect.top, rect.right, rect.bottom};
        const VT::AFW::PictureRect clip{target.left, target.top, target.right, target.bottom};
        picture.DrawFrameInRect(element, *source, frame, &clip);
    }
}

bool TextPart::Read(VT::PXL::DataStream& stream)
{
    stream.ReadInt32();
    stream.ReadInt32();
    m_font.id = stream.ReadInt32();
    m_horizontal = stream.ReadInt32();
    m_vertical = stream.ReadInt32();
    const bool good = ReadStreamString(stream, m_text);
    m_hasText = m_text.empty() ? 0 : 1;
    return good;
}

bool TextPart::Write(VT::PXL::DataStream& stream) const
{
    stream.WriteInt32(1);
    stream.WriteInt32(1);
    stream.WriteInt32(m_font.id);
    stream.WriteInt32(m_horizontal);
    stream.WriteInt32(m_vertical);
    WriteStreamString(stream, m_text);
    return IsStreamGood(stream);
}

bool TextPart::SetText(const char* text)
{
    const char* value = text ? text : "";
    if (m_text == value)
        return false;
    m_text = value;
    m_hasText = m_text.empty() ? 0 : 1;
    return true;
}

void TextPart::Draw(VT::AFW::Picture& picture, const VT::PXL::RegionRect& rect, const char* text,
                    bool selected) const
{
    const Font* font = m_font.object;
    if (!font || (!m_hasText && !text))
        return;
    const char* shown = text ? text : m_text.c_str();
    // A rectangle of a damaged record wider or taller than 32 bits draws no text.
    const int64_t spanX = int64_t(rect.right) - rect.left;
    const int64_t spanY = int64_t(rect.bottom) - rect.top;
    if (spanX < INT32_MIN || spanX > INT32_MAX || spanY < INT32_MIN || spanY > INT32_MAX)
        return;
    const int32_t width = int32_t(spanX);
    const int32_t height = int32_t(spanY);
    const int32_t textWidth = font->TextWidth(shown, -1);
    const int32_t dy = m_vertical == 1 ? (height - font->Height()) / 2 : m_vertical == 2 ? height - font->Height() : 0;
    const int32_t dx = m_horizontal == 1 ? (width - textWidth) / 2 : m_horizontal == 2 ? width - textWidth : 0;
    if (selected)
        font->DrawSelectedText(picture, rect.left + dx, rect.top + dy, 0, 0, width, height, shown, false);
    else
        font->DrawText(picture, rect.left + dx, rect.top + dy, 0, 0, width, height, shown, false);
}

void TextPart::AcquireFont(FontCache* cache, bool flag)
{
    if (cache && !m_font.object)
        m_font.object = static_cast<Font*>(cache->Acquire(m_font.id, flag));
}

void TextPart::ReleaseFont(FontCache* cache)
{
    if (cache && m_font.object)
        cache->Release(m_font.id);
    m_font.object = nullptr;
}

bool TextElement::Read(VT::PXL::DataStream& stream)
{
    const int32_t version = stream.ReadInt32();
    if (version == 1 || version == 2) {
        ReadArea(stream);
        m_text.Read(stream);
        if (version == 2) {
            m_left = stream.ReadInt32();
            m_right = stream.ReadInt32();
            m_top = stream.ReadInt32();
            m_bottom = stream.ReadInt32();
        }
    }
    return IsStreamGood(stream);
}

bool TextElement::Write(VT::PXL::DataStream& stream) const
{
    stream.WriteInt32(2);
    WriteArea(stream);
    m_text.Write(stream);
    stream.WriteInt32(m_left);
    stream.WriteInt32(m_right);
    stream.WriteInt32(m_top);
    stream.WriteInt32(m_bottom);
    return IsStreamGood(stream);
}

void TextElement::Draw(VT::AFW::Picture& picture, const VT::PXL::RegionRect& rect, int32_t frame,
                       const VT::PXL::RegionRect& target, const char* text, bool selected) const
{
    AreaElement::Draw(picture, rect, frame, target);
    // Margins come from records: added in 64 bits, and an inner box outside the coordinates
    // leaves no room for the text.
    const int64_t left = int64_t(rect.left) + m_left;
    const int64_t top = int64_t(rect.top) + m_top;
    const int64_t right = int64_t(rect.right) - m_right;
    const int64_t bottom = int64_t(rect.bottom) - m_bottom;
    if (right < left || bottom < top || left < INT32_MIN || top < INT32_MIN || right > INT32_MAX || bottom > INT32_MAX)
        return;
    const VT::PXL::RegionRect inner{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    m_text.Draw(picture, inner, text, selected);
}

int32_t TextElement::PreferredHeight() const
{
    // Margins of a damaged record may be anything: the sum is kept between 0 and 2^24 pixels.
    const Font* font = m_text.GetFont();
    const int64_t height = int64_t(m_top) + m_bottom + (font ? font->Height() : 8);
    return int32_t(std::clamp<int64_t>(height, 0, int64_t(1) << 24));
}

void TextElement::AcquireResources(PictureCache* pictures, FontCache* fonts, bool flag)
{
    AcquirePicture(pictures, flag);
    m_text.AcquireFont(fonts, flag);
}

void TextElement::ReleaseResources(PictureCache* pictures, FontCache* fonts)
{
    ReleasePicture(pictures);
    m_text.ReleaseFont(fonts);
}

} // namespace VT::WDG
