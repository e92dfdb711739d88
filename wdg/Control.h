#pragma once

#include "afw/EventTarget.h"
#include "platform/pxl/RectRegion.h"
#include "wdg/ResourceRef.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VT::AFW {
class Picture;
}
namespace VT::PXL {
class DataStream;
}

namespace VT::WDG {

class Font;
class Form;
class FormStack;
class TextElement;

constexpr int32_t kEventMouse = 1000;           // data: MouseEvent
constexpr int32_t kEventCaptureLost = 100001;   // sent to a control
constexpr int32_t kEventFocusChanged = 100002;  // sent to a control; also notified to listeners
constexpr int32_t kNotifyValuePair = 100003;    // listeners: pointer to two int32

// The data record of the mouse event.
struct MouseEvent
{
    int32_t x;
    int32_t y;
    int32_t modifiers;
    int32_t button; // 1 left, 2 right, 4 middle
    int32_t action; // 1 press, 2 release, 3 double click
};

// The largest magnitude of a coordinate of a rectangle read from a form record: far beyond any
// screen, and small enough that the sums and differences of coordinates the controls work out
// (widths, margins, scroll extents) stay far inside 32 bits. A record's rectangle is held to it
// where the form is read.
constexpr int32_t kMaxRecordCoordinate = 1 << 24;
VT::PXL::RegionRect BoundRecordRect(const VT::PXL::RegionRect& rect);

// Receives what a control reports (value changes, choices, focus). Not owned by the control.
class ControlListener
{
public:
    virtual ~ControlListener() = default;
    virtual bool OnControlEvent(int32_t controlId, int32_t code, void* data) = 0;
};

// The base of every form element: a rectangle in form coordinates, an id, a layer (0-7, higher
// lies above), enabled/visible states, pending invalidation bits the form collects when it
// repaints, and listeners. Created by the registry from a type name, it reads its record (which
// starts with the base record below) and is then added to a form.
//
// Base record, little endian, no padding, written in version 6:
//   0  int32  version
//   4  int32  left, top, right, bottom
//   20 uint8  transparent (0/1)
//   21 int32  anchors
//   25 int32  layer (as read)
//   29        the derived control's record
// Versions 0-5 hold a legacy module name (8-bit length + bytes) and a few words instead, no
// rectangle and no layer.
class Control : public VT::AFW::EventTarget
{
public:
    Control() = default;
    // Does not detach: the form detaches before deleting.
    ~Control() override = default;

    bool SendEvent(int32_t code, void* data) override { return HandleEvent(code, data); }
    bool HandleEvent(int32_t code, void* data) override;
    virtual void SetId(int32_t id) { m_id = id; }
    // Above 7 stores 6.
    virtual void SetLayer(int32_t layer);
    virtual void BringToFront();
    virtual void SetRect(const VT::PXL::RegionRect& rect);
    virtual bool IsTransparent() const { return m_transparent != 0; }
    // False for a transparent control; else the rectangle.
    virtual bool GetOpaqueRegion(VT::PXL::RectRegion& region) const;
    virtual void SetEnabled(bool enabled);
    virtual void SetVisible(bool visible);
    virtual bool HasItemId() const { return GetItemId(false) >= 0; }
    virtual int32_t GetItemId(bool none) const { return none ? -1 : m_itemId; }
    virtual int32_t GetItemIdAt(int32_t, int32_t) const { return GetItemId(false); }
    virtual bool HasItem(int32_t id) const { return GetItemId(false) >= 0 && GetItemId(false) == id; }
    virtual void SetItemId(int32_t id) { m_itemId = id; }
    virtual void SetHighlight(int32_t value);
    virtual int32_t GetHighlight() const { return m_highlight; }
    // ORs the bits into the pending ones; 0 stands for 0x0000FFFF.
    virtual void Invalidate(uint32_t bits);
    // False for bits 0; else the rectangle.
    virtual bool GetDirtyRegion(VT::PXL::RectRegion& region, uint32_t bits) const;
    virtual void ClearInvalidation() { m_pending = 0; }
    virtual void AttachToForm(Form* form) { m_form = form; }
    virtual void DetachFromForm() { m_form = nullptr; }
    virtual void OnFormBroadcast() {}
    // Draws the control into the form's picture; the base draws nothing.
    virtual void Paint(VT::AFW::Picture&) {}
    // Paint once per rectangle of the region, clipped to it (and to a clip already set).
    virtual void PaintClipped(VT::AFW::Picture& picture, const VT::PXL::RectRegion& clip);
    // The overlay of item controls; no overlay is ever installed, so nothing is drawn.
    virtual void PaintOverlay(VT::AFW::Picture&, const VT::PXL::RectRegion&) {}
    // A hook with one argument; empty in the base.
    virtual void OnHook(void*) {}
    virtual void OnFocusChanged() {}
    virtual void AddListener(ControlListener* listener);
    // Removes the first entry; during a notification the entry is only blanked and the list is
    // closed up when the notification ends, so the walk never sees a moved list.
    virtual void RemoveListener(ControlListener* listener);
    virtual bool ReadRecord(VT::PXL::DataStream& stream);
    virtual bool WriteRecord(VT::PXL::DataStream& stream);
    virtual FormStack* GetSubStack() const { return nullptr; }
    // The OR of the listeners' answers; with stopAtFirst true at the first that handled it.
    virtual bool NotifyListeners(int32_t code, void* data, bool stopAtFirst);
    virtual bool NotifyListenersValue(int32_t a, int32_t b);

