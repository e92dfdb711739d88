#include "wdg/Form.h"

#include "afw/Picture.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/FilePath.h"
#include "platform/pxl/ResourceDataStream.h"
#include "wdg/Control.h"
#include "wdg/ControlRegistry.h"
#include "wdg/FormStack.h"
#include "wdg/ResourceCache.h"
#include "wdg/ResourceProvider.h"
#include "wdg/StreamState.h"

#include <algorithm>
#include <memory>
#include <string>

namespace VT::WDG {
namespace {

void SetRegionToRect(VT::PXL::RectRegion& region, const VT::PXL::RegionRect& rect)
{
    region.Clear();
    if (!rect.IsEmpty())
        region.extents = rect;
}

bool Contains(const VT::PXL::RegionRect& rect, int32_t x, int32_t y)
{
    return !rect.IsEmpty() && x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// Every mouse record starts with the point.
struct MousePoint
{
    int32_t x;
    int32_t y;
};

} // namespace

Form::Form()
{
    m_background.SetMode(1);
}

Form::~Form()
{
    m_host = nullptr;
    Unload();
    m_capture = m_hover = m_hoverCandidate = m_cursorOwner = nullptr;
    while (!m_controls.empty()) {
        Control* control = m_controls.back();
        m_controls.pop_back();
        RemoveControlTimers(control);
        control->DetachFromForm();
        delete control;
    }
}

bool Form::Load(int32_t formId)
{
    m_formId = -1;
    DeleteAllControls();
    Unload();
    std::unique_ptr<VT::PXL::ResourceDataStream> stream(m_provider ? m_provider->OpenResource(formId, "FRM")
                                                                   : nullptr);
    if (!stream)
        return false;
    Read(*stream);
    stream.reset();
    m_formId = formId;
    OnLoaded();
    return true;
}

bool Form::Read(VT::PXL::DataStream& stream)
{
    const int32_t version = stream.ReadInt32();
    if (version == 1) {
        const int32_t pictureId = stream.ReadInt32();
        SetBackgroundMode(2);
        SetBackgroundPicture(pictureId);
    } else {
        m_background.Read(stream);
        if (uint32_t(version) > 2) {
            m_size.width = stream.ReadInt32();
            m_size.height = stream.ReadInt32();
        }
    }
    const int32_t count = stream.ReadInt32();
    DeleteAllControls();
    for (int32_t i = 0; i < count && IsStreamGood(stream); ++i) {
        if (!ReadControl(stream, uint32_t(version) < 4))
            return false;
    }
    return IsStreamGood(stream);
}

bool Form::ReadControl(VT::PXL::DataStream& stream, bool legacy)
{
    Control* created = nullptr;
    VT::PXL::RegionRect rect;
    int32_t id = 0;
    if (!legacy) {
        stream.ReadInt32();
        id = stream.ReadInt32();
        std::string typeName;
        std::string secondName;
        ReadStreamString(stream, typeName);
        if (!ReadStreamString(stream, secondName))
            return false;
        // Names are compared as C texts, as the registry keeps them.
        const char* second = secondName.c_str();
        if (second[0])
            created = ControlRegistry::Create(second);
        if (!created)
            created = ControlRegistry::Create(typeName.c_str());
        if (created && second[0])
            created->SetSecondName(second);
    } else {
        id = stream.ReadInt32();
        rect.left = stream.ReadInt32();
        rect.top = stream.ReadInt32();
        rect.right = stream.ReadInt32();
        rect.bottom = stream.ReadInt32();
        if (!IsStreamGood(stream))
            return false;
        VT::PXL::IStorage* storage = stream.GetStorage();
        const int64_t position = storage->Tell();
        const uint32_t recordVersion = stream.ReadUInt32();
        std::unique_ptr<char[]> name(stream.ReadShortString());
        if (!IsStreamGood(stream) || !name)
            return false;
        std::string typeName = name.get();
        if (recordVersion < 4) {
            // A path to a control module: its file name picks the type.
            VT::PXL::FilePath path(name.get());
            typeName = std::string(path.GetName()) + path.GetExtension();
        }
        created = ControlRegistry::Create(typeName.c_str());
        storage->Seek(position, 0);
    }
    if (!created)
        return false;
    std::unique_ptr<Control> control(created);
    if (!control->ReadRecord(stream))
        return false;
    control->SetId(id);
    if (legacy)
        control->SetRect(BoundRecordRect(rect));
    AddControl(control.release());
    return IsStreamGood(stream);
}

bool Form::Write(VT::PXL::DataStream& stream) const
{
    stream.WriteInt32(4);
    m_background.Write(stream);
    stream.WriteInt32(m_size.width);
    stream.WriteInt32(m_size.height);
    const auto written = std::count_if(m_controls.begin(), m_controls.end(),
                                       [](const Control* c) { return c->GetId() >= 0; });
    stream.WriteInt32(int32_t(written));
    for (Control* control : m_controls) {
        if (control->GetId() < 0)
            continue;
        stream.WriteInt32(1);
        stream.WriteInt32(control->GetId());
        WriteStreamString(stream, control->GetTypeName());
        WriteStreamString(stream, control->GetSecondName());
        control->WriteRecord(stream);
    }
    return IsStreamGood(stream);
}

PictureCache* Form::GetPictureCache() const
{
    return m_provider ? m_provider->GetPictureCache() : nullptr;
}

FontCache* Form::GetFontCache() const
{
    return m_provider ? m_provider->GetFontCache() : nullptr;
}

void Form::OnLoaded()
{
    m_background.AcquirePicture(GetPictureCache(), m_acquireFlag != 0);
    const int32_t mode = m_background.GetMode();
    const VT::AFW::Picture* picture = m_background.GetPicture();
    bool transparent = false;
    if (mode == 0)
        transparent = true;
    else if (mode == 1)
        transparent = (m_background.GetColour() >> 24) != 0xFF;
    else if (mode == 2 || mode == 3)
        transparent = picture && picture->IsTransparent();
    m_transparentBackground = transparent ? 1 : 0;
    VT::PXL::RegionRect rect{0, 0, m_size.width, m_size.height};
    m_background.AdjustSize(rect);
    m_size = {rect.right - rect.left, rect.bottom - rect.top};
    m_minimumSize = m_size;
    m_referenceSize = m_size;
    if (m_host)
        m_host->OnLayerResized(this);
    const bool wasLoaded = m_loaded != 0;
    m_loaded = 1;
    if (!wasLoaded) {
        for (Control* control : m_controls)
            control->AttachToForm(this);
    }
    RequestUpdate();
}

void Form::Unload()
{
    m_capture = m_hover = m_hoverCandidate = m_cursorOwner = nullptr;
    for (Control* control : m_controls) {
        if (control->IsFocused())
            RequestKeyboardFocus(control, false);
        if (m_host)
            m_host->ForgetControl(control);
    }
    m_background.ReleasePicture(GetPictureCache());
    m_loaded = 0;
}

void Form::SetBackgroundMode(int32_t mode)
{
    if (m_background.SetMode(mode)) {
        OnLoaded();
        MarkFullRepaint();
    }
}

void Form::SetBackgroundPicture(int32_t pictureId)
{
    if (pictureId == m_background.GetPictureId())
        return;
    m_background.SetPicture(pictureId, GetPictureCache(), m_acquireFlag != 0);
    OnLoaded();
    MarkFullRepaint();
}

void Form::SetBackgroundColour(uint32_t colour)
{
    if (m_background.SetColour(colour)) {
        OnLoaded();
        MarkFullRepaint();
    }
}

void Form::SetSize(FormSize size)
{
    if (size.width == m_size.width && size.height == m_size.height)
        return;
    m_size = size;
    MarkFullRepaint();
    RequestUpdate();
}

void Form::SetActive(bool active)
{
    m_active = active ? 1 : 0;
    if (!active) {
        ReleaseMouseCapture();
        RestoreCursor();
        m_hover = m_hoverCandidate = nullptr;
    }
}

bool Form::GetOpaqueRegion(VT::PXL::RectRegion& region) const
{
    if (m_transparentBackground)
        return false;
    SetRegionToRect(region, {0, 0, m_size.width, m_size.height});
    return true;
}

void Form::AddDirtyRegion(const VT::PXL::RectRegion& region)
{
    m_dirty.Union(m_dirty, region);
}

void Form::AddDirtyRect(const VT::PXL::RegionRect& rect)
{
    if (rect.IsEmpty())
        return;
    VT::PXL::RectRegion region;
    region.extents = rect;
    AddDirtyRegion(region);
}

bool Form::GetUpdateRegion(VT::PXL::RectRegion& region)
{
    if (m_fullRepaint) {
        m_fullRepaint = 0;
        m_dirty.Clear();
        for (Control* control : m_controls)
            control->ClearInvalidation();
        SetRegionToRect(region, {0, 0, m_size.width, m_size.height});
        return true;
    }
    region.MoveFrom(m_dirty);
    VT::PXL::RectRegion area;
    for (Control* control : m_controls) {
        const uint32_t bits = control->GetPendingInvalidation();
        control->ClearInvalidation();
        area.Clear();
        if (control->GetDirtyRegion(area, bits))
            region.Union(region, area);
    }
    return !region.IsEmpty();
}

void Form::ClearUpdate()
{
    m_fullRepaint = 0;
    m_dirty.Clear();
    for (Control* control : m_controls)
        control->ClearInvalidation();
}

int32_t Form::IndexOf(const Control* control) const
{
    auto it = std::find(m_controls.begin(), m_controls.end(), control);
    return it == m_controls.end() ? -1 : int32_t(it - m_controls.begin());
}

void Form::InsertByLayer(Control* control)
{
    const uint32_t layer = uint32_t(control->GetLayer());
    if (m_controls.empty() || layer >= uint32_t(m_controls.back()->GetLayer())) {
        m_controls.push_back(control);
        return;
    }
    auto it = std::find_if(m_controls.begin(), m_controls.end(),
                           [layer](const Control* c) { return uint32_t(c->GetLayer()) > layer; });
    m_controls.insert(it, control);
}

void Form::AddControl(Control* control)
{
    if (!control)
        return;
    control->SetEnabled(true);
    control->SetVisible(true);
    InsertByLayer(control);
    if (m_loaded)
        control->AttachToForm(this);
    control->Invalidate(0);
    RequestUpdate();
}

void Form::BringControlToFront(Control* control)
{
    const int32_t index = IndexOf(control);
    if (index < 0)
        return;
    int32_t last = index;
    while (last + 1 < int32_t(m_controls.size()) && m_controls[size_t(last) + 1]->GetLayer() == control->GetLayer())
        ++last;
    if (last != index) {
        m_controls.erase(m_controls.begin() + index);
        m_controls.insert(m_controls.begin() + last, control);
    }
    m_listChanged = 1;
    control->Invalidate(0);
}

void Form::ReorderControl(Control* control)
{
    const int32_t index = IndexOf(control);
    if (index < 0)
        return;
    m_controls.erase(m_controls.begin() + index);
    InsertByLayer(control);
    m_listChanged = 1;
    RequestUpdate();
}

void Form::ForgetControl(Control* control)
{
    if (m_hover == control)
        m_hover = nullptr;
    if (m_hoverCandidate == control)
        m_hoverCandidate = nullptr;
    if (m_capture == control)
        ReleaseMouseCapture();
    if (m_cursorOwner == control)
        RestoreCursor();
}

Control* Form::TakeControl(Control* control)
{
    if (!control || IndexOf(control) < 0)
        return nullptr;
    ForgetControl(control);
    if (control->IsFocused())
        RequestKeyboardFocus(control, false);
    if (m_host)
        m_host->ForgetControl(control);
    const VT::PXL::RegionRect rect = control->GetRect();
    RemoveControlTimers(control);
    control->DetachFromForm();
    m_controls.erase(m_controls.begin() + IndexOf(control));
    m_listChanged = 1;
    AddDirtyRect(rect);
    RequestUpdate();
    return control;
}

Control* Form::RemoveControl(int32_t id)
{
    return TakeControl(FindControl(id));
}

void Form::DeleteControl(int32_t id)
{
    delete TakeControl(FindControl(id));
}

void Form::DeleteAllControls()
{
    MarkFullRepaint();
    m_capture = m_hover = m_hoverCandidate = m_cursorOwner = nullptr;
    while (!m_controls.empty()) {
        Control* control = m_controls.back();
        m_controls.pop_back();
        if (control->IsFocused())
            RequestKeyboardFocus(control, false);
        if (m_host)
            m_host->ForgetControl(control);
        RemoveControlTimers(control);
        control->DetachFromForm();
        delete control;
    }
    m_listChanged = 1;
    RequestUpdate();
}

void Form::OnControlEnabledChanged(Control* control)
{
    if (!control->IsEnabled())
        ForgetControl(control);
    if (m_host)
        m_host->OnControlStateChanged(control);
}

void Form::OnControlVisibleChanged(Control* control)
{
    if (!control->IsVisible())
        ForgetControl(control);
    if (m_host)
        m_host->OnControlStateChanged(control);
    RequestUpdate();
}

void Form::RequestKeyboardFocus(Control* control, bool focusable)
{
    if (m_host)
        m_host->RequestKeyboardFocus(control, this, focusable);
}

bool Form::SetKeyboardTarget(Control* control, bool on)
{
    return m_host ? m_host->SetKeyboardTarget(control, on) : on;
}

void Form::SetCursor(Control* control, int32_t cursorId)
{
    m_cursorOwner = control;
    if (m_host)
        m_host->SetCursor(this, cursorId);
}

void Form::RestoreCursor()
{
    if (!m_cursorOwner)
        return;
    m_cursorOwner = nullptr;
    if (m_host)
        m_host->RestoreCursor();
}

void Form::SetMouseCapture(Control* control)
{
    if (control == m_capture)
        return;
    ReleaseMouseCapture();
    m_capture = control;
    if (m_host)
        m_host->CaptureMouse(this);
}

void Form::ReleaseMouseCapture()
{
    if (!m_capture)
        return;
    m_capture = nullptr;
    if (m_host)
        m_host->ReleaseMouse();
}

void Form::BroadcastToControls()
{
    for (size_t i = 0; i < m_controls.size(); ++i)
        m_controls[i]->OnFormBroadcast();
}

void Form::RequestUpdate()
{
    m_layersChanged = 1;
    if (m_host && m_transparentBackground)
        m_host->OnFormUpdateRequested(this);
}

Control* Form::FindControl(int32_t id) const
{
    for (Control* control : m_controls) {
        if (control->GetId() == id)
            return control;
    }
    return nullptr;
}

void Form::AddControlTimer(Control* control, int32_t value, int32_t interval)
{
    if (control)
        m_timers.push_back({control, value, interval, interval});
}

void Form::RemoveControlTimer(Control* control, int32_t value)
{
    for (size_t i = 0; i < m_timers.size(); ++i) {
        if (m_timers[i].control == control && m_timers[i].value == value) {
            if (m_tickDepth > 0)
                m_timers[i].control = nullptr;
            else
                m_timers.erase(m_timers.begin() + int64_t(i));
            return;
        }
    }
}

void Form::RemoveControlTimers(Control* control)
{
    for (ControlTimer& timer : m_timers) {
        if (timer.control == control)
            timer.control = nullptr;
    }
    SweepTimers();
}

void Form::SweepTimers()
{
    if (m_tickDepth > 0)
        return;
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                  [](const ControlTimer& timer) { return timer.control == nullptr; }),
                   m_timers.end());
}

