#include "wdg/Control.h"

#include "afw/Picture.h"
#include "platform/pxl/DataStream.h"
#include "wdg/AreaElement.h"
#include "wdg/Font.h"
#include "wdg/Form.h"
#include "wdg/FormStack.h"
#include "wdg/ResourceCache.h"
#include "wdg/StreamState.h"

#include <algorithm>

namespace VT::WDG {
namespace {

bool SameRect(const VT::PXL::RegionRect& a, const VT::PXL::RegionRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void SetRegionToRect(VT::PXL::RectRegion& region, const VT::PXL::RegionRect& rect)
{
    region.Clear();
    if (!rect.IsEmpty())
        region.extents = rect;
}

} // namespace

bool Control::HandleEvent(int32_t code, void* data)
{
    if (code == kEventMouse) {
        const auto* mouse = static_cast<const MouseEvent*>(data);
        if (mouse && mouse->button == 1 && mouse->action != 2 && m_form)
            m_form->RequestKeyboardFocus(this, m_focusable != 0);
        return false;
    }
    if (code == kEventFocusChanged) {
        OnFocusChanged();
        return true;
    }
    return false;
}

void Control::SetLayer(int32_t layer)
{
    // Above 7 is stored as 6, not 7.
    if (layer > 7)
        layer = 6;
    if (layer == m_layer)
        return;
    m_layer = layer;
    if (m_form)
        m_form->ReorderControl(this);
}

void Control::BringToFront()
{
    if (m_form)
        m_form->BringControlToFront(this);
}

void Control::SetRect(const VT::PXL::RegionRect& rect)
{
    if (SameRect(rect, m_rect))
        return;
    Invalidate(0);
    if (!m_form) {
        m_rect = rect;
        return;
    }
    // The uncovered part of the old place is repainted from the form; the new place through the
    // control's own invalidation.
    VT::PXL::RectRegion oldPlace;
    VT::PXL::RectRegion newPlace;
    VT::PXL::RectRegion uncovered;
    SetRegionToRect(oldPlace, m_rect);
    m_rect = rect;
    SetRegionToRect(newPlace, m_rect);
    uncovered.Subtract(oldPlace, newPlace);
    m_form->AddDirtyRegion(uncovered);
    m_form->RequestUpdate();
}

bool Control::GetOpaqueRegion(VT::PXL::RectRegion& region) const
{
    if (m_transparent)
        return false;
    SetRegionToRect(region, m_rect);
    return true;
}

void Control::SetEnabled(bool enabled)
{
    const uint8_t value = enabled ? 1 : 0;
    if (value == m_enabled)
        return;
    m_enabled = value;
    if (m_form)
        m_form->OnControlEnabledChanged(this);
}

void Control::SetVisible(bool visible)
{
    const uint8_t value = visible ? 1 : 0;
    if (value == m_visible)
        return;
    m_visible = value;
    if (m_form)
        m_form->OnControlVisibleChanged(this);
    if (m_visible)
        Invalidate(0);
}

void Control::SetHighlight(int32_t value)
{
    if (value == m_highlight)
        return;
    m_highlight = value;
    Invalidate(0);
}

void Control::Invalidate(uint32_t bits)
{
    m_pending |= bits == 0 ? 0x0000FFFFu : bits;
}

bool Control::GetDirtyRegion(VT::PXL::RectRegion& region, uint32_t bits) const
{
    if (bits == 0)
        return false;
    SetRegionToRect(region, m_rect);
    return true;
}

void Control::AddListener(ControlListener* listener)
{
    m_listeners.push_back(listener);
}

void Control::RemoveListener(ControlListener* listener)
{
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end() || !listener)
        return;
    if (m_notifying > 0)
        *it = nullptr;
    else
        m_listeners.erase(it);
}

size_t Control::ListenerCount() const
{
    return size_t(std::count_if(m_listeners.begin(), m_listeners.end(),
                                [](const ControlListener* l) { return l != nullptr; }));
}

void Control::CompactListeners()
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), nullptr), m_listeners.end());
}

