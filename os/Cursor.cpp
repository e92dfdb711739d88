#include "os/Cursor.h"

#include "os/gui/X11Backend.h"

#include <atomic>

namespace os {
namespace {

struct SystemCursorToken
{
    SystemCursor kind;
};
constexpr SystemCursorToken kSystemCursors[] = {
    {SystemCursor::kArrow},  {SystemCursor::kSizeNwse}, {SystemCursor::kSizeNesw},
    {SystemCursor::kSizeNs}, {SystemCursor::kSizeWe},   {SystemCursor::kSizeAll},
    {SystemCursor::kCross},  {SystemCursor::kWait},     {SystemCursor::kHand},
    {SystemCursor::kIBeam},  {SystemCursor::kNo},       {SystemCursor::kUpArrow},
};

constinit std::atomic<CursorHandle> g_current{nullptr};
constinit std::atomic<uint64_t> g_setCalls{0};

uint32_t Read16(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Read32(const unsigned char* p)
{
    return Read16(p) | Read16(p + 2) << 16;
}

} // namespace

CursorHandle LoadSystemCursor(SystemCursor cursor)
{
    const auto index = static_cast<size_t>(cursor);
    return index < std::size(kSystemCursors) ? &kSystemCursors[index] : nullptr;
}

CursorHandle LoadCursorResource(const ResourceTable* module, int32_t id)
{
    // .cur file: ICONDIR {reserved 0, type 2, count}, then count 16-byte entries {width, height,
    // colours, reserved, hotspot x, hotspot y, data size, data offset}.
    const ResourceEntry* entry = FindResource(module, id, "CURSOR");
    if (!entry || entry->size < 6)
        return nullptr;
    const unsigned char* data = entry->data;
    const uint32_t count = Read16(data + 4);
    if (Read16(data) != 0 || Read16(data + 2) != 2 || count == 0 || entry->size < 6 + 16 * size_t(count))
        return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = data + 6 + 16 * i;
        const uint64_t size = Read32(e + 8);
        const uint64_t offset = Read32(e + 12);
        if (size == 0 || offset + size > entry->size)
            return nullptr;
    }
    return entry;
}

CursorHandle SetCursor(CursorHandle cursor)
{
    g_setCalls.fetch_add(1, std::memory_order_relaxed);
    x11::ApplyCursor(cursor);
    return g_current.exchange(cursor, std::memory_order_acq_rel);
}

CursorHandle GetCurrentCursor()
{
    return g_current.load(std::memory_order_acquire);
}

uint64_t SetCursorCallCount()
{
    return g_setCalls.load(std::memory_order_relaxed);
}

} // namespace os