size_t Form::TimerCount() const
{
    return size_t(std::count_if(m_timers.begin(), m_timers.end(),
                                [](const ControlTimer& timer) { return timer.control != nullptr; }));
}

void Form::TickTimers(void* data)
{
    // Handlers may add or remove timers and controls: the walk goes by index, removed entries
    // are blanked until it ends.
    ++m_tickDepth;
    for (size_t i = 0; i < m_timers.size(); ++i) {
        ControlTimer& timer = m_timers[i];
        if (!timer.control)
            continue;
        if (timer.countdown != 0) {
            --timer.countdown;
            continue;
        }
        timer.countdown = timer.interval;
        timer.control->SendEvent(kEventFormTick, data);
    }
    --m_tickDepth;
    SweepTimers();
}

bool Form::DispatchToControls(int32_t code, void* data, bool stopAtFirst, bool enabledOnly)
{
    bool handled = false;
    int32_t index = int32_t(m_controls.size()) - 1;
    while (index >= 0) {
        Control* control = m_controls[size_t(index)];
        Control* next = index > 0 ? m_controls[size_t(index) - 1] : nullptr;
        int32_t nextIndex = index - 1;
        if (control->IsVisible() && (control->IsEnabled() || !enabledOnly)) {
            m_nextControl = next;
            m_listChanged = 0;
            if (control->SendEvent(code, data)) {
                handled = true;
                if (stopAtFirst)
                    return true;
            }
            if (m_listChanged)
                nextIndex = next ? IndexOf(next) : -1;
        }
        index = nextIndex;
    }
    return handled;
}

