#pragma once

#include "afw/Window.h"
#include "wdg/Control.h"
#include "os/gui/Gui.h"
#include "wdg/FormStack.h"
#include "wdg/FormWindow.h"
#include "wdg/PopupMenu.h"

#include <cstdint>

namespace wdgtest {

// Drives a form stack as a user would: finds a control by id in the active layers, clicks at its
// centre (layer position plus control rectangle), types keys and advances ticks, all through the
// stack's own event entry. Driving a form window, clicks go in as the window system's input to
// the window's child (once it exists) and are delivered at once, passing the child's event
// handler.
class FormDriver
{
public:
    explicit FormDriver(VT::WDG::FormStack& stack) : m_stack(stack) {}
    explicit FormDriver(VT::WDG::FormWindow& window) : m_stack(*window.GetStack()), m_window(&window.GetChild()) {}

    // The first control with the id in the active layers, in layer order; null when none.
    VT::WDG::Control* Find(int32_t id) const
    {
        for (uint32_t i = 0; i < m_stack.LayerCount(); ++i) {
            VT::WDG::Form* form = m_stack.GetLayerForm(i);
            if (form && form->IsActive())
                if (VT::WDG::Control* control = form->FindControl(id))
                    return control;
        }
        return nullptr;
    }
    // A left press and release at the control's centre; false when there is no such control.
    bool Click(int32_t id, int32_t button = 1) { return Click(Find(id), button); }
    // The same on a given control (one whose id an earlier layer also uses).
    bool Click(VT::WDG::Control* control, int32_t button = 1)
    {
        if (!control)
            return false;
        const VT::PXL::RegionRect& r = control->GetRect();
        os::Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        m_stack.PointToStack(control->GetForm(), centre);
        const int32_t x = centre.x;
        const int32_t y = centre.y;
        if (m_window && m_window->GetNativeHandle()) {
            const os::Hwnd child = m_window->GetNativeHandle();
            const os::MouseButton which = button == 2 ? os::MouseButton::kRight
                                          : button == 4 ? os::MouseButton::kMiddle
                                                        : os::MouseButton::kLeft;
            os::InjectMouse(child, x, y, which, os::MouseAction::kDown, 0);
            os::InjectMouse(child, x, y, which, os::MouseAction::kUp, 0);
            os::PumpWindowMessages(); // delivered now, as the stack path delivers at once
            return true;
        }
        VT::AFW::MouseMoveInfo move{x, y, 0};
        m_stack.HandleEvent(VT::AFW::kEventMouseMove, &move);
        VT::AFW::MouseButtonInfo press{x, y, 0, button, 1};
        m_stack.HandleEvent(VT::AFW::kEventMouseButton, &press);
        VT::AFW::MouseButtonInfo release{x, y, 0, button, 2};
        m_stack.HandleEvent(VT::AFW::kEventMouseButton, &release);
        return true;
    }
    // Chooses an item of the open menu as a user would: moves onto its row, then presses and
    // releases there (the press clears the menu's release guard). False when the menu is closed
    // or the row lies outside the visible rows.
    bool ChooseMenuItem(VT::WDG::PopupMenu& menu, int32_t index)
    {
        if (!menu.IsOpen() || !menu.GetForm())
            return false;
        const VT::PXL::RegionRect row = menu.RowRect(index);
        const VT::PXL::RegionRect& area = menu.GetItemArea();
        os::Point point{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
        if (point.y < area.top || point.y >= area.bottom)
            return false;
        m_stack.PointToStack(menu.GetForm(), point);
        VT::AFW::MouseMoveInfo move{point.x, point.y, 0};
        m_stack.HandleEvent(VT::AFW::kEventMouseMove, &move);
        VT::AFW::MouseButtonInfo press{point.x, point.y, 0, 1, 1};
        m_stack.HandleEvent(VT::AFW::kEventMouseButton, &press);
        VT::AFW::MouseButtonInfo release{point.x, point.y, 0, 1, 2};
        m_stack.HandleEvent(VT::AFW::kEventMouseButton, &release);
        return true;
    }
    // Key down, character (for a printable key) and key up of one key code.
    void Key(int32_t key, char character = 0)
    {
        VT::AFW::KeyDownInfo down;
        down.key = key;
        down.firstPress = 1;
        m_stack.HandleEvent(VT::AFW::kEventKeyDown, &down);
        if (character) {
            char c = character;
            m_stack.HandleEvent(VT::AFW::kEventChar, &c);
        }
        VT::AFW::KeyUpInfo up;
        up.key = key;
        m_stack.HandleEvent(VT::AFW::kEventKeyUp, &up);
    }
    void Type(const char* text)
    {
        for (const char* p = text; *p; ++p)
            Key(uint8_t(*p), *p);
    }
    // Ticks of the loop: the forms' timers, then an incremental composite.
    void Tick(int32_t count = 1)
    {
        for (int32_t i = 0; i < count; ++i)
            m_stack.HandleEvent(2, nullptr);
    }

private:
    VT::WDG::FormStack& m_stack;
    VT::AFW::Window* m_window = nullptr;
};

} // namespace wdgtest
