#include "player_ui/PlayerWindow.h"

#include "afw/EventLoop.h"
#include "afw/GdiContext.h"
#include "afw/PeriodicHandler.h"
#include "player_ui/PlayerLink.h"
#include "wdg/FormStack.h"

PlayerWindow::PlayerWindow(VT::WDG::ResourceProvider* provider, PlayerLink* player)
    : FormHost(nullptr, nullptr, true), m_part(*this), m_player(player)
{
    GetStack()->SetHost(this);
    SetProvider(provider);
    m_keyboard.SetResourceProvider(provider);
    m_rack.SetResourceProvider(provider);
    m_rack.SetWindow(this);
    m_rack.SetPlayer(player);
    m_keyboard.SetPlayer(player);
    m_keyboard.SetRack(&m_rack);
}

PlayerWindow::~PlayerWindow()
{
    Close();
    if (m_periodic)
        VT::AFW::UnregisterPeriodicHandler(&m_part, m_periodic);
    m_periodic = nullptr;
    GetStack()->RemoveAllLayers();
    GetStack()->SetHost(nullptr);
}

VT::AFW::Window* PlayerWindow::GetWindow() const
{
    return m_part.GetImpl() ? const_cast<Part*>(&m_part) : nullptr;
}

void PlayerWindow::Open(int32_t parent)
{
    VT::WDG::FormStack* stack = GetStack();
    stack->RemoveAllLayers();
    stack->LoadLayerBelow(&m_rack, RackPanel::kFormId, true);
    stack->LoadLayerBelow(&m_keyboard, KeyboardPanel::kFormId, true);
    m_parent.AttachNative(os::Hwnd(parent));
    const VT::WDG::FormSize extent = stack->GetExtent();
    VT::AFW::WindowDesc desc;
    desc.rect = {40, 40, 40 + extent.width, 40 + extent.height};
    desc.flags |= VT::AFW::WindowDesc::kSizeGiven | VT::AFW::WindowDesc::kPositionGiven |
                  VT::AFW::WindowDesc::kClientSize | VT::AFW::WindowDesc::kClientPosition;
    if (parent != 0) {
        desc.parent = &m_parent;
        desc.flags |= VT::AFW::WindowDesc::kParentGiven;
    }
    m_part.CreatePopup(desc);
    m_part.SetTitle("Plexon");
    int32_t x = 0;
    int32_t y = 0;
    if (m_player) {
        m_player->GetWindowPosition(x, y);
        m_part.SetPosition({x, y}, false);
    }
}

void PlayerWindow::Close()
{
    if (m_part.GetImpl() && m_part.IsCreated())
        m_part.Destroy();
}

bool PlayerWindow::IsVisible() const
{
    return m_part.GetImpl() && m_part.IsCreated() && m_part.IsVisible();
}

void PlayerWindow::Show(bool show)
{
    if (m_part.GetImpl() && m_part.IsCreated())
        m_part.Show(show);
}

int32_t PlayerWindow::GetNativeHandle() const
{
    return m_part.GetImpl() && m_part.IsCreated() ? int32_t(m_part.GetNativeHandle()) : 0;
}

bool PlayerWindow::HandleStackEvent(int32_t code, void* data)
{
    const bool base = m_part.Window::HandleEvent(code, data);
    VT::WDG::FormStack* stack = GetStack();
    switch (code) {
    case VT::AFW::kEventCreated:
        stack->Composite(stack->GetBackBuffer(), false);
        m_periodic = VT::AFW::RegisterPeriodicHandler(&m_part, 0, -10);
        break;
    case VT::AFW::kEventDestroyed:
        VT::AFW::UnregisterPeriodicHandler(&m_part, m_periodic);
        m_periodic = nullptr;
        break;
    case VT::AFW::kEventPaint: {
        auto* context = data ? *static_cast<VT::AFW::GdiContext**>(data) : nullptr;
        if (context) {
            stack->RaiseNesting();
            context->BlitPicture(stack->GetBackBuffer());
            stack->LowerNesting();
        }
        return true;
    }
    default:
        break;
    }
    return stack->HandleEvent(code, data) || base;
}

bool PlayerWindow::OnEvent(int32_t code, void* data)
{
    const bool handled = HandleStackEvent(code, data);
    if (!handled && code == VT::AFW::kEventCommand && data && *static_cast<const int32_t*>(data) == 105) {
        Close();
        if (VT::AFW::EventLoop* loop = VT::AFW::EventLoop::Current())
            loop->RequestQuit();
        return true;
    }
    // A character a control took (typed into a field, or the key of an open menu) is not the
    // host's.
    if (code == VT::AFW::kEventChar && data && m_player && !handled)
        m_player->Notify(5, int32_t(*static_cast<const int8_t*>(data)));
    if (code == VT::AFW::kEventDestroyed) {
        if (m_player) {
            m_player->Notify(2, 0);
            const os::Rect rect = m_part.GetRestoredRect(false);
            m_player->SetWindowPosition(rect.left, rect.top);
        }
    }
    return handled;
}