bool Form::HandleEvent(int32_t code, void* data)
{
    if (code == kEventFormTick) {
        TickTimers(data);
        return true;
    }
    if (code >= 1000 && code <= 1099)
        return HandleMouseEvent(code, data);
    if (code >= 1100 && code <= 1199)
        return DispatchToControls(code, data, true, true);
    if (code == kEventCaptureLost) {
        if (m_capture) {
            m_capture->SendEvent(kEventCaptureLost, nullptr);
            ReleaseMouseCapture();
        }
        return true;
    }
    return DispatchToControls(code, data, false, false);
}

bool Form::HandleMouseEvent(int32_t code, void* data)
{
    if (code == 1004) {
        if (m_hover)
            m_hover->SendEvent(1004, data);
        m_hover = m_hoverCandidate = nullptr;
        if (m_cursorOwner)
            RestoreCursor();
        return false;
    }
    if (code < 1000 || code > 1002 || !data)
        return false;
    if (m_capture)
        return m_capture->SendEvent(code, data);
    const auto* point = static_cast<const MousePoint*>(data);
    bool handled = false;
    int32_t index = int32_t(m_controls.size()) - 1;
    while (index >= 0) {
        Control* control = m_controls[size_t(index)];
        Control* next = index > 0 ? m_controls[size_t(index) - 1] : nullptr;
        int32_t nextIndex = index - 1;
        if (control->IsEnabled() && Contains(control->GetRect(), point->x, point->y)) {
            if (!m_hoverCandidate)
                m_hoverCandidate = control;
            m_nextControl = next;
            m_listChanged = 0;
            if (control->SendEvent(code, data)) {
                handled = true;
                break;
            }
            if (m_listChanged)
                nextIndex = next ? IndexOf(next) : -1;
        }
        index = nextIndex;
    }
    if (m_hoverCandidate != m_hover) {
        if (m_hover) {
            m_hover->SendEvent(1004, data);
            if (m_cursorOwner)
                RestoreCursor();
        }
        if (m_hoverCandidate)
            m_hoverCandidate->SendEvent(1003, data);
        m_hover = m_hoverCandidate;
    }
    m_hoverCandidate = nullptr;
    return handled;
}

