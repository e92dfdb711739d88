#pragma once

#include "afw/EventTarget.h"
#include "os/gui/Gui.h"
#include "platform/pxl/RectRegion.h"
#include "wdg/AreaElement.h"

#include <cstdint>
#include <vector>

namespace VT::AFW {
class Picture;
}
namespace VT::PXL {
class DataStream;
}

namespace VT::WDG {

class Control;
class FontCache;
class FormStack;
class PictureCache;
class ResourceProvider;

constexpr int32_t kEventFormTick = 2; // data: the loop's TickInfo

struct FormSize
{
    int32_t width = 0;
    int32_t height = 0;
};

// One rectangular page of user interface: a background and a list of owned controls sorted by
// layer (ascending; equal layers in insertion order; the first is painted first and hit last).
// Its layout is an FRM resource read through the resource provider; a form stack shows it.
//
// FRM resource, little endian, no padding; a string is an int32 count and its bytes:
//   int32 version (4 when written)
//   version 1: int32 background picture id; other versions: the background area record (20)
//   versions 3 and above: int32 width, height
//   int32 control count, then the control entries:
//     version 4 and above: int32 entry version (1), int32 id, type name, second name, record
//     below 4: int32 id, int32 left, top, right, bottom, record (whose legacy base record holds
//              the module name that picks the type)
// Controls with a negative id are not written.
class Form : public VT::AFW::EventTarget
{
public:
    Form();
    // Unloads, then detaches and deletes every control (last first).
    ~Form() override;

    bool SendEvent(int32_t code, void* data) override { return HandleEvent(code, data); }
    // Ticks the control timers (2), dispatches mouse (1000-1099) and keys (1100-1199) and offers
    // every other event to all visible controls, disabled ones included.
    bool HandleEvent(int32_t code, void* data) override;
    // False (the form emptied) when the FRM resource is missing; true otherwise, even when its
    // data is short.
    virtual bool Load(int32_t formId);
    virtual void SetSize(FormSize size);
    virtual void SetActive(bool active);
    virtual FormSize GetSize() const { return m_size; }
    virtual void Resize(FormSize size) { SetSize(size); }
    virtual FormSize GetReferenceSize() const { return m_referenceSize; }
    virtual void SetReferenceSize(FormSize size) { m_referenceSize = size; }
    virtual bool IsTransparent() const { return m_transparentBackground != 0; }
    virtual bool GetOpaqueRegion(VT::PXL::RectRegion& region) const;
    virtual void SetResourceProvider(ResourceProvider* provider) { m_provider = provider; }
    virtual void SetHost(FormStack* host) { m_host = host; }
    virtual void OnLoaded();
    virtual void Unload();
    virtual void MarkFullRepaint() { m_fullRepaint = 1; }
    // Adds an area (form coordinates) to be repainted from the form.
    virtual void AddDirtyRegion(const VT::PXL::RectRegion& region);
    virtual void AddDirtyRect(const VT::PXL::RegionRect& rect);
    virtual bool GetUpdateRegion(VT::PXL::RectRegion& region);
    virtual void ClearUpdate();
    // Takes ownership.
    virtual void AddControl(Control* control);
    // Moves the control behind the last control of its own layer.
    virtual void BringControlToFront(Control* control);
    // Detaches the first control with the id and leaves it to the caller.
    virtual Control* RemoveControl(int32_t id);
    // Detaches this very control, whatever its id now, and leaves it to the caller; null when the
    // form does not hold it.
    Control* TakeControl(Control* control);
    virtual void DeleteControl(int32_t id);
    virtual void DeleteAllControls();
    // Re-sorts the control after its layer changed.
    virtual void ReorderControl(Control* control);
    virtual void OnControlEnabledChanged(Control* control);
    virtual void OnControlVisibleChanged(Control* control);
    // A focusable control takes the keyboard focus of the form's stack; otherwise the focus is
    // cleared.
    virtual void RequestKeyboardFocus(Control* control, bool focusable);
    // Key events go first to the control while it edits; without a stack only the flag returns.
    virtual bool SetKeyboardTarget(Control* control, bool on);
    virtual void SetCursor(Control* control, int32_t cursorId);
    virtual void RestoreCursor();
    virtual void BroadcastToControls();
    // Draws the background and every visible control touching the clip region.
    virtual bool Paint(VT::AFW::Picture& picture, const VT::PXL::RectRegion& clip);
    virtual bool Read(VT::PXL::DataStream& stream);
    virtual bool Write(VT::PXL::DataStream& stream) const;
    // Form coordinates to screen coordinates (PointToWindow, RectToWindow) or to the coordinates
    // of the form's stack (PointToStack, RectToStack); the stack converts, nothing changes without
    // one.
    virtual void PointToWindow(os::Point& point) const;
    virtual void PointToStack(os::Point& point) const;
    virtual void RectToWindow(os::Rect& rect) const;
    virtual void RectToStack(os::Rect& rect) const;
    // The enabled control with an item at the point (its item id in itemId), or null.
    virtual Control* FindItemAt(int32_t x, int32_t y, int32_t& itemId);
    virtual Control* FindControlByItem(int32_t itemId);
    virtual bool HandleMouseEvent(int32_t code, void* data);
    virtual void DrawBackgroundRect(VT::AFW::Picture& picture, const VT::PXL::RegionRect& rect);
    virtual void DrawBackground(VT::AFW::Picture& picture, const VT::PXL::RectRegion& clip);
    virtual void RequestUpdate();

