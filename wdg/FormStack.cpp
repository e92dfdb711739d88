#include "wdg/FormStack.h"

#include "afw/Application.h"
#include "afw/EventLoop.h"
#include "afw/Window.h"
#include "os/Cursor.h"
#include "wdg/Control.h"
#include "wdg/FormHost.h"
#include "wdg/PopupMenu.h"

#include <algorithm>

namespace VT::WDG {
namespace {

constexpr int32_t kEventMouseMove = 1001;
constexpr int32_t kEventMouseEnter = 1003;
constexpr int32_t kEventMouseLeave = 1004;
constexpr int32_t kWindowCaptureLost = 1000007;
constexpr int32_t kWindowFocusLost = 1000008;
constexpr int32_t kKeyTab = 6;
constexpr int32_t kKeySpace = 19;
constexpr int32_t kShiftKey = 0x10000000;

// Every mouse record starts with the point.
struct MousePoint
{
    int32_t x;
    int32_t y;
};

bool Contains(const VT::PXL::RegionRect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

FormStack::FormStack()
{
    m_overlay.SetBackgroundMode(0);
}

FormStack::~FormStack()
{
    HideOverlayControl();
    // The overlay form shows controls that others own: none of them goes down with it.
    while (!m_overlay.Controls().empty())
        m_overlay.TakeControl(m_overlay.Controls().back());
    RemoveAllLayers();
    m_overlay.SetHost(nullptr);
}

VT::AFW::Window* FormStack::GetWindow() const
{
    return m_host ? m_host->GetWindow() : nullptr;
}

FormStack::Layer* FormStack::FindLayer(const Form* form)
{
    for (Layer& layer : m_layers)
        if (layer.form == form)
            return &layer;
    return nullptr;
}

VT::PXL::RegionRect FormStack::GetLayerRect(const Form* form) const
{
    for (const Layer& layer : m_layers)
        if (layer.form == form)
            return {layer.left, layer.top, layer.right, layer.bottom};
    return {};
}

bool FormStack::RectToStack(const Form* form, os::Rect& rect) const
{
    const VT::PXL::RegionRect layer = GetLayerRect(form);
    rect = {rect.left + layer.left, rect.top + layer.top, rect.right + layer.left, rect.bottom + layer.top};
    return true;
}

bool FormStack::PointToStack(const Form* form, os::Point& point) const
{
    const VT::PXL::RegionRect layer = GetLayerRect(form);
    point = {point.x + layer.left, point.y + layer.top};
    return true;
}

bool FormStack::PointToForm(const Form* form, os::Point& point) const
{
    const VT::PXL::RegionRect layer = GetLayerRect(form);
    point = {point.x - layer.left, point.y - layer.top};
    return true;
}

bool FormStack::RectToWindow(const Form* form, os::Rect& rect) const
{
    RectToStack(form, rect);
    if (VT::AFW::Window* window = GetWindow())
        window->ClientToScreenRect(rect);
    return true;
}

bool FormStack::PointToWindow(const Form* form, os::Point& point) const
{
    PointToStack(form, point);
    if (VT::AFW::Window* window = GetWindow())
        window->ClientToScreen(point);
    return true;
}

void FormStack::GiveProvider(Form* form)
{
    if (form && !form->GetResourceProvider() && m_host)
        form->SetResourceProvider(m_host->GetProvider());
}

FormSize FormStack::GetExtent() const
{
    FormSize extent;
    for (const Layer& layer : m_layers) {
        if (!layer.form->IsActive())
            continue;
        extent.width = std::max(extent.width, layer.right);
        extent.height = std::max(extent.height, layer.bottom);
    }
    return extent;
}

uint32_t FormStack::AddLayer(Form* form, int32_t left, int32_t top, int32_t right, int32_t bottom, bool active)
{
    if (!form || m_layers.size() >= kMaxLayers || FindLayer(form))
        return LayerCount();
    GiveProvider(form);
    m_layers.push_back({form, left, top, right, bottom});
    form->SetHost(this);
    form->Resize({right - left, bottom - top});
    form->SetActive(active);
    OnLayerResized(form);
    Update(form);
    return LayerCount();
}

uint32_t FormStack::AddLayerBelow(Form* form, bool active)
{
    if (!form)
        return LayerCount();
    int32_t top = 0;
    for (const Layer& layer : m_layers)
        if (layer.form->IsActive())
            top = std::max(top, layer.bottom);
    const FormSize size = form->GetSize();
    return AddLayer(form, 0, top, size.width, top + size.height, active);
}

uint32_t FormStack::LoadLayer(Form* form, int32_t formId, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              bool active)
{
    if (!form)
        return LayerCount();
    GiveProvider(form);
    form->Load(formId);
    return AddLayer(form, left, top, right, bottom, active);
}

uint32_t FormStack::LoadLayerBelow(Form* form, int32_t formId, bool active)
{
    if (!form)
        return LayerCount();
    GiveProvider(form);
    form->Load(formId);
    return AddLayerBelow(form, active);
}

void FormStack::ForgetForm(Form* form)
{
    if (m_captureForm == form)
        ReleaseMouse();
    if (m_cursorForm == form)
        RestoreCursor();
    if (m_hoverForm == form)
        m_hoverForm = nullptr;
    const std::vector<Control*>& controls = form->Controls();
    auto ownsControl = [&](const Control* control) {
        return control && std::find(controls.begin(), controls.end(), control) != controls.end();
    };
    if (m_focusForm == form || ownsControl(m_focusControl))
        ClearFocus();
    if (ownsControl(m_keyboardTarget)) {
        m_keyboardTarget = nullptr;
        if (VT::AFW::EventLoop* loop = VT::AFW::EventLoop::Current())
            loop->SetKeyboardFlag(false);
    }
}

void FormStack::RemoveLayer(Form* form)
{
    if (!form || !FindLayer(form))
        return;
    if (form->IsActive())
        SetLayerActive(form, false);
    ForgetForm(form);
    m_layers.erase(std::find_if(m_layers.begin(), m_layers.end(), [form](const Layer& l) { return l.form == form; }));
    form->Unload();
    form->SetHost(nullptr);
}

void FormStack::RemoveAllLayers()
{
    while (!m_layers.empty()) {
        Form* form = m_layers.back().form;
        ForgetForm(form);
        m_layers.pop_back();
        form->Unload();
        form->SetHost(nullptr);
    }
    m_hoverForm = nullptr;
}

void FormStack::RestackFrom(Form* form)
{
    int32_t y = 0;
    bool reached = form == nullptr;
    for (Layer& layer : m_layers) {
        if (layer.form == form)
            reached = true;
        if (!layer.form->IsActive())
            continue;
        if (reached) {
            const int32_t width = layer.right - layer.left;
            const int32_t height = layer.bottom - layer.top;
            layer.left = 0;
            layer.top = y;
            layer.right = width;
            layer.bottom = y + height;
            layer.form->MarkFullRepaint();
        }
        y += layer.form->GetSize().height;
    }
}

void FormStack::Update(Form* form)
{
    if (m_updateGuard)
        return;
    m_updateGuard = 1;
    ++m_nesting;
    RestackFrom(form);
    if (form && m_focusForm == form && !form->IsActive())
        ClearFocus();
    const FormSize extent = GetExtent();
    m_backBuffer.SetSize(extent.width, extent.height, false);
    --m_nesting;
    if (VT::AFW::Window* window = GetWindow()) {
        if (!m_fitWindow) {
            window->Invalidate();
        } else {
            m_fitWindow = 0;
            const VT::AFW::WindowSize size = window->GetSize(true);
            if (size.width != extent.width || size.height != extent.height)
                Composite(m_backBuffer, false);
            window->SetSize({extent.width, extent.height}, true);
            m_fitWindow = 1;
        }
    }
    m_updateGuard = 0;
}

void FormStack::SetLayerActive(Form* form, bool active)
{
    if (!FindLayer(form))
        return;
    ++m_nesting;
    form->SetActive(active);
    OnLayerResized(form);
    --m_nesting;
    Update(form);
}

void FormStack::SwitchActiveLayer(Form* deactivate, Form* activate)
{
    ++m_nesting;
    if (FindLayer(deactivate))
        deactivate->SetActive(false);
    if (FindLayer(activate))
        activate->SetActive(true);
    --m_nesting;
    Update(nullptr);
}

void FormStack::ResizeLayer(Form* form, int32_t width, int32_t height)
{
    Layer* layer = FindLayer(form);
    if (!layer)
        return;
    ++m_nesting;
    layer->right = layer->left + width;
    layer->bottom = layer->top + height;
    form->Resize({width, height});
    OnLayerResized(form);
    Update(form);
    --m_nesting;
}

void FormStack::OnLayerResized(Form* form)
{
    Layer* layer = FindLayer(form);
    if (layer) {
        const FormSize size = form->GetSize();
        if (layer->right - layer->left != size.width || layer->bottom - layer->top != size.height) {
            layer->right = layer->left + size.width;
            layer->bottom = layer->top + size.height;
            Update(form);
        }
    }
    if (form)
        form->BroadcastToControls();
}

void FormStack::ClearFocus()
{
    Control* control = m_focusControl;
    m_focusControl = nullptr;
    m_focusForm = nullptr;
    if (control && m_focusShown)
        control->Invalidate(0); // its focus frame goes
    m_focusShown = false;
    if (control) {
        control->SetFocused(false);
        ReleaseKeyboardTarget();
    }
}

void FormStack::OnControlStateChanged(Control* control)
{
    if (control && control == m_focusControl && (!control->IsEnabled() || !control->IsVisible()))
        ClearFocus();
}

void FormStack::ForgetControl(Control* control)
{
    if (!control)
        return;
    if (control == m_focusControl)
        ClearFocus();
    if (control == m_keyboardTarget) {
        m_keyboardTarget = nullptr;
        if (VT::AFW::EventLoop* loop = VT::AFW::EventLoop::Current())
            loop->SetKeyboardFlag(false);
    }
}

void FormStack::RequestKeyboardFocus(Control* control, Form* form, bool focusable)
{
    if (m_pressingByKey)
        return;
    if (m_focusShown) {
        // A click moves the focus: the frame Tab showed goes.
        m_focusShown = false;
        if (m_focusControl)
            m_focusControl->Invalidate(0);
    }
    if (!focusable) {
        ClearFocus();
        return;
    }
    if (control == m_focusControl) {
        if (control)
            control->SetFocused(true);
        return;
    }
    ClearFocus();
    if (VT::AFW::Window* window = GetWindow())
        window->SetFocus();
    m_focusControl = control;
    m_focusForm = form;
    if (control)
        control->SetFocused(true);
}

bool FormStack::MoveFocusByKey(bool forward)
{
    std::vector<std::pair<Control*, Form*>> stops;
    size_t current = SIZE_MAX;
    for (const Layer& layer : m_layers) {
        if (!layer.form->IsActive())
            continue;
        for (Control* control : layer.form->Controls()) {
            if (!control->IsEnabled() || !control->IsVisible() || control->GetRect().IsEmpty() || !control->IsTabStop())
                continue;
            if (control == m_focusControl)
                current = stops.size();
            stops.emplace_back(control, layer.form);
        }
    }
    if (stops.empty())
        return false;
    size_t next = 0;
    if (current == SIZE_MAX)
        next = forward ? 0 : stops.size() - 1;
    else
        next = forward ? (current + 1) % stops.size() : (current + stops.size() - 1) % stops.size();
    auto [control, form] = stops[next];
    if (control != m_focusControl) {
        ClearFocus();
        if (VT::AFW::Window* window = GetWindow())
            window->SetFocus();
        m_focusControl = control;
        m_focusForm = form;
        // Shown before the control's listeners hear of it: they can tell Tab from a click.
        m_focusShown = true;
        control->SetFocused(true);
    }
    m_focusShown = true;
    control->Invalidate(0);
    return true;
}

bool FormStack::SetKeyboardTarget(Control* control, bool on)
{
    VT::AFW::EventLoop* loop = VT::AFW::EventLoop::Current();
    if (on) {
        m_keyboardTarget = control;
        if (VT::AFW::Window* window = GetWindow())
            window->SetFocus();
    } else {
        m_keyboardTarget = nullptr;
    }
    if (loop)
        loop->SetKeyboardFlag(on);
    return on;
}

void FormStack::ReleaseKeyboardTarget()
{
    Control* target = m_keyboardTarget;
    if (!target)
        return;
    m_keyboardTarget = nullptr;
    target->OnFocusChanged();
}

bool FormStack::CaptureMouse(Form* form)
{
    if (form == m_captureForm)
        return false;
    ReleaseMouse();
    m_captureForm = form;
    if (VT::AFW::Window* window = GetWindow())
        window->CaptureMouse();
    return true;
}

bool FormStack::ReleaseMouse()
{
    Form* form = m_captureForm;
    if (!form)
        return false;
    m_captureForm = nullptr;
    form->ReleaseMouseCapture();
    if (VT::AFW::Window* window = GetWindow())
        window->ReleaseMouse();
    return true;
}

void FormStack::SetCursor(Form* form, int32_t cursorId)
{
    m_cursorForm = form;
    VT::AFW::Window* window = GetWindow();
    VT::AFW::Application* application = VT::AFW::Application::Instance();
    if (window && application) {
        // Cursor ids are the library's cursor resources.
        if (os::CursorHandle cursor = os::LoadCursorResource(application->GetModuleInstance(), cursorId))
            window->SetCursor(cursor);
    }
}

void FormStack::RestoreCursor()
{
    m_cursorForm = nullptr;
    if (VT::AFW::Window* window = GetWindow())
        window->RestoreCursor();
}

bool FormStack::Composite(VT::AFW::Picture& picture, bool incremental)
{
    if (m_nesting > 0)
        return false;
    ++m_nesting;
    VT::AFW::Window* window = GetWindow();
    VT::PXL::RectRegion overlayArea;
    if (m_overlay.IsActive())
        m_overlay.GetUpdateRegion(overlayArea);
    VT::PXL::RectRegion repainted;
    overlayArea.CopyTo(repainted);
    VT::PXL::RectRegion region;
    VT::PXL::RectRegion moved;
    VT::PXL::RectRegion bounds;
    for (size_t i = 0; i < m_layers.size(); ++i) {
        const Layer layer = m_layers[i];
        Form* form = layer.form;
        if (!form->IsActive())
            continue;
        VT::AFW::PictureClipScope scope(picture);
        picture.SetOrigin({layer.left, layer.top});
        // Whatever a form draws stays inside the picture.
        picture.SetClip({-layer.left, -layer.top, picture.Width() - layer.left, picture.Height() - layer.top});
        const int32_t width = layer.right - layer.left;
        const int32_t height = layer.bottom - layer.top;
        bounds.Clear();
        if (width > 0 && height > 0)
            bounds.extents = {0, 0, width, height};
        region.Clear();
        if (!incremental) {
            form->ClearUpdate();
            bounds.CopyTo(region);
        } else {
            form->GetUpdateRegion(region);
            if (!overlayArea.IsEmpty()) {
                overlayArea.CopyTo(moved);
                moved.Offset(-layer.left, -layer.top);
                region.Union(region, moved);
            }
            region.Intersect(region, bounds);
        }
        if (region.count > m_limit) {
            const VT::PXL::RegionRect box = region.extents;
            region.Clear();
            region.extents = box;
        }
        if (region.IsEmpty())
            continue;
        form->Paint(picture, region);
        region.CopyTo(moved);
        moved.Offset(layer.left, layer.top);
        if (window)
            window->InvalidateRegion(moved);
        repainted.Union(repainted, moved);
    }
    if (m_overlay.IsActive() && !repainted.IsEmpty()) {
        VT::AFW::PictureClipScope scope(picture);
        picture.SetOrigin({0, 0});
        picture.SetClip({0, 0, picture.Width(), picture.Height()});
        m_overlay.Paint(picture, repainted);
        if (window)
            window->InvalidateRegion(repainted);
    }
    --m_nesting;
    return true;
}

void FormStack::Tick(void* tickData)
{
    if (m_tickGuard)
        return;
    ++m_tickGuard;
    if (m_overlay.IsActive())
        m_overlay.SendEvent(kEventFormTick, tickData);
    for (size_t i = 0; i < m_layers.size(); ++i) {
        if (m_layers[i].form->IsActive())
            m_layers[i].form->SendEvent(kEventFormTick, tickData);
    }
    --m_tickGuard;
    Composite(m_backBuffer, true);
}

bool FormStack::HandleEvent(int32_t code, void* data)
{
    const MouseEvent* button = code == kEventMouse ? static_cast<const MouseEvent*>(data) : nullptr;
    if (button) {
        // The release that ends a click the overlay took is the overlay's too, even when that
        // press closed it: it must not reach the control that now lies under the pointer.
        const int32_t consumed = m_consumedButton;
        m_consumedButton = 0;
        if (button->action == 2 && button->button == consumed)
            return true;
    }
    if (code == VT::AFW::kEventChar && m_tookKey) {
        // The character of a key the overlay took (Return that picked a row and closed the
        // menu), or that moved the focus or pressed a control (Tab, Space), is taken too: it is
        // no one else's, the host's neither.
        m_tookKey = false;
        return true;
    }
    if (code == VT::AFW::kEventChar && m_spaceOfFocus) {
        m_spaceOfFocus = false;
        DispatchEvent(code, data);
        return true;
    }
    if (code == VT::AFW::kEventKeyDown) {
        m_tookKey = false;
        m_spaceOfFocus = false;
    }
    if (m_overlay.IsActive()) {
        if (code >= 1000 && code <= 1199 && m_overlay.SendEvent(code, data)) {
            if (button && button->action != 2 && !m_overlay.IsActive())
                m_consumedButton = button->button;
            if (code == VT::AFW::kEventKeyDown)
                m_tookKey = true;
            return true;
        }
        if (code == kWindowCaptureLost)
            m_overlay.SendEvent(kEventCaptureLost, nullptr);
        // A left press beside an open menu that does not hold the mouse (a drop-down's, opened
        // from a release) closes it, as it closes a menu that holds the mouse; the press then
        // goes on to what lies under it, so that the same click opens another drop-down or tab.
        auto* menu = dynamic_cast<PopupMenu*>(m_overlayControl);
        if (menu && menu->IsOpen() && button && button->button == 1 && (button->action == 1 || button->action == 3) &&
            !Contains(menu->GetRect(), button->x, button->y))
            menu->HandleEvent(code, data);
    }
    return DispatchEvent(code, data);
}

bool FormStack::DispatchEvent(int32_t code, void* data)
{
    if (code >= 1100 && code <= 1199 && m_keyboardTarget) {
        Control* target = m_keyboardTarget;
        if (target->SendEvent(code, data)) {
            // A key that ended the editing (Return, Tab, Escape) keeps its character too.
            if (code == VT::AFW::kEventKeyDown && m_keyboardTarget != target)
                m_tookKey = true;
            return true;
        }
    }
    if (code >= 1000000 && code <= 1000999) {
        if (code == kWindowCaptureLost) {
            DispatchToLayers(kEventCaptureLost, nullptr);
            return true;
        }
        if (code == kWindowFocusLost) {
            if (Control* target = m_keyboardTarget) {
                target->SendEvent(kEventFocusChanged, nullptr);
                ReleaseKeyboardTarget();
            }
            return true;
        }
        if (m_layers.size() == 1)
            m_layers[0].form->SendEvent(code, data);
        return false;
    }
    const bool handled = DispatchToLayers(code, data);
    if (!handled && code == VT::AFW::kEventKeyDown && data && HandleFocusKey(*static_cast<const VT::AFW::KeyDownInfo*>(data))) {
        m_tookKey = true;
        return true;
    }
    if (!handled && m_focusShown && code == kEventMouse && data && static_cast<const MouseEvent*>(data)->action != 2) {
        // A click on the empty background keeps the focus where it is (only a control moves or
        // clears it) but is the mouse's: the frame Tab showed goes, as at a click on a control.
        m_focusShown = false;
        if (m_focusControl)
            m_focusControl->Invalidate(0);
    }
    if (!handled && m_keyboardTarget && code == kEventMouse && data &&
        static_cast<const MouseEvent*>(data)->action != 2) {
        // A click nothing took ends the editing.
        Control* target = m_keyboardTarget;
        target->SendEvent(kEventFocusChanged, nullptr);
        ReleaseKeyboardTarget();
    }
    return handled;
}

bool FormStack::HandleFocusKey(const VT::AFW::KeyDownInfo& key)
{
    // The key's code in the low 16 bits, the modifiers above: Tab with or without Shift moves
    // the focus; Space presses the control Tab brought it to, once per press (a held key's
    // repeats press nothing).
    const int32_t code = key.key & 0xFFFF;
    const int32_t modifiers = key.key & ~0xFFFF;
    if (code == kKeyTab && (modifiers & ~kShiftKey) == 0)
        return MoveFocusByKey((modifiers & kShiftKey) == 0);
    if (code == kKeySpace && modifiers == 0 && IsFocusShown()) {
        if (!key.firstPress)
            return true;
        Control* control = m_focusControl;
        m_pressingByKey = true;
        const bool pressed = control->PressByKey();
        m_pressingByKey = false;
        // A control that presses nothing (a knob, a field) may still take the character; no one
        // else gets it, the host neither.
        m_spaceOfFocus = !pressed;
        return pressed;
    }
    return false;
}

bool FormStack::DispatchToLayers(int32_t code, void* data)
{
    if (code >= 1000 && code <= 1099)
        return DispatchMouse(code, data);
    if (code == kEventFormTick) {
        Tick(data);
        return true;
    }
    bool handled = false;
    for (size_t i = 0; i < m_layers.size(); ++i) {
        Form* form = m_layers[i].form;
        if (!form->IsActive())
            continue;
        if (form->SendEvent(code, data)) {
            handled = true;
            if (code >= 1100 && code <= 1199)
                return true;
        }
    }
    if (code == kEventCaptureLost) {
        ReleaseMouse();
        return true;
    }
    return handled;
}

bool FormStack::DispatchMouse(int32_t code, void* data)
{
    if (!data)
        return false;
    auto* point = static_cast<MousePoint*>(data);
    Form* target = m_captureForm;
    if (!target) {
        for (const Layer& layer : m_layers) {
            if (layer.form->IsActive() && Contains({layer.left, layer.top, layer.right, layer.bottom}, point->x, point->y)) {
                target = layer.form;
                break;
            }
        }
        if (code == kEventMouseMove && target != m_hoverForm) {
            if (Form* old = m_hoverForm) {
                SendInFormCoordinates(old, kEventMouseLeave, point);
                if (m_cursorForm)
                    RestoreCursor();
            }
            m_hoverForm = target;
            if (target)
                SendInFormCoordinates(target, kEventMouseEnter, point);
        }
        if (!target)
            return false;
    }
    return SendInFormCoordinates(target, code, point);
}

bool FormStack::SendInFormCoordinates(Form* form, int32_t code, void* mouseData)
{
    auto* point = static_cast<MousePoint*>(mouseData);
    const VT::PXL::RegionRect r = GetLayerRect(form);
    point->x -= r.left;
    point->y -= r.top;
    const bool handled = form->SendEvent(code, mouseData);
    point->x += r.left;
    point->y += r.top;
    return handled;
}

Control* FormStack::FindItemAt(int32_t x, int32_t y, int32_t& itemId)
{
    for (const Layer& layer : m_layers) {
        if (layer.form->IsActive() && Contains({layer.left, layer.top, layer.right, layer.bottom}, x, y))
            return layer.form->FindItemAt(x - layer.left, y - layer.top, itemId);
    }
    return nullptr;
}

Control* FormStack::FindControlByItem(int32_t itemId)
{
    for (const Layer& layer : m_layers) {
        if (!layer.form->IsActive())
            continue;
        if (Control* control = layer.form->FindControlByItem(itemId))
            return control;
    }
    return nullptr;
}

void FormStack::ShowOverlayControl(Control* control)
{
    HideOverlayControl();
    if (!control)
        return;
    if (m_host)
        m_overlay.SetResourceProvider(m_host->GetProvider());
    m_overlay.SetSize(GetExtent());
    m_overlay.SetHost(this);
    m_overlay.SetActive(true);
    m_overlay.AddControl(control);
    m_overlayControl = control;
}

void FormStack::HideOverlayControl()
{
    // The caller keeps the control. It goes by itself, not by its id: a menu refilled for
    // another drop-down while it is shown takes that drop-down's id.
    Control* control = m_overlayControl;
    m_overlayControl = nullptr;
    m_overlay.TakeControl(control);
    if (!m_overlay.IsActive())
        return;
    // What the control covered (and any repaint it still asked for) is handed to the layers
    // beneath: an inactive overlay is left out of the composite, so nobody else would redraw it.
    VT::PXL::RectRegion uncovered;
    m_overlay.GetUpdateRegion(uncovered);
    m_overlay.SetActive(false);
    if (uncovered.IsEmpty())
        return;
    VT::PXL::RectRegion moved;
    for (const Layer& layer : m_layers) {
        if (!layer.form->IsActive())
            continue;
        uncovered.CopyTo(moved);
        moved.Offset(-layer.left, -layer.top);
        layer.form->AddDirtyRegion(moved);
    }
}

} // namespace VT::WDG