void Form::DrawBackgroundRect(VT::AFW::Picture& picture, const VT::PXL::RegionRect& rect)
{
    m_background.Draw(picture, {0, 0, m_size.width, m_size.height}, 0, rect);
}

void Form::DrawBackground(VT::AFW::Picture& picture, const VT::PXL::RectRegion& clip)
{
    if (!clip.first) {
        if (!clip.extents.IsEmpty())
            DrawBackgroundRect(picture, clip.extents);
        return;
    }
    for (const VT::PXL::RectNode* node = clip.first; node; node = node->next)
        DrawBackgroundRect(picture, {node->left, node->top, node->right, node->bottom});
}

bool Form::Paint(VT::AFW::Picture& picture, const VT::PXL::RectRegion& clip)
{
    DrawBackground(picture, clip);
    VT::PXL::RectRegion part;
    VT::PXL::RectRegion controlRegion;
    for (size_t i = 0; i < m_controls.size(); ++i) {
        Control* control = m_controls[i];
        if (!control->IsVisible() || control->GetRect().IsEmpty() ||
            clip.RectIn(control->GetRect()) == VT::PXL::RectRegion::kOutside)
            continue;
        SetRegionToRect(controlRegion, control->GetRect());
        part.Intersect(clip, controlRegion);
        control->PaintClipped(picture, part);
        if (m_host && m_host->IsFocusShown() && m_host->GetFocusControl() == control && !part.IsEmpty())
            DrawFocusFrame(picture, control->GetRect());
    }
    return true;
}

