#pragma once

#include "afw/EventTarget.h"
#include "afw/Picture.h"
#include "platform/pxl/RectRegion.h"
#include "wdg/Form.h"

#include <cstdint>
#include <vector>

namespace VT::AFW {
class Window;
struct KeyDownInfo;
}

namespace VT::WDG {

class Control;
class FormHost;

// Shows up to 64 forms (layers) in one window: arranges the active layers one below the other,
// composites what they report as dirty into a back buffer, invalidates the matching window
// rectangles, routes the window's events to the layer under the mouse (in its coordinates) and
// keeps what spans forms: mouse capture, hover, cursor, keyboard focus and keyboard target. An
// overlay form above every layer shows one control at a time (an open pop-up menu).
//
// Every call on the host window is skipped while the host has no window.
class FormStack : public VT::AFW::EventTarget
{
public:
    static constexpr uint32_t kMaxLayers = 64;

    FormStack();
    // Hides the overlay control (its owner keeps it; the overlay deletes no control), removes every
    // layer without deleting forms.
    ~FormStack() override;

    bool SendEvent(int32_t code, void* data) override { return HandleEvent(code, data); }
    // The overlay form first (mouse and keys), then DispatchEvent.
    bool HandleEvent(int32_t code, void* data) override;
    // The new layer count; a 65th layer is refused (the count comes back unchanged).
    virtual uint32_t AddLayer(Form* form, int32_t left, int32_t top, int32_t right, int32_t bottom, bool active);
    // Below the active layers, at the form's size.
    virtual uint32_t AddLayerBelow(Form* form, bool active);
    virtual uint32_t LoadLayer(Form* form, int32_t formId, int32_t left, int32_t top, int32_t right, int32_t bottom,
                               bool active);
    virtual uint32_t LoadLayerBelow(Form* form, int32_t formId, bool active);
    // Forgets every pointer into the form (capture, hover, cursor, focus, keyboard target) and
    // unloads it; the caller deletes it.
    virtual void RemoveLayer(Form* form);
    virtual void RemoveAllLayers();
    virtual void Update(Form* form);
    virtual void SetLayerActive(Form* form, bool active);
    virtual void SwitchActiveLayer(Form* deactivate, Form* activate);
    virtual void ResizeLayer(Form* form, int32_t width, int32_t height);
    // A control became disabled or hidden: it loses the keyboard focus.
    virtual void OnControlStateChanged(Control* control);
    // A control leaves its form: the focus and the keyboard target let go of it, whatever is
    // pressing it at the time (Space on a button whose action removes the button).
    virtual void ForgetControl(Control* control);
    virtual void RequestKeyboardFocus(Control* control, Form* form, bool focusable);
    virtual bool SetKeyboardTarget(Control* control, bool on);
    // Called by Form::RequestUpdate for a transparent form; nothing to do.
    virtual void OnFormUpdateRequested(Form*) {}
    virtual bool CaptureMouse(Form* form);
    virtual bool ReleaseMouse();
    virtual void SetCursor(Form* form, int32_t cursorId);
    virtual void RestoreCursor();
    virtual void ReleaseKeyboardTarget();
    virtual void OnLayerResized(Form* form);
    virtual void RestackFrom(Form* form);
    virtual void Tick(void* tickData);
    virtual bool DispatchEvent(int32_t code, void* data);
    virtual bool DispatchMouse(int32_t code, void* data);
    virtual Control* FindItemAt(int32_t x, int32_t y, int32_t& itemId);
    virtual Control* FindControlByItem(int32_t itemId);
    virtual void ShowOverlayControl(Control* control);
    virtual void HideOverlayControl();
    // Form coordinates to stack coordinates and back: the layer's top-left corner is added or
    // subtracted (nothing for the overlay form or a form that is no layer). Each returns true.
    virtual bool RectToStack(const Form* form, os::Rect& rect) const;
    virtual bool PointToStack(const Form* form, os::Point& point) const;
    virtual bool PointToForm(const Form* form, os::Point& point) const;
    // Form coordinates to screen coordinates: the stack translation, then the host window's
    // client-to-screen conversion (skipped without a window). Each returns true.
    virtual bool RectToWindow(const Form* form, os::Rect& rect) const;
    virtual bool PointToWindow(const Form* form, os::Point& point) const;