bool Control::NotifyListeners(int32_t code, void* data, bool stopAtFirst)
{
    // Walks the listeners present at the start; ones added meanwhile wait for the next
    // notification, ones removed meanwhile are blanked and skipped.
    const size_t count = m_listeners.size();
    bool handled = false;
    ++m_notifying;
    for (size_t i = 0; i < count && i < m_listeners.size(); ++i) {
        ControlListener* listener = m_listeners[i];
        if (!listener)
            continue;
        if (listener->OnControlEvent(m_id, code, data)) {
            handled = true;
            if (stopAtFirst)
                break;
        }
    }
    if (--m_notifying == 0)
        CompactListeners();
    return handled;
}

bool Control::NotifyListenersValue(int32_t a, int32_t b)
{
    int32_t pair[2] = {a, b};
    return NotifyListeners(kNotifyValuePair, pair, false);
}

bool Control::HasShownFocus() const
{
    const FormStack* stack = m_form ? m_form->GetHost() : nullptr;
    return stack && stack->IsFocusShown() && stack->GetFocusControl() == this;
}

void Control::SetFocused(bool focused)
{
    if (!m_focusable)
        return;
    m_focused = focused ? 1 : 0;
    Invalidate(0);
    int32_t record[3] = {0, 0, focused ? 1 : 0};
    NotifyListeners(kEventFocusChanged, record, false);
}

VT::PXL::RegionRect BoundRecordRect(const VT::PXL::RegionRect& rect)
{
    const auto bound = [](int32_t v) { return std::clamp(v, -kMaxRecordCoordinate, kMaxRecordCoordinate); };
    return {bound(rect.left), bound(rect.top), bound(rect.right), bound(rect.bottom)};
}

bool Control::ReadRecord(VT::PXL::DataStream& stream)
{
    // Compared unsigned: a negative version counts as a large, current one.
    const uint32_t version = stream.ReadUInt32();
    if (version >= 6) {
        VT::PXL::RegionRect rect;
        rect.left = stream.ReadInt32();
        rect.top = stream.ReadInt32();
        rect.right = stream.ReadInt32();
        rect.bottom = stream.ReadInt32();
        SetRect(BoundRecordRect(rect));
        m_transparent = stream.ReadByte();
        m_anchors = stream.ReadInt32();
        m_layer = stream.ReadInt32();
        return IsStreamGood(stream);
    }
    // Versions 0-5: a legacy module name, discarded, then a few words; no rectangle, no layer.
    delete[] stream.ReadShortString();
    m_anchors = 0;
    switch (version) {
    case 0:
    case 1:
        stream.ReadInt32();
        break;
    case 2:
        stream.ReadInt32();
        stream.ReadInt32();
        break;
    case 3:
        stream.ReadInt32();
        m_transparent = stream.ReadInt32() != 0 ? 1 : m_transparent;
        stream.ReadInt32();
        break;
    case 4:
        stream.ReadInt32();
        m_transparent = stream.ReadInt32() != 0 ? 1 : m_transparent;
        break;
    default: // 5
        stream.ReadInt32();
        m_transparent = stream.ReadInt32() != 0 ? 1 : m_transparent;
        m_anchors = stream.ReadInt32();
        break;
    }
    return IsStreamGood(stream);
}

bool Control::WriteRecord(VT::PXL::DataStream& stream)
{
    stream.WriteInt32(6);
    stream.WriteInt32(m_rect.left);
    stream.WriteInt32(m_rect.top);
    stream.WriteInt32(m_rect.right);
    stream.WriteInt32(m_rect.bottom);
    stream.WriteByte(m_transparent);
    stream.WriteInt32(m_anchors);
    stream.WriteInt32(m_layer);
    return IsStreamGood(stream);
}

} // namespace VT::WDG

