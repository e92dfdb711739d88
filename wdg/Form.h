#pragma once

#include <cstdint>

namespace VT::PXL {
class RectRegion;
}

namespace VT::WDG {

class Control;

// What a control asks of the form it is attached to. Forms (layers of a form stack, read from
// FRM resources) build on these; the base does nothing, so a control may be attached to a bare
// form.
class Form
{
public:
    Form() = default;
    virtual ~Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Re-sorts the control after its layer changed.
    virtual void ReorderControl(Control*) {}
    // Moves the control behind the last control of its own layer.
    virtual void BringControlToFront(Control*) {}
    virtual void OnControlEnabledChanged(Control*) {}
    virtual void OnControlVisibleChanged(Control*) {}
    // Adds an area (form coordinates) to be repainted from the form.
    virtual void AddDirtyRegion(const VT::PXL::RectRegion&) {}
    virtual void RequestUpdate() {}
    // A focusable control takes the keyboard focus of the form's stack; otherwise the focus is
    // cleared.
    virtual void RequestKeyboardFocus(Control*, bool) {}
};

} // namespace VT::WDG
