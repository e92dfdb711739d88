#include "afw/Picture.h"

#include "platform/pxl/DataStream.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

namespace VT::AFW {
namespace {

// Fills and lines: a partly transparent colour mixes with weights a and 256 - a.
inline uint32_t BlendFill(uint32_t pixel, uint32_t colour, uint32_t a)
{
    const uint32_t b = 256 - a;
    const uint32_t r = ((((colour >> 16) & 0xFF) * a + ((pixel >> 16) & 0xFF) * b) >> 8) & 0xFF;
    const uint32_t g = ((((colour >> 8) & 0xFF) * a + ((pixel >> 8) & 0xFF) * b) >> 8) & 0xFF;
    const uint32_t bl = (((colour & 0xFF) * a + (pixel & 0xFF) * b) >> 8) & 0xFF;
    return (r << 16) | (g << 8) | bl;
}

inline void PutColour(uint32_t& pixel, uint32_t colour)
{
    const uint32_t a = colour >> 24;
    if (a == 255)
        pixel = colour;
    else if (a != 0)
        pixel = BlendFill(pixel, colour, a);
}

// Copies from a transparent source mix with weights a and 255 - a.
inline uint32_t BlendCopy(uint32_t target, uint32_t source)
{
    const uint32_t a = source >> 24;
    if (a == 255)
        return source;
    if (a == 0)
        return target;
    const uint32_t b = 255 - a;
    const uint32_t r = (((source >> 16) & 0xFF) * a + ((target >> 16) & 0xFF) * b) >> 8;
    const uint32_t g = (((source >> 8) & 0xFF) * a + ((target >> 8) & 0xFF) * b) >> 8;
    const uint32_t bl = ((source & 0xFF) * a + (target & 0xFF) * b) >> 8;
    return (r << 16) | (g << 8) | bl;
}

bool Intersect(PictureRect& a, const PictureRect& b)
{
    if (a.left >= a.right || a.top >= a.bottom || b.left >= b.right || b.top >= b.bottom)
        return false;
    a.left = std::max(a.left, b.left);
    a.top = std::max(a.top, b.top);
    a.right = std::min(a.right, b.right);
    a.bottom = std::min(a.bottom, b.bottom);
    return a.left < a.right && a.top < a.bottom;
}

} // namespace

bool PictureAttributes::Read(VT::PXL::DataStream& stream)
{
    stream.ReadInt32();
    m_transparent = stream.ReadByte();
    m_orientation = stream.ReadInt32();
    m_frameCount = stream.ReadInt32();
    m_borderOptions = stream.ReadInt32();
    m_top = stream.ReadInt32();
    m_bottom = stream.ReadInt32();
    m_left = stream.ReadInt32();
    m_right = stream.ReadInt32();
    return true;
}

void PictureAttributes::Write(VT::PXL::DataStream& stream) const
{
    stream.WriteInt32(1);
    stream.WriteByte(m_transparent);
    for (int32_t value : {m_orientation, m_frameCount, m_borderOptions, m_top, m_bottom, m_left, m_right})
        stream.WriteInt32(value);
}

Picture::Picture() = default;

Picture::~Picture()
{
    delete[] m_buffer;
}

bool Picture::Allocate(int32_t width, int32_t height, bool exact)
{
    const int64_t needed = int64_t(width) * 4 * int64_t(height) + kHeaderReserve;
    if (width < 0 || height < 0 || needed > kMaxBytes) {
        delete[] m_buffer;
        m_buffer = nullptr;
        m_capacity = 0;
        m_width = m_height = 0;
        return false;
    }
    if (needed > m_capacity || (needed < m_capacity && exact)) {
        delete[] m_buffer;
        m_buffer = nullptr;
        m_capacity = 0;
        m_width = m_height = 0;
        m_buffer = new (std::nothrow) uint8_t[size_t(needed)];
        if (!m_buffer)
            return false;
        m_capacity = needed;
    }
    return true;
}

bool Picture::SetSize(int32_t width, int32_t height, bool exact)
{
    if (!Allocate(width, height, exact)) {
        ResetClip();
        return false;
    }
    m_width = width;
    m_height = height;
    m_origin = {};
    ResetClip();
    return true;
}

int32_t Picture::FrameWidth() const
{
    if (m_orientation == 1)
        return m_width;
    return m_width / std::max(m_frameCount, 1);
}

int32_t Picture::FrameHeight() const
{
    if (m_orientation == 1)
        return m_height / std::max(m_frameCount, 1);
    return m_height;
}

void Picture::ResetClip()
{
    m_clipActive = 0;
    m_clip = {0, 0, m_width, m_height};
}

void Picture::SetClip(const PictureRect& rect)
{
    PictureRect area{std::max(-m_origin.x, 0), std::max(-m_origin.y, 0), m_width - m_origin.x,
                     m_height - m_origin.y};
    if (!Intersect(area, rect))
        area = {};
    m_clip = area;
    m_clipActive = 1;
}

void Picture::SetOrigin(PicturePoint origin)
{
    if (!m_clipActive) {
        m_origin = origin;
        return;
    }
    PictureRect moved = m_clip;
    const int32_t dx = m_origin.x - origin.x;
    const int32_t dy = m_origin.y - origin.y;
    moved.left += dx;
    moved.right += dx;
    moved.top += dy;
    moved.bottom += dy;
    m_origin = origin;
    SetClip(moved);
}

bool Picture::ClipRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h, int32_t& dx, int32_t& dy) const
{
    PictureRect rect{x, y, x + w, y + h};
    if (!Intersect(rect, m_clip))
        return false;
    dx = rect.left - x;
    dy = rect.top - y;
    x = rect.left;
    y = rect.top;
    w = rect.right - rect.left;
    h = rect.bottom - rect.top;
    return true;
}