    Control* FindControl(int32_t id) const;
    void SetBackgroundMode(int32_t mode);
    void SetBackgroundPicture(int32_t pictureId);
    void SetBackgroundColour(uint32_t colour);
    PictureCache* GetPictureCache() const;
    FontCache* GetFontCache() const;
    // The control receives event 2 every interval + 1 ticks; value tells its timers apart.
    void AddControlTimer(Control* control, int32_t value, int32_t interval);
    // Removes the first entry of the control with the value.
    void RemoveControlTimer(Control* control, int32_t value);
    // Removes every entry of the control.
    void RemoveControlTimers(Control* control);
    void SetMouseCapture(Control* control);
    void ReleaseMouseCapture();

    int32_t GetFormId() const { return m_formId; }
    bool IsLoaded() const { return m_loaded != 0; }
    bool IsActive() const { return m_active != 0; }
    FormSize GetMinimumSize() const { return m_minimumSize; }
    const AreaElement& GetBackground() const { return m_background; }
    ResourceProvider* GetResourceProvider() const { return m_provider; }
    FormStack* GetHost() const { return m_host; }
    // The frame the keyboard focus shows around a control, over what the control drew.
    static void DrawFocusFrame(VT::AFW::Picture& picture, const VT::PXL::RegionRect& rect);
    const std::vector<Control*>& Controls() const { return m_controls; }
    Control* GetCaptureControl() const { return m_capture; }
    Control* GetHoverControl() const { return m_hover; }
    Control* GetCursorOwner() const { return m_cursorOwner; }
    size_t TimerCount() const;
    bool IsFullRepaintPending() const { return m_fullRepaint != 0; }

private:
    struct ControlTimer
    {
        Control* control;
        int32_t value;
        int32_t interval;
        int32_t countdown;
    };

    bool ReadControl(VT::PXL::DataStream& stream, bool legacy);
    void InsertByLayer(Control* control);
    // The index of the control in the list, or -1.
    int32_t IndexOf(const Control* control) const;
    void ForgetControl(Control* control);
    bool DispatchToControls(int32_t code, void* data, bool stopAtFirst, bool enabledOnly);
    void TickTimers(void* data);
    void SweepTimers();

    uint8_t m_loaded = 0;
    int32_t m_formId = -1;
    FormSize m_size{300, 200};
    FormSize m_minimumSize;
    FormSize m_referenceSize;
    AreaElement m_background;
    uint8_t m_active = 0;
    uint8_t m_transparentBackground = 0;
    uint8_t m_acquireFlag = 0;
    ResourceProvider* m_provider = nullptr;
    FormStack* m_host = nullptr;
    std::vector<Control*> m_controls;
    Control* m_capture = nullptr;
    Control* m_hover = nullptr;
    Control* m_hoverCandidate = nullptr;
    Control* m_cursorOwner = nullptr;
    uint8_t m_layersChanged = 1;
    uint8_t m_fullRepaint = 1;
    VT::PXL::RectRegion m_dirty;
    std::vector<ControlTimer> m_timers;
    int32_t m_tickDepth = 0; // timer walks in progress; removed entries are blanked meanwhile
    uint8_t m_listChanged = 0;
    Control* m_nextControl = nullptr;
};

} // namespace VT::WDG
