#pragma once

#include <cstdint>

namespace VT::WDG {

// The pop-up item menu. Only its process-wide default style exists yet.
class PopupMenu
{
public:
    struct Style
    {
        int32_t value = 0;
        uint32_t colour1 = 0;
        uint32_t colour2 = 0;
        uint32_t colour3 = 0;
        uint32_t colour4 = 0;
        bool flag = false;
    };

    // The player passes 2, 0xFFFFF0FF, 0xFFC8C8C8, 0xFF003200, 0xFF003200, false (ARGB colours).
    static void SetDefaultStyle(int32_t value, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                                uint32_t colour4, bool flag);
    static Style GetDefaultStyle();
};

} // namespace VT::WDG
