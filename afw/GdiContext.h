#pragma once

#include "os/Cursor.h"
#include "os/gui/Gui.h"

#include <cstdint>

namespace VT::AFW {

class Picture;

// A window's paint context: the device context while painting or drawing and the paint
// information of the paint message being handled.
class GdiContext
{
public:
    GdiContext() = default;
    virtual ~GdiContext() = default;
    GdiContext(const GdiContext&) = delete;
    GdiContext& operator=(const GdiContext&) = delete;

    void Begin(os::GdiHandle dc, const os::PaintStruct* paint = nullptr);
    // Puts the drawing defaults back and hands back the device context.
    os::GdiHandle End();
    // Copies the picture to the paint rectangle (the whole picture when its right or bottom edge
    // is 0), and fills the part of the rectangle beyond the picture with the colour of its
    // bottom-right pixel; only while a paint message is handled.
    void BlitPicture(Picture& picture);

    os::GdiHandle DeviceContext() const { return m_dc; }
    const os::PaintStruct* PaintInfo() const { return m_paint; }

private:
    os::GdiHandle m_dc = 0;
    const os::PaintStruct* m_paint = nullptr;
};

// The standard cursors, in this order.
enum StandardCursor : int32_t
{
    kCursorArrow,
    kCursorCross,
    kCursorHand,
    kCursorIBeam,
    kCursorNo,
    kCursorSizeAll,
    kCursorSizeNesw,
    kCursorSizeNs,
    kCursorSizeNwse,
    kCursorSizeWe,
    kCursorUpArrow,
    kCursorWait,
    kStandardCursorCount
};

bool InitStandardCursors();
void ReleaseStandardCursors();
// Null before InitStandardCursors.
os::CursorHandle GetStandardCursor(int32_t index);
// How many times the cursors were loaded (tests).
int32_t StandardCursorLoads();

bool InitDefaultFont();
void ReleaseDefaultFont();
os::GdiHandle GetDefaultFont();

bool InitMemoryDC();
void ReleaseMemoryDC();
os::GdiHandle GetMemoryDC();

} // namespace VT::AFW