    void SetHost(FormHost* host) { m_host = host; }
    FormHost* GetHost() const { return m_host; }
    // The host's window, or null.
    VT::AFW::Window* GetWindow() const;
    // (largest right, largest bottom) over the active layers, from 0.
    FormSize GetExtent() const;
    uint32_t LayerCount() const { return uint32_t(m_layers.size()); }
    Form* GetLayerForm(uint32_t index) const { return index < m_layers.size() ? m_layers[index].form : nullptr; }
    VT::PXL::RegionRect GetLayerRect(const Form* form) const;
    // Repaints what the forms report (incremental) or everything into the picture; false while
    // a composite, update or tick is running.
    bool Composite(VT::AFW::Picture& picture, bool incremental);
    VT::AFW::Picture& GetBackBuffer() { return m_backBuffer; }
    Form& GetOverlayForm() { return m_overlay; }
    Control* GetFocusControl() const { return m_focusControl; }
    // The focus came by Tab: the focused control is drawn with a focus frame until a click moves
    // the focus.
    bool IsFocusShown() const { return m_focusShown && m_focusControl; }
    // Tab (forward) or Shift+Tab: the focus moves to the next tab stop of the active layers, in
    // their order and the forms' control order, round at the end; false when there is none.
    bool MoveFocusByKey(bool forward);
    Control* GetKeyboardTarget() const { return m_keyboardTarget; }
    Form* GetCaptureForm() const { return m_captureForm; }
    Form* GetHoverForm() const { return m_hoverForm; }
    void SetSimplificationLimit(int32_t limit) { m_limit = limit; }
    // Raised around a window paint so that no composite runs meanwhile.
    void RaiseNesting() { ++m_nesting; }
    void LowerNesting() { --m_nesting; }

private:
    struct Layer
    {
        Form* form;
        int32_t left;
        int32_t top;
        int32_t right;
        int32_t bottom;
    };

    Layer* FindLayer(const Form* form);
    void GiveProvider(Form* form);
    void ClearFocus();
    void ForgetForm(Form* form);
    bool DispatchToLayers(int32_t code, void* data);
    // Tab and Space that no control took: Space presses the control Tab brought the focus to;
    // where it presses nothing, its character goes to the controls and no further.
    bool HandleFocusKey(const VT::AFW::KeyDownInfo& key);
    // Sends a mouse event with its point moved into the form's coordinates, then moves it back.
    bool SendInFormCoordinates(Form* form, int32_t code, void* mouseData);

    std::vector<Layer> m_layers;
    int32_t m_tickGuard = 0;
    int32_t m_nesting = 0;
    Form* m_captureForm = nullptr;
    Form* m_hoverForm = nullptr;
    Form* m_cursorForm = nullptr;
    uint8_t m_fitWindow = 1;
    int32_t m_limit = 200;
    FormHost* m_host = nullptr;
    VT::AFW::Picture m_backBuffer;
    uint8_t m_updateGuard = 0;
    Form* m_focusForm = nullptr;
    Control* m_focusControl = nullptr;
    Control* m_keyboardTarget = nullptr;
    Form m_overlay;
    Control* m_overlayControl = nullptr; // shown, never owned
    int32_t m_consumedButton = 0; // the button whose press closed the overlay, until its release
    bool m_focusShown = false;
    bool m_pressingByKey = false; // Space is clicking the focused control: its click keeps the focus
    bool m_tookKey = false; // the overlay or the focus keys took the last key down: its character too
    bool m_spaceOfFocus = false; // Space on a framed control that presses nothing: its character stays in
};

} // namespace VT::WDG