namespace VT::WDG {

void Control::PaintClipped(VT::AFW::Picture& picture, const VT::PXL::RectRegion& clip)
{
    auto paintIn = [&](const VT::PXL::RegionRect& rect) {
        VT::AFW::PictureClipScope scope(picture);
        VT::AFW::PictureRect area{rect.left, rect.top, rect.right, rect.bottom};
        if (picture.IsClipActive()) {
            const VT::AFW::PictureRect current = picture.Clip();
            area = {std::max(area.left, current.left), std::max(area.top, current.top),
                    std::min(area.right, current.right), std::min(area.bottom, current.bottom)};
            if (area.left >= area.right || area.top >= area.bottom)
                area = {};
        }
        picture.SetClip(area);
        Paint(picture);
    };
    if (!clip.first) {
        if (!clip.extents.IsEmpty())
            paintIn(clip.extents);
    } else {
        for (const VT::PXL::RectNode* node = clip.first; node; node = node->next)
            paintIn({node->left, node->top, node->right, node->bottom});
    }
}

VT::AFW::Picture* Control::AcquirePicture(int32_t id)
{
    PictureCache* cache = m_form ? m_form->GetPictureCache() : nullptr;
    return cache ? cache->AcquirePicture(id) : nullptr;
}

void Control::ReleasePictureId(int32_t id)
{
    if (PictureCache* cache = m_form ? m_form->GetPictureCache() : nullptr)
        cache->Release(id);
}

void Control::AcquirePictureRef(ResourceRef<VT::AFW::Picture>& ref)
{
    if (!ref.object)
        ref.object = AcquirePicture(ref.id);
}

void Control::SetPictureRef(ResourceRef<VT::AFW::Picture>& ref, int32_t id)
{
    if (id == ref.id)
        return;
    ReleasePicture(ref);
    ref.id = id;
    AcquirePictureRef(ref);
}

void Control::ReleasePicture(ResourceRef<VT::AFW::Picture>& ref)
{
    if (ref.object)
        ReleasePictureId(ref.id);
    ref.object = nullptr;
}

void Control::AcquireFontRef(ResourceRef<Font>& ref)
{
    FontCache* cache = m_form ? m_form->GetFontCache() : nullptr;
    if (cache && !ref.object)
        ref.object = cache->AcquireFont(ref.id);
}

void Control::SetFontRef(ResourceRef<Font>& ref, int32_t id)
{
    if (id == ref.id)
        return;
    ReleaseFont(ref);
    ref.id = id;
    AcquireFontRef(ref);
}

void Control::ReleaseFont(ResourceRef<Font>& ref)
{
    FontCache* cache = m_form ? m_form->GetFontCache() : nullptr;
    if (cache && ref.object)
        cache->Release(ref.id);
    ref.object = nullptr;
}

void Control::AcquireTextElement(TextElement& element)
{
    if (m_form)
        element.AcquireResources(m_form->GetPictureCache(), m_form->GetFontCache(), false);
}

void Control::ReleaseTextElement(TextElement& element)
{
    if (m_form)
        element.ReleaseResources(m_form->GetPictureCache(), m_form->GetFontCache());
}

void Control::AddTimer(int32_t value, int32_t interval)
{
    if (m_form)
        m_form->AddControlTimer(this, value, interval);
}

void Control::RemoveTimer(int32_t value)
{
    if (m_form)
        m_form->RemoveControlTimer(this, value);
}

void Control::CaptureMouse()
{
    if (m_form)
        m_form->SetMouseCapture(this);
}

void Control::ReleaseMouse()
{
    if (HasMouseCapture())
        m_form->ReleaseMouseCapture();
}

bool Control::HasMouseCapture() const
{
    return m_form && m_form->GetCaptureControl() == this;
}

void Control::SetCursor(int32_t cursorId)
{
    if (m_form)
        m_form->SetCursor(this, cursorId);
}

void Control::RestoreCursor()
{
    if (m_form)
        m_form->RestoreCursor();
}

void Control::BeginEditing()
{
    if (!m_form)
        return;
    m_form->RequestKeyboardFocus(this, true);
    m_form->SetKeyboardTarget(this, true);
}

void Control::EndEditing()
{
    if (m_form)
        m_form->SetKeyboardTarget(this, false);
}

} // namespace VT::WDG