void Picture::FillArea(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour)
{
    int32_t dx = 0;
    int32_t dy = 0;
    if (m_clipActive && !ClipRect(x, y, width, height, dx, dy))
        return;
    fillAreaUC(x, y, width, height, colour);
}

void Picture::fillAreaUC(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour)
{
    const uint32_t a = colour >> 24;
    if (width <= 0 || height <= 0 || a == 0)
        return;
    x += m_origin.x;
    y += m_origin.y;
    assert(x >= 0 && y >= 0 && x + width <= m_width && y + height <= m_height);
    uint32_t* row = Pixels() + int64_t(y) * m_width + x;
    for (int32_t j = 0; j < height; ++j, row += m_width) {
        if (a == 255) {
            std::fill(row, row + width, colour);
        } else {
            for (int32_t i = 0; i < width; ++i)
                row[i] = BlendFill(row[i], colour, a);
        }
    }
}

void Picture::PlotPoint(int32_t x, int32_t y, uint32_t colour)
{
    if (x < m_clip.left || x >= m_clip.right || y < m_clip.top || y >= m_clip.bottom)
        return;
    const int32_t px = x + m_origin.x;
    const int32_t py = y + m_origin.y;
    if (px < 0 || py < 0 || px >= m_width || py >= m_height)
        return;
    PutColour(Pixels()[int64_t(py) * m_width + px], colour);
}

void Picture::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    PlotPoint(x0, y0, colour);
    if (x0 == x1 && y0 == y1)
        return;
    const int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    const int32_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
    if (dx > dy) {
        const int32_t stepX = x1 > x0 ? 1 : -1;
        const double step = double(y1 - y0) * (1.0 / dx);
        double y = y0;
        for (int32_t x = x0; x != x1;) {
            x += stepX;
            y += step;
            PlotPoint(x, int32_t(y), colour);
        }
    } else {
        const int32_t stepY = y1 > y0 ? 1 : -1;
        const double step = double(x1 - x0) * (1.0 / dy);
        double x = x0;
        for (int32_t y = y0; y != y1;) {
            y += stepY;
            x += step;
            PlotPoint(int32_t(x), y, colour);
        }
    }
}

void Picture::CopyArea(int32_t x, int32_t y, int32_t width, int32_t height, const Picture& source, int32_t sx,
                       int32_t sy)
{
    int32_t dx = 0;
    int32_t dy = 0;
    if (m_clipActive && !ClipRect(x, y, width, height, dx, dy))
        return;
    copyAreaUC(x, y, width, height, source, sx + dx, sy + dy);
}

