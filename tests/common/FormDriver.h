#pragma once

#include "afw/Window.h"
#include "wdg/Control.h"
#include "wdg/FormStack.h"

#include <cstdint>

namespace wdgtest {

// Drives a form stack as a user would: finds a control by id in the active layers, clicks at its
// centre (layer position plus control rectangle), types keys and advances ticks, all through the
// stack's own event entry.
class FormDriver
{
public:
    explicit FormDriver(VT::WDG::FormStack& stack) : m_stack(stack) {}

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
    bool Click(int32_t id, int32_t button = 1)
    {
        VT::WDG::Control* control = Find(id);
        if (!control)
            return false;
        const VT::PXL::RegionRect layer = m_stack.GetLayerRect(control->GetForm());
        const VT::PXL::RegionRect& r = control->GetRect();
        const int32_t x = layer.left + (r.left + r.right) / 2;
        const int32_t y = layer.top + (r.top + r.bottom) / 2;
        VT::AFW::MouseMoveInfo move{x, y, 0};
        m_stack.HandleEvent(VT::AFW::kEventMouseMove, &move);
        VT::AFW::MouseButtonInfo press{x, y, 0, button, 1};
        m_stack.HandleEvent(VT::AFW::kEventMouseButton, &press);
        VT::AFW::MouseButtonInfo release{x, y, 0, button, 2};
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
};

} // namespace wdgtest
