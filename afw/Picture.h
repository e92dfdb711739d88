#pragma once

#include <cstdint>

namespace VT::PXL {
class DataStream;
}

namespace VT::AFW {

struct PicturePoint
{
    int32_t x = 0;
    int32_t y = 0;
};

struct PictureRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// How a picture is drawn: transparency, the layout of its frames and its fixed borders.
class PictureAttributes
{
public:
    virtual ~PictureAttributes() = default;

    virtual void SetTransparent(bool on) { m_transparent = on ? 1 : 0; }
    virtual void SetHorizontalFrames(bool on) { m_orientation = on ? 2 : 1; }
    virtual void SetOrientation(int32_t orientation) { m_orientation = orientation; }
    virtual void SetFrameCount(int32_t count) { m_frameCount = count; }
    virtual void SetTopBottomBorders(bool on) { m_borderOptions = on ? m_borderOptions | 1 : m_borderOptions & ~1; }
    virtual void SetLeftRightBorders(bool on) { m_borderOptions = on ? m_borderOptions | 2 : m_borderOptions & ~2; }
    virtual void SetTopBorder(int32_t size) { m_top = size; }
    virtual void SetBottomBorder(int32_t size) { m_bottom = size; }
    virtual void SetLeftBorder(int32_t size) { m_left = size; }
    virtual void SetRightBorder(int32_t size) { m_right = size; }
    // A version (ignored), the transparency byte, then orientation, frame count, border options
    // and the four border sizes.
    virtual bool Read(VT::PXL::DataStream& stream);
    virtual void Write(VT::PXL::DataStream& stream) const;

    bool IsTransparent() const { return m_transparent != 0; }
    int32_t Orientation() const { return m_orientation; }
    int32_t FrameCount() const { return m_frameCount; }
    int32_t BorderOptions() const { return m_borderOptions; }
    int32_t TopBorder() const { return m_top; }
    int32_t BottomBorder() const { return m_bottom; }
    int32_t LeftBorder() const { return m_left; }
    int32_t RightBorder() const { return m_right; }

protected:
    uint8_t m_transparent = 0;
    int32_t m_orientation = 1; // 1 frames stacked vertically, 2 side by side
    int32_t m_frameCount = 0;  // 0 and 1 both mean one frame
    int32_t m_borderOptions = 0;
    int32_t m_top = 0;
    int32_t m_bottom = 0;
    int32_t m_left = 0;
    int32_t m_right = 0;
};

// A 32-bit ARGB off-screen surface (0xAARRGGBB, rows top to bottom) with an origin added to every
// drawing coordinate and an optional clip rectangle in origin coordinates. The buffer keeps a
// 40-byte reserve in front of the pixels for the bitmap header the blit writes there.
class Picture : public PictureAttributes
{
public:
    static constexpr int32_t kHeaderReserve = 40;
    // The largest buffer a picture takes (pixels and reserve).
    static constexpr int64_t kMaxBytes = int64_t(1) << 28;

    Picture();
    ~Picture() override;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Makes room for width x height pixels; the contents are not kept. A smaller need keeps the
    // buffer unless exact is set. False (the picture empty) when memory runs out or the size is
    // negative or above kMaxBytes.
    virtual bool Allocate(int32_t width, int32_t height, bool exact);
    bool SetSize(int32_t width, int32_t height, bool exact);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int64_t Capacity() const { return m_capacity; }
    uint32_t* Pixels() { return m_buffer ? reinterpret_cast<uint32_t*>(m_buffer + kHeaderReserve) : nullptr; }
    const uint32_t* Pixels() const
    {
        return m_buffer ? reinterpret_cast<const uint32_t*>(m_buffer + kHeaderReserve) : nullptr;
    }
    // The header reserve in front of the pixels.
    uint8_t* HeaderReserve() { return m_buffer; }
    // The pixel at picture coordinates (no origin); the caller keeps inside.
    uint32_t PixelAt(int32_t x, int32_t y) const { return Pixels()[int64_t(y) * m_width + x]; }

    int32_t FrameWidth() const;
    int32_t FrameHeight() const;

    void SetOrigin(PicturePoint origin);
    PicturePoint Origin() const { return m_origin; }
    void SetClip(const PictureRect& rect);
    void ResetClip();
    bool IsClipActive() const { return m_clipActive != 0; }
    PictureRect Clip() const { return m_clip; }

    void FillArea(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
    void HLine(int32_t x, int32_t y, int32_t length, uint32_t colour) { FillArea(x, y, length, 1, colour); }
    void VLine(int32_t x, int32_t y, int32_t length, uint32_t colour) { FillArea(x, y, 1, length, colour); }
    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
    void CopyArea(int32_t x, int32_t y, int32_t width, int32_t height, const Picture& source, int32_t sx,
                  int32_t sy);
    void DrawFrame(int32_t x, int32_t y, const Picture& source, int32_t frame, const PictureRect* sourceRect);
    void DrawFrameInRect(const PictureRect& rect, const Picture& source, int32_t frame, const PictureRect* clip);

    // The unclipped forms: the caller keeps inside both pictures.
    void fillAreaUC(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
    void copyAreaUC(int32_t x, int32_t y, int32_t width, int32_t height, const Picture& source, int32_t sx,
                    int32_t sy);

    // An uncompressed true-colour TGA image (type 2) of 16, 24 or 32 bits per pixel; an ID field
    // and a colour map are skipped. With detect, the picture becomes transparent when a pixel is.
    // False for another type or depth, a size beyond kMaxBytes or a short image (the pixels not
    // read are then zero).
    bool ReadTga(VT::PXL::DataStream& stream, int32_t ignored, bool detect);

private:
    // Clips (x, y, w, h) to the clip rectangle; false when nothing is left. dx, dy: how far the
    // left and top edges moved inward.
    bool ClipRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h, int32_t& dx, int32_t& dy) const;
    void PlotPoint(int32_t x, int32_t y, uint32_t colour);

    uint8_t* m_buffer = nullptr;
    int64_t m_capacity = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint8_t m_clipActive = 0;
    PictureRect m_clip;
    PicturePoint m_origin;
};

// Saves a picture's origin and clip; Restore (or the destructor) puts them back.
class PictureClipScope
{
public:
    explicit PictureClipScope(Picture& picture);
    ~PictureClipScope() { Restore(); }
    PictureClipScope(const PictureClipScope&) = delete;
    PictureClipScope& operator=(const PictureClipScope&) = delete;
    void Restore();

private:
    Picture* m_picture;
    PicturePoint m_origin;
    bool m_clipActive;
    PictureRect m_clip;
};

} // namespace VT::AFW