void Picture::copyAreaUC(int32_t x, int32_t y, int32_t width, int32_t height, const Picture& source, int32_t sx,
                         int32_t sy)
{
    if (width <= 0 || height <= 0)
        return;
    x += m_origin.x;
    y += m_origin.y;
    sx += source.m_origin.x;
    sy += source.m_origin.y;
    assert(x >= 0 && y >= 0 && x + width <= m_width && y + height <= m_height);
    assert(sx >= 0 && sy >= 0 && sx + width <= source.m_width && sy + height <= source.m_height);
    uint32_t* target = Pixels() + int64_t(y) * m_width + x;
    const uint32_t* from = source.Pixels() + int64_t(sy) * source.m_width + sx;
    for (int32_t j = 0; j < height; ++j, target += m_width, from += source.m_width) {
        if (!source.m_transparent) {
            std::memmove(target, from, size_t(width) * 4);
        } else {
            for (int32_t i = 0; i < width; ++i)
                target[i] = BlendCopy(target[i], from[i]);
        }
    }
}

void Picture::DrawFrame(int32_t x, int32_t y, const Picture& source, int32_t frame, const PictureRect* sourceRect)
{
    int32_t sx = 0;
    int32_t sy = 0;
    int32_t w = source.m_width;
    int32_t h = source.m_height;
    if (sourceRect) {
        sx = sourceRect->left;
        sy = sourceRect->top;
        w = sourceRect->right - sourceRect->left;
        h = sourceRect->bottom - sourceRect->top;
    }
    if (source.m_frameCount >= 2) {
        frame = std::clamp(frame, 0, source.m_frameCount - 1);
        if (source.m_orientation == 1)
            sy += frame * source.FrameHeight();
        else
            sx += frame * source.FrameWidth();
        if (!sourceRect) {
            w = source.FrameWidth();
            h = source.FrameHeight();
        }
        if (sx >= source.m_width || sy >= source.m_height)
            return;
    }
    CopyArea(x, y, w, h, source, sx, sy);
}

void Picture::DrawFrameInRect(const PictureRect& rect, const Picture& source, int32_t frame, const PictureRect* clip)
{
    if (source.m_borderOptions == 0) {
        if (!clip) {
            DrawFrame(rect.left, rect.top, source, frame, nullptr);
            return;
        }
        PictureClipScope scope(*this);
        PictureRect area = *clip;
        if (m_clipActive && !Intersect(area, m_clip))
            area = {};
        SetClip(area);
        DrawFrame(rect.left, rect.top, source, frame, nullptr);
        return;
    }
    const int32_t rectW = rect.right - rect.left;
    const int32_t rectH = rect.bottom - rect.top;
    if (rectW == source.m_width && rectH == source.m_height &&
        (!clip || (clip->right - clip->left == rectW && clip->bottom - clip->top == rectH))) {
        const PictureRect& at = clip ? *clip : rect;
        DrawFrame(at.left, at.top, source, frame, nullptr);
        return;
    }
    int32_t fx = 0;
    int32_t fy = 0;
    if (source.m_frameCount >= 2) {
        frame = std::clamp(frame, 0, source.m_frameCount - 1);
        if (source.m_orientation == 1)
            fy = frame * source.FrameHeight();
        else
            fx = frame * source.FrameWidth();
    }
    const int32_t T = (source.m_borderOptions & 1) ? source.m_top : 0;
    const int32_t B = (source.m_borderOptions & 1) ? source.m_bottom : 0;
    const int32_t L = (source.m_borderOptions & 2) ? source.m_left : 0;
    const int32_t R = (source.m_borderOptions & 2) ? source.m_right : 0;
    const int32_t MW = source.FrameWidth() - L - R;
    const int32_t MH = source.FrameHeight() - T - B;
    if (MW <= 0 || MH <= 0)
        return;
    PictureClipScope scope(*this);
    PictureRect area = clip ? *clip : rect;
    if (m_clipActive && !Intersect(area, m_clip))
        area = {};
    SetClip(area);
    auto band = [&](int32_t y, int32_t h, int32_t sr) {
        int32_t x = rect.left;
        if (L > 0) {
            CopyArea(x, y, L, h, source, fx, sr);
            x += L;
        }
        while (x < rect.right - R) {
            const int32_t w = std::min(rect.right - R - x, MW);
            CopyArea(x, y, w, h, source, fx + L, sr);
            x += w;
        }
        if (R > 0)
            CopyArea(x, y, R, h, source, fx + L + MW, sr);
    };
    int32_t y = rect.top;
    if (T > 0) {
        band(y, T, fy);
        y += T;
    }
    while (y < rect.bottom - B) {
        const int32_t h = std::min(rect.bottom - B - y, MH);
        band(y, h, fy + T);
        y += h;
    }
    if (B > 0)
        band(y, B, fy + T + MH);
}

