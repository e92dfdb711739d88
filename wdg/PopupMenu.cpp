#include "wdg/PopupMenu.h"

namespace VT::WDG {
namespace {

constinit PopupMenu::Style g_defaultStyle{};

} // namespace

void PopupMenu::SetDefaultStyle(int32_t value, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                                uint32_t colour4, bool flag)
{
    g_defaultStyle = {value, colour1, colour2, colour3, colour4, flag};
}

PopupMenu::Style PopupMenu::GetDefaultStyle()
{
    return g_defaultStyle;
}

} // namespace VT::WDG