    // Called by the form stack when the keyboard focus moves; only for a focusable control.
    void SetFocused(bool focused);
    // Tab reaches the control (a focusable one, or a button that takes no focus from a click).
    virtual bool IsTabStop() const { return m_focusable != 0; }
    // Space on the control while Tab has brought the focus to it: true when it acted as if
    // clicked.
    virtual bool PressByKey() { return false; }

    // What the control does through its form; nothing (or null) while detached.
    VT::AFW::Picture* AcquirePicture(int32_t id);
    void ReleasePictureId(int32_t id);
    // A reference against the form's picture or font cache: acquire the stored id, change it
    // (releasing the old one first), release it.
    void AcquirePictureRef(ResourceRef<VT::AFW::Picture>& ref);
    void SetPictureRef(ResourceRef<VT::AFW::Picture>& ref, int32_t id);
    void ReleasePicture(ResourceRef<VT::AFW::Picture>& ref);
    void AcquireFontRef(ResourceRef<Font>& ref);
    void SetFontRef(ResourceRef<Font>& ref, int32_t id);
    void ReleaseFont(ResourceRef<Font>& ref);
    void AcquireTextElement(TextElement& element);
    void ReleaseTextElement(TextElement& element);
    void AddTimer(int32_t value, int32_t interval);
    void RemoveTimer(int32_t value);
    void CaptureMouse();
    // Only when this control holds the capture.
    void ReleaseMouse();
    bool HasMouseCapture() const;
    void SetCursor(int32_t cursorId);
    void RestoreCursor();
    // Takes the keyboard focus and becomes the stack's keyboard target.
    void BeginEditing();
    void EndEditing();

    const std::string& GetTypeName() const { return m_typeName; }
    void SetTypeName(const char* name) { m_typeName = name ? name : ""; }
    const std::string& GetSecondName() const { return m_secondName; }
    void SetSecondName(const char* name) { m_secondName = name ? name : ""; }
    const VT::PXL::RegionRect& GetRect() const { return m_rect; }
    int32_t GetId() const { return m_id; }
    int32_t GetLayer() const { return m_layer; }
    int32_t GetAnchors() const { return m_anchors; }
    void SetTransparent(bool on) { m_transparent = on ? 1 : 0; }
    bool IsFocusable() const { return m_focusable != 0; }
    void SetFocusable(bool on) { m_focusable = on ? 1 : 0; }
    bool IsFocused() const { return m_focused != 0; }
    // Tab brought the focus here and the stack shows it: the keyboard drives the control.
    bool HasShownFocus() const;
    uint32_t GetPendingInvalidation() const { return m_pending; }
    bool IsEnabled() const { return m_enabled != 0; }
    bool IsVisible() const { return m_visible != 0; }
    Form* GetForm() const { return m_form; }
    size_t ListenerCount() const;

private:
    void CompactListeners();

    std::string m_typeName;
    std::string m_secondName;
    VT::PXL::RegionRect m_rect;
    int32_t m_id = 0;
    int32_t m_layer = 3;
    uint8_t m_transparent = 1;
    int32_t m_anchors = 0;
    uint8_t m_focusable = 0;
    uint8_t m_focused = 0;
    uint32_t m_pending = 0;
    uint8_t m_enabled = 0;
    uint8_t m_visible = 0;
    int32_t m_itemId = -1;
    int32_t m_highlight = 0;
    Form* m_form = nullptr;
    std::vector<ControlListener*> m_listeners;
    int32_t m_notifying = 0; // nested notifications in progress
};

} // namespace VT::WDG
