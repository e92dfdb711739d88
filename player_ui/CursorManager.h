#pragma once

#include <cstdint>

// The player's mouse-cursor table and a scoped way to show one of its cursors while a long
// operation of the GUI thread runs.
//
// Ids: 0 none (hidden), 1 arrow, 2 size NW-SE, 3 size NE-SW, 4 size N-S, 5 size W-E, 6 move,
// 7 cross, 8-10 the library's cursors 500-502, 11 wait, 12 the library's cursor 502.
class CursorManager
{
public:
    static constexpr int32_t kCursorCount = 13;
    static constexpr int32_t kArrow = 1;
    static constexpr int32_t kWait = 11;

    // Stores owner and argument; with no owner shows the cursor id unless it is current already.
    CursorManager(int32_t id, void* owner, int32_t argument);

    // Loads the 13 handles; the library's cursors come from the module set by
    // AfwSetModuleInstance.
    static void LoadCursors();
    // With no owner: back to the arrow unless it is current.
    void RestoreDefault();

    static int32_t CurrentId();
    // The table's handle of an id (null for 0, out of range or not loaded).
    static const void* Handle(int32_t id);

private:
    void* m_owner;
    [[maybe_unused]] int32_t m_argument;
};