void Form::DrawFocusFrame(VT::AFW::Picture& picture, const VT::PXL::RegionRect& r)
{
    // A dotted frame just inside the control, its dots alternately light and dark so that it
    // shows on any face.
    const int32_t right = r.right - 1;
    const int32_t bottom = r.bottom - 1;
    auto dot = [&](int32_t x, int32_t y) { picture.FillArea(x, y, 1, 1, (x + y) % 4 == 0 ? 0xFF000000 : 0xFFFFFFFF); };
    for (int32_t x = r.left; x <= right; x += 2) {
        dot(x, r.top);
        dot(x, bottom);
    }
    for (int32_t y = r.top; y <= bottom; y += 2) {
        dot(r.left, y);
        dot(right, y);
    }
}

Control* Form::FindItemAt(int32_t x, int32_t y, int32_t& itemId)
{
    for (int32_t i = int32_t(m_controls.size()) - 1; i >= 0; --i) {
        Control* control = m_controls[size_t(i)];
        if (!control->IsEnabled() || !Contains(control->GetRect(), x, y))
            continue;
        if (!control->HasItemId()) {
            // A control showing a stack of its own answers through that stack.
            FormStack* sub = control->GetSubStack();
            if (Control* hit = sub ? sub->FindItemAt(x, y, itemId) : nullptr)
                return hit;
            continue;
        }
        const int32_t id = control->GetItemIdAt(x, y);
        if (id >= 0) {
            itemId = id;
            return control;
        }
    }
    return nullptr;
}

Control* Form::FindControlByItem(int32_t itemId)
{
    if (itemId == -1)
        return nullptr;
    for (int32_t i = int32_t(m_controls.size()) - 1; i >= 0; --i) {
        Control* control = m_controls[size_t(i)];
        if (!control->HasItemId()) {
            FormStack* sub = control->GetSubStack();
            if (Control* hit = sub ? sub->FindControlByItem(itemId) : nullptr)
                return hit;
        } else if (control->HasItem(itemId)) {
            return control;
        }
    }
    return nullptr;
}

void Form::PointToWindow(os::Point& point) const
{
    if (m_host)
        m_host->PointToWindow(this, point);
}

void Form::PointToStack(os::Point& point) const
{
    if (m_host)
        m_host->PointToStack(this, point);
}

void Form::RectToWindow(os::Rect& rect) const
{
    if (m_host)
        m_host->RectToWindow(this, rect);
}

void Form::RectToStack(os::Rect& rect) const
{
    if (m_host)
        m_host->RectToStack(this, rect);
}

} // namespace VT::WDG
