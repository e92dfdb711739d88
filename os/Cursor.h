#pragma once
// Mouse cursors, headless: handles are tokens. A system cursor is a constant token of its kind; a
// library cursor is the linked .cur resource itself, checked to hold at least one image. SetCursor
// records the current cursor and counts its calls, which is all a headless display can show.

#include "os/Resource.h"

#include <cstdint>

namespace os {

// An opaque cursor handle; null hides the cursor.
using CursorHandle = const void*;

enum class SystemCursor : int32_t
{
    kArrow,
    kSizeNwse,
    kSizeNesw,
    kSizeNs,
    kSizeWe,
    kSizeAll,
    kCross,
    kWait,
    kHand,
    kIBeam,
    kNo,
    kUpArrow
};

// The constant token of a system cursor.
CursorHandle LoadSystemCursor(SystemCursor cursor);
// The module's "CURSOR" resource of that id when it is a cursor file (.cur: reserved 0, type 2,
// at least one image entry whose data lies inside the file); null otherwise.
CursorHandle LoadCursorResource(const ResourceTable* module, int32_t id);

// Makes the handle the mouse cursor and answers the previous one.
CursorHandle SetCursor(CursorHandle cursor);
CursorHandle GetCurrentCursor();
// How many times SetCursor was called in this process.
uint64_t SetCursorCallCount();

} // namespace os
