#include "afw/GdiContext.h"

#include "afw/Picture.h"
#include "os/GuiObjects.h"

#include <algorithm>
#include <cstring>

namespace VT::AFW {
namespace {

constinit bool g_cursorsStarted = false;
constinit int32_t g_cursorLoads = 0;
constinit os::CursorHandle g_cursors[kStandardCursorCount] = {};
constinit os::GdiHandle g_font = 0;
constinit os::GdiHandle g_memoryDc = 0;

// Pen and brush caches of the memory context, keyed by colour; nothing fills them.
struct CacheEntry
{
    uint32_t colour = 0;
    os::GdiHandle object = 0;
};
constinit CacheEntry g_penCache[10] = {};
constinit CacheEntry g_brushCache[10] = {};

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

void GdiContext::Begin(os::GdiHandle dc, const os::PaintStruct* paint)
{
    m_dc = dc;
    m_paint = paint;
}

os::GdiHandle GdiContext::End()
{
    const os::GdiHandle dc = m_dc;
    m_dc = 0;
    m_paint = nullptr;
    return dc;
}

void GdiContext::BlitPicture(Picture& picture)
{
    if (!m_paint || !picture.Pixels())
        return;
    os::Rect r = m_paint->paint;
    if (r.right == 0 || r.bottom == 0) {
        r.right = picture.Width();
        r.bottom = picture.Height();
    }
    const int32_t width = picture.Width();
    const int32_t height = picture.Height();
    uint8_t* header = picture.HeaderReserve();
    std::memset(header, 0, Picture::kHeaderReserve);
    Put32(header, 40);
    Put32(header + 4, uint32_t(width));
    Put32(header + 8, uint32_t(-height));
    Put16(header + 12, 1);
    Put16(header + 14, 32);
    Put32(header + 16, 0);
    Put32(header + 20, uint32_t(width) * uint32_t(height) * 4);
    Put32(header + 24, 1000);
    Put32(header + 28, 1000);
    os::SetDIBitsToDevice(m_dc, r.left, r.top, r.right - r.left, r.bottom - r.top, r.left, height - r.bottom, 0,
                          height, picture.Pixels(), header);
    // A window made larger than its picture from outside (a window manager or another program
    // resizing it) shows the colour of the picture's far corner beyond it, not what the window
    // held before: every pixel of the paint rectangle is drawn.
    if ((r.right > width || r.bottom > height) && width > 0 && height > 0) {
        const uint32_t corner = picture.PixelAt(width - 1, height - 1);
        const os::GdiHandle brush =
            os::CreateSolidBrush(((corner >> 16) & 0xFF) | (corner & 0xFF00) | (corner & 0xFF) << 16);
        os::FillRect(m_dc, {std::max(r.left, width), r.top, r.right, r.bottom}, brush);
        os::FillRect(m_dc, {r.left, std::max(r.top, height), std::min(r.right, width), r.bottom}, brush);
        os::DeleteObject(brush);
    }
}

bool InitStandardCursors()
{
    if (g_cursorsStarted)
        return true;
    using os::SystemCursor;
    constexpr SystemCursor kinds[kStandardCursorCount] = {
        SystemCursor::kArrow,    SystemCursor::kCross,    SystemCursor::kHand,   SystemCursor::kIBeam,
        SystemCursor::kNo,       SystemCursor::kSizeAll,  SystemCursor::kSizeNesw, SystemCursor::kSizeNs,
        SystemCursor::kSizeNwse, SystemCursor::kSizeWe,   SystemCursor::kUpArrow, SystemCursor::kWait,
    };
    for (int32_t i = 0; i < kStandardCursorCount; ++i)
        g_cursors[i] = os::LoadSystemCursor(kinds[i]);
    ++g_cursorLoads;
    g_cursorsStarted = true;
    return true;
}

void ReleaseStandardCursors()
{
    g_cursorsStarted = false;
}

os::CursorHandle GetStandardCursor(int32_t index)
{
    return index >= 0 && index < kStandardCursorCount ? g_cursors[index] : nullptr;
}

int32_t StandardCursorLoads()
{
    return g_cursorLoads;
}

bool InitDefaultFont()
{
    if (g_font)
        return false;
    os::LogFont description;
    description.face = "ANSI Var";
    g_font = os::CreateDefaultGuiFont(description);
    return g_font != 0;
}

void ReleaseDefaultFont()
{
    if (!g_font)
        return;
    os::DeleteDefaultGuiFont(g_font);
    g_font = 0;
}

os::GdiHandle GetDefaultFont()
{
    return g_font;
}

bool InitMemoryDC()
{
    if (g_memoryDc)
        return false;
    g_memoryDc = os::CreateMemoryDc();
    for (CacheEntry& e : g_penCache)
        e = {};
    for (CacheEntry& e : g_brushCache)
        e = {};
    return g_memoryDc != 0;
}

void ReleaseMemoryDC()
{
    if (g_memoryDc)
        os::DeleteMemoryDc(g_memoryDc);
    g_memoryDc = 0;
    for (CacheEntry* cache : {g_penCache, g_brushCache})
        for (int i = 0; i < 10; ++i) {
            if (cache[i].object)
                os::DeleteObject(cache[i].object);
            cache[i] = {};
        }
}

os::GdiHandle GetMemoryDC()
{
    return g_memoryDc;
}

} // namespace VT::AFW