bool Picture::ReadTga(VT::PXL::DataStream& stream, int32_t, bool detect)
{
    uint8_t header[18];
    if (stream.ReadBytes(header, 18) != 18)
        return false;
    const uint8_t idLength = header[0];
    const uint8_t mapType = header[1];
    const uint8_t imageType = header[2];
    const uint32_t mapLength = uint32_t(header[5]) | uint32_t(header[6]) << 8;
    const uint32_t mapEntryBits = header[7];
    const int32_t width = int32_t(header[12]) | int32_t(header[13]) << 8;
    const int32_t height = int32_t(header[14]) | int32_t(header[15]) << 8;
    const int32_t depth = header[16];
    const uint8_t descriptor = header[17];
    if (imageType != 2 || (depth != 16 && depth != 24 && depth != 32))
        return false;
    if (!SetSize(width, height, true))
        return false;
    if (detect)
        SetTransparent(false);

    // The ID field and a colour map lie between the header and the pixels.
    int64_t skip = idLength;
    if (mapType != 0)
        skip += int64_t(mapLength) * ((mapEntryBits + 7) / 8);
    uint8_t scratch[256];
    bool complete = true;
    while (skip > 0 && complete) {
        const int32_t part = int32_t(std::min<int64_t>(skip, sizeof scratch));
        complete = stream.ReadBytes(scratch, part) == part;
        skip -= part;
    }

    const bool little = stream.GetByteOrder() == VT::PXL::DataStream::kLittleEndian;
    const bool topDown = (descriptor & 0x20) != 0;
    const int32_t bytesPerPixel = depth / 8;
    std::vector<uint8_t> row(size_t(width) * bytesPerPixel);
    bool transparentSeen = false;
    for (int32_t r = 0; r < height; ++r) {
        uint32_t* out = Pixels() + int64_t(topDown ? r : height - 1 - r) * width;
        if (!complete || stream.ReadBytes(row.data(), int32_t(row.size())) != int32_t(row.size())) {
            // A short image: what was not read stays zero.
            complete = false;
            std::fill(out, out + width, 0u);
            continue;
        }
        const uint8_t* p = row.data();
        for (int32_t i = 0; i < width; ++i, p += bytesPerPixel) {
            uint32_t pixel = 0;
            if (depth == 16) {
                const uint32_t v = little ? (p[0] | p[1] << 8) : (p[1] | p[0] << 8);
                if (v == 0) {
                    transparentSeen = true;
                } else {
                    pixel = 0xFF000000u | (((v >> 10) & 31) << 19) | (((v >> 5) & 31) << 11) | ((v & 31) << 3);
                }
            } else if (depth == 24) {
                pixel = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            } else {
                pixel = little ? (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                               : (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
                if ((pixel >> 24) != 255)
                    transparentSeen = true;
            }
            out[i] = pixel;
        }
    }
    if (detect && transparentSeen)
        SetTransparent(true);
    return complete;
}

PictureClipScope::PictureClipScope(Picture& picture)
    : m_picture(&picture), m_origin(picture.Origin()), m_clipActive(picture.IsClipActive()), m_clip(picture.Clip())
{
}

void PictureClipScope::Restore()
{
    if (!m_picture)
        return;
    m_picture->SetOrigin(m_origin);
    if (m_clipActive)
        m_picture->SetClip(m_clip);
    else
        m_picture->ResetClip();
    m_picture = nullptr;
}

} // namespace VT::AFW
