#include "afw/Window.h"
#include "afw/WindowInternal.h"

#include "afw/Application.h"
#include "afw/EventLoop.h"
#include "afw/GdiContext.h"
#include "afw/KeyTables.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/RectRegion.h"
#include "platform/pxl/VolumeEntry.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace VT::AFW {
namespace {

constinit Win32Window* g_creating = nullptr;
constinit bool g_classesRegistered = false;

using os::LParam;
using os::LResult;
using os::WParam;

int32_t LowX(LParam lParam)
{
    return int16_t(uint16_t(uint64_t(lParam) & 0xFFFF));
}

int32_t HighY(LParam lParam)
{
    return int16_t(uint16_t((uint64_t(lParam) >> 16) & 0xFFFF));
}

uint64_t ModuleValue()
{
    Application* application = Application::Instance();
    return application ? uint64_t(reinterpret_cast<uintptr_t>(application->GetModuleInstance())) : 0;
}

bool IsMouseButtonMessage(uint32_t message)
{
    return message >= os::kWmLButtonDown && message <= os::kWmMButtonDoubleClick;
}

LResult FrameworkProc(os::Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam, int32_t classIndex)
{
    auto* impl = reinterpret_cast<Win32Window*>(intptr_t(os::GetWindowLongPtr(hwnd, os::kGwlpUserData)));
    if (!impl) {
        impl = g_creating;
        if (!impl)
            return os::DefWindowProc(hwnd, message, wParam, lParam);
        impl->AttachHandle(hwnd);
        os::SetWindowLongPtr(hwnd, os::kGwlpUserData, int64_t(reinterpret_cast<intptr_t>(impl)));
        g_creating = nullptr;
    } else if (impl->Handle() != hwnd) {
        return os::DefWindowProc(hwnd, message, wParam, lParam);
    }
    if (classIndex == 2) {
        if (message == os::kWmNcCalcSize)
            return wParam ? 0x700 : 0;
        if (message == os::kWmNcPaint)
            return 0;
    }
    if (classIndex == 3 && IsMouseButtonMessage(message) && message != os::kWmMButtonDown &&
        message != os::kWmMButtonUp && message != os::kWmMButtonDoubleClick &&
        (os::GetKeyState(os::kVkControl) & 0x8000) && (os::GetKeyState(os::kVkMenu) & 0x8000)) {
        // Forwarded to the grandparent; the offset of this system's windows is 0.
        const os::Hwnd grandparent = os::GetParent(os::GetParent(hwnd));
        if (grandparent)
            os::SendMessage(grandparent, message, wParam, lParam);
        return 0;
    }
    const LResult result = RunNested(*impl, [&] { return impl->WndProc(message, wParam, lParam); });
    if (message == os::kWmNcDestroy) {
        os::SetWindowLongPtr(hwnd, os::kGwlpUserData, 0);
        impl->AttachHandle(0);
        impl->DeleteBackgroundBrush();
        if (impl->Owner() && impl->Owner()->GetImpl() == impl)
            impl->Owner()->SetImpl(nullptr);
        impl->pendingDelete = true;
    }
    if (impl->pendingDelete && impl->Handle() == 0 && impl->nesting == 0) {
        impl->pendingDelete = false;
        delete impl;
    }
    return result;
}

template <int32_t Index>
LResult ClassProc(os::Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam)
{
    return FrameworkProc(hwnd, message, wParam, lParam, Index);
}

constexpr os::WindowProc kClassProcs[4] = {ClassProc<0>, ClassProc<1>, ClassProc<2>, ClassProc<3>};
constexpr const char* kClassFormats[4] = {"VTNormalWindow%08X", "VTMDIChildWindow%08X", "VTFramelessWindow%08X",
                                          "VTRTASChildWindow%08X"};

} // namespace

std::string WindowClassName(int32_t classIndex)
{
    if (classIndex < 0 || classIndex > 3)
        return {};
    char name[64];
    std::snprintf(name, sizeof name, kClassFormats[classIndex], unsigned(uint32_t(ModuleValue())));
    return name;
}

bool RegisterWindowClasses()
{
    if (g_classesRegistered)
        return true;
    for (int32_t i = 0; i < 4; ++i) {
        const std::string name = WindowClassName(i);
        os::WindowClass windowClass;
        windowClass.name = name.c_str();
        windowClass.proc = kClassProcs[i];
        windowClass.style = os::kCsDoubleClicks;
        windowClass.module = ModuleInstance();
        if (!os::RegisterWindowClass(windowClass)) {
            for (int32_t j = 0; j < i; ++j)
                os::UnregisterWindowClass(WindowClassName(j).c_str());
            return false;
        }
    }
    g_classesRegistered = true;
    return true;
}

void UnregisterWindowClasses()
{
    if (!g_classesRegistered)
        return;
    for (int32_t i = 0; i < 4; ++i)
        os::UnregisterWindowClass(WindowClassName(i).c_str());
    g_classesRegistered = false;
}

const os::ResourceTable* ModuleInstance()
{
    Application* application = Application::Instance();
    return application ? application->GetModuleInstance() : nullptr;
}

bool IsWindowBeingCreated()
{
    return g_creating != nullptr;
}

// Window ------------------------------------------------------------------------------------

Window::~Window()
{
    if (m_impl) {
        WindowImpl* impl = m_impl;
        impl->Destroy();
        // An implementation still here gets no more messages: one over a window of the host, or
        // one whose creation was refused.
        if (m_impl == impl) {
            m_impl = nullptr;
            auto* own = dynamic_cast<Win32Window*>(impl);
            if (!own || own->Handle() == 0)
                delete impl;
        }
    }
}

void Window::SetCursor(os::CursorHandle cursor)
{
    if (m_impl)
        m_impl->SetCursor(cursor);
}

void Window::RestoreCursor()
{
    if (m_impl)
        m_impl->RestoreCursor();
}

bool Window::IsVisible() const
{
    return m_impl && m_impl->IsVisible();
}

void Window::SetTitle(const char* text)
{
    if (m_impl)
        m_impl->SetTitle(text);
}

void Window::Show(bool show)
{
    if (m_impl)
        m_impl->Show(show);
}

void Window::Destroy()
{
    if (m_impl)
        m_impl->Destroy();
}

void Window::Invalidate()
{
    if (m_impl)
        m_impl->Invalidate();
}

void Window::InvalidateRect(const os::Rect& rect)
{
    if (m_impl)
        m_impl->InvalidateRect(rect);
}

void Window::InvalidateRegion(const VT::PXL::RectRegion& region)
{
    if (m_impl)
        m_impl->InvalidateRegion(region);
}

void Window::Update()
{
    if (m_impl)
        m_impl->Update();
}

os::Rect Window::GetRect(bool client) const
{
    os::Rect rect;
    if (m_impl)
        m_impl->GetRect(rect, client);
    return rect;
}

os::Point Window::GetPosition(bool client) const
{
    os::Point point{-1, -1};
    if (m_impl)
        m_impl->GetPosition(point, client);
    return point;
}

void Window::SetPosition(os::Point point, bool client)
{
    if (m_impl)
        m_impl->SetPosition(point, client);
}

WindowSize Window::GetSize(bool client) const
{
    WindowSize size;
    if (m_impl)
        m_impl->GetSize(size, client);
    return size;
}

void Window::SetSize(WindowSize size, bool client)
{
    if (m_impl)
        m_impl->SetSize(size, client);
}

void Window::SetRect(const os::Rect& rect, bool client)
{
    if (m_impl)
        m_impl->SetRect(rect, client);
}

os::Rect Window::GetRestoredRect(bool client) const
{
    os::Rect rect;
    if (m_impl)
        m_impl->GetRestoredRect(rect, client);
    return rect;
}

void Window::ClientToScreen(os::Point& point) const
{
    if (m_impl)
        m_impl->ClientToScreen(point);
}

void Window::ClientToScreenRect(os::Rect& rect) const
{
    if (m_impl)
        m_impl->ClientToScreenRect(rect);
}

void Window::CaptureMouse()
{
    if (m_impl)
        m_impl->CaptureMouse();
}

bool Window::ReleaseMouse()
{
    return m_impl && m_impl->ReleaseMouse();
}

void Window::SetFocus()
{
    if (m_impl)
        m_impl->SetFocus();
}

bool Window::IsCreated() const
{
    return m_impl && m_impl->IsCreated();
}

void Window::Maximize()
{
    if (m_impl)
        m_impl->Maximize();
}

void Window::Minimize()
{
    if (m_impl)
        m_impl->Minimize();
}

void Window::Restore()
{
    if (m_impl)
        m_impl->Restore();
}

void Window::BringToTop()
{
    if (m_impl)
        m_impl->BringToTop();
}

void Window::AcceptDrops(int32_t kind)
{
    if (m_impl)
        m_impl->AcceptDrops(kind);
}

os::Hwnd Window::GetNativeHandle() const
{
    auto* hwnd = dynamic_cast<HwndWindow*>(m_impl);
    return hwnd ? hwnd->Handle() : 0;
}

void TopWindow::AttachNative(os::Hwnd handle)
{
    if (GetImpl())
        return;
    auto* impl = new HwndWindow(this);
    impl->AttachHandle(handle);
    SetImpl(impl);
}

void TopWindow::CreatePopup(const WindowDesc& desc)
{
    if (GetImpl())
        return;
    uint32_t style = 0x82C80000; // pop-up, clip children, caption, system menu
    if (desc.styleFlags & WindowDesc::kStyleNoCaption)
        style = 0x82480000; // pop-up, clip children, dialog frame, system menu
    if (desc.styleFlags & WindowDesc::kStyleNoSystemMenu)
        style &= ~uint32_t(os::kWsSysMenu);
    if (desc.styleFlags & WindowDesc::kStyleNoFrame)
        style &= 0xFF37FFFF;
    auto* impl = new Win32Window(this);
    SetImpl(impl);
    impl->Create(desc, 0, style, os::kWsExToolWindow, (desc.styleFlags & WindowDesc::kStyleResizable) != 0, 0);
}

SecondTopWindow::~SecondTopWindow()
{
    if (auto* hwnd = dynamic_cast<HwndWindow*>(GetImpl()); hwnd && !dynamic_cast<Win32Window*>(hwnd)) {
        hwnd->AttachHandle(0);
        SetImpl(nullptr);
        delete hwnd;
    }
}

bool FormWindowBase::HandleEvent(int32_t code, void* data)
{
    if (code == kEventCloseQuery) {
        *static_cast<uint8_t*>(data) = uint8_t(closeFlags & 1);
        return true;
    }
    if (code == kEventCancelQuery) {
        *static_cast<uint8_t*>(data) = uint8_t((closeFlags >> 1) & 1);
        return true;
    }
    return false;
}

// WindowImpl ---------------------------------------------------------------------------------

void WindowImpl::InvalidateRegion(const VT::PXL::RectRegion& region)
{
    if (region.first) {
        for (const VT::PXL::RectNode* node = region.first; node; node = node->next)
            InvalidateRect({node->left, node->top, node->right, node->bottom});
    } else if (!region.extents.IsEmpty()) {
        InvalidateRect({region.extents.left, region.extents.top, region.extents.right, region.extents.bottom});
    }
}

void WindowImpl::GetPosition(os::Point& point, bool client)
{
    os::Rect rect;
    GetRect(rect, client);
    point = {rect.left, rect.top};
}

void WindowImpl::SetPosition(os::Point point, bool client)
{
    os::Rect rect;
    GetRect(rect, client);
    const int32_t w = rect.right - rect.left;
    const int32_t h = rect.bottom - rect.top;
    SetRect({point.x, point.y, point.x + w, point.y + h}, client);
}

void WindowImpl::GetSize(WindowSize& size, bool client)
{
    os::Rect rect;
    GetRect(rect, client);
    size = {rect.right - rect.left, rect.bottom - rect.top};
}

void WindowImpl::SetSize(WindowSize size, bool client)
{
    os::Rect rect;
    GetRect(rect, client);
    SetRect({rect.left, rect.top, rect.left + size.width, rect.top + size.height}, client);
}

bool WindowImpl::DispatchEvent(int32_t code, void* data, bool toLoop)
{
    try {
        if (m_owner && m_owner->SendEvent(code, data))
            return true;
        if (toLoop) {
            EventLoop* loop = EventLoop::Current();
            return loop && loop->SendEvent(code, data);
        }
        return false;
    } catch (const std::bad_alloc&) {
        VT::PXL::ReportOutOfMemory("Cannot process GUI event!");
        return false;
    }
}

// HwndWindow ----------------------------------------------------------------------------------

bool HwndWindow::IsVisible()
{
    return os::IsWindowVisible(m_handle);
}

void HwndWindow::SetTitle(const char* text)
{
    os::SetWindowText(m_handle, text);
}

void HwndWindow::SetMenu(os::MenuHandle menu)
{
    if (!m_handle || (os::GetParent(m_handle) && os::GetOwner(m_handle) == 0))
        return; // a child window has no menu
    WindowSize client;
    GetSize(client, true);
    const os::MenuHandle previous = os::GetMenu(m_handle);
    os::SetMenu(m_handle, menu);
    os::DrawMenuBar(m_handle);
    if (previous)
        os::DestroyMenu(previous);
    else
        SetSize(client, true);
}

void HwndWindow::SetIcon(int32_t, int32_t iconId)
{
    // No icons ship with the library: the look-up finds none and nothing changes.
    (void)os::LoadIcon(ModuleInstance(), iconId);
}

void HwndWindow::SetCursor(os::CursorHandle cursor)
{
    m_cursor = cursor;
    os::SetCursor(cursor);
}

void HwndWindow::RestoreCursor()
{
    if (!m_cursor)
        return;
    m_cursor = nullptr;
    os::SetCursor(GetStandardCursor(kCursorArrow));
}

void HwndWindow::Show(bool show)
{
    os::ShowWindow(m_handle, show ? os::kSwShow : os::kSwHide);
}

void HwndWindow::BringToTop()
{
    os::BringWindowToTop(m_handle);
}

void HwndWindow::Destroy()
{
    if (m_handle)
        os::DestroyWindow(m_handle);
}

void HwndWindow::Maximize()
{
    os::ShowWindow(m_handle, os::kSwShowMaximized);
}

void HwndWindow::Minimize()
{
    os::ShowWindow(m_handle, os::kSwMinimize);
}

void HwndWindow::Restore()
{
    os::ShowWindow(m_handle, os::kSwRestore);
}

bool HwndWindow::IsMaximized()
{
    return os::IsZoomed(m_handle);
}

bool HwndWindow::IsMinimized()
{
    return os::IsIconic(m_handle);
}

void HwndWindow::Invalidate()
{
    os::InvalidateRect(m_handle, nullptr, false);
}

void HwndWindow::InvalidateRect(const os::Rect& rect)
{
    os::InvalidateRect(m_handle, &rect, false);
}

void HwndWindow::Update()
{
    os::UpdateWindow(m_handle);
}

bool HwndWindow::GetUpdateRect(os::Rect& rect)
{
    return os::GetUpdateRect(m_handle, &rect);
}

void HwndWindow::GetRect(os::Rect& rect, bool client)
{
    os::WindowPlacement placement;
    os::Rect window;
    os::Rect clientRect;
    if (!os::GetWindowPlacement(m_handle, &placement) || !os::GetWindowRect(m_handle, &window) ||
        !os::GetClientRect(m_handle, &clientRect)) {
        rect = {};
        return;
    }
    os::Point position{placement.normalPosition.left, placement.normalPosition.top};
    if (placement.showCommand == os::kSwShowMaximized)
        position = {std::max(placement.maxPosition.x, 0), std::max(placement.maxPosition.y, 0)};
    else if (placement.showCommand == os::kSwShowMinimized)
        position = placement.minPosition;
    if (os::GetParent(m_handle) && os::GetOwner(m_handle) == 0) {
        // A child: its position in the parent's client area.
        os::Point origin;
        os::ClientToScreen(os::GetParent(m_handle), &origin);
        position = {window.left - origin.x, window.top - origin.y};
    }
    if (!client) {
        rect = {position.x, position.y, position.x + window.right - window.left,
                position.y + window.bottom - window.top};
        return;
    }
    os::Point clientOrigin;
    os::ClientToScreen(m_handle, &clientOrigin);
    const int32_t dx = clientOrigin.x - window.left;
    const int32_t dy = clientOrigin.y - window.top;
    rect = {position.x + dx, position.y + dy, position.x + dx + clientRect.right, position.y + dy + clientRect.bottom};
}

os::Rect HwndWindow::ClientToWindowRect(const os::Rect& rect)
{
    os::Rect window;
    os::Rect inner;
    GetRect(window, false);
    GetRect(inner, true);
    return {rect.left + window.left - inner.left, rect.top + window.top - inner.top,
            rect.right + window.right - inner.right, rect.bottom + window.bottom - inner.bottom};
}

void HwndWindow::SetRect(const os::Rect& rect, bool client)
{
    const os::Rect target = client ? ClientToWindowRect(rect) : rect;
    if (IsNormal()) {
        os::SetWindowPos(m_handle, 0, target.left, target.top, target.right - target.left,
                         target.bottom - target.top, os::kSwpNoOwnerZOrder | os::kSwpNoActivate | os::kSwpNoZOrder);
        return;
    }
    SetRestoredRect(target, false);
    int32_t restored = 0;
    DispatchEvent(kEventSized, &restored, false);
}

void HwndWindow::SetPosition(os::Point point, bool client)
{
    if (client) {
        const os::Rect frame = ClientToWindowRect({});
        point.x += frame.left;
        point.y += frame.top;
    }
    if (IsNormal()) {
        // A position saved on a larger screen would leave part of the window off this one: the
        // whole window is kept on the work area.
        os::Rect window;
        os::GetWindowRect(m_handle, &window);
        point = os::FitOnWorkArea(point, window.right - window.left, window.bottom - window.top);
        os::SetWindowPos(m_handle, 0, point.x, point.y, 0, 0,
                         os::kSwpNoSize | os::kSwpNoZOrder | os::kSwpNoActivate | os::kSwpNoOwnerZOrder);
        return;
    }
    os::Rect restored;
    GetRestoredRect(restored, false);
    SetRestoredRect({point.x, point.y, point.x + restored.right - restored.left,
                     point.y + restored.bottom - restored.top},
                    false);
}

void HwndWindow::SetSize(WindowSize size, bool client)
{
    if (client) {
        const os::Rect frame = ClientToWindowRect({});
        size.width += frame.right - frame.left;
        size.height += frame.bottom - frame.top;
    }
    if (IsNormal()) {
        os::SetWindowPos(m_handle, 0, 0, 0, size.width, size.height,
                         os::kSwpNoMove | os::kSwpNoZOrder | os::kSwpNoActivate | os::kSwpNoOwnerZOrder);
        return;
    }
    os::Rect restored;
    GetRestoredRect(restored, false);
    SetRestoredRect({restored.left, restored.top, restored.left + size.width, restored.top + size.height}, false);
    int32_t sized = 0;
    DispatchEvent(kEventSized, &sized, false);
}

void HwndWindow::GetRestoredRect(os::Rect& rect, bool client)
{
    os::WindowPlacement placement;
    os::Rect window;
    os::Rect clientRect;
    if (!os::GetWindowPlacement(m_handle, &placement) || !os::GetWindowRect(m_handle, &window) ||
        !os::GetClientRect(m_handle, &clientRect)) {
        rect = {};
        return;
    }
    os::Point clientOrigin;
    os::ClientToScreen(m_handle, &clientOrigin);
    const int32_t dx = clientOrigin.x - window.left;
    const int32_t dy = clientOrigin.y - window.top;
    const os::Rect& normal = placement.normalPosition;
    rect = {normal.left, normal.top, normal.left + dx + clientRect.right, normal.top + dy + clientRect.bottom};
    if (client) {
        rect.left += dx;
        rect.top += dy;
    }
}

void HwndWindow::SetRestoredRect(const os::Rect& rect, bool client)
{
    const os::Rect target = client ? ClientToWindowRect(rect) : rect;
    os::WindowPlacement placement;
    os::GetWindowPlacement(m_handle, &placement);
    placement.normalPosition = target;
    if (placement.showCommand == os::kSwShowNormal)
        placement.showCommand = os::IsWindowVisible(m_handle) ? os::kSwShowNa : os::kSwHide;
    os::SetWindowPlacement(m_handle, placement);
}

void HwndWindow::ClientToScreenRect(os::Rect& rect)
{
    os::Point a{rect.left, rect.top};
    os::Point b{rect.right, rect.bottom};
    os::ClientToScreen(m_handle, &a);
    os::ClientToScreen(m_handle, &b);
    rect = {a.x, a.y, b.x, b.y};
}

void HwndWindow::ClientToScreen(os::Point& point)
{
    os::ClientToScreen(m_handle, &point);
}

void HwndWindow::CaptureMouse()
{
    os::SetCapture(m_handle);
}

bool HwndWindow::ReleaseMouse()
{
    return os::ReleaseCapture();
}

void HwndWindow::SetFocus()
{
    os::SetFocus(m_handle);
}

void HwndWindow::AcceptDrops(int32_t kind)
{
    if (kind == 0x8000)
        os::DragAcceptFiles(m_handle, true);
}

// Win32Window ---------------------------------------------------------------------------------

Win32Window::~Win32Window()
{
    delete m_paint;
    DeleteBackgroundBrush();
}

void Win32Window::DeleteBackgroundBrush()
{
    if (m_brush)
        os::DeleteObject(m_brush);
    m_brush = 0;
}

GdiContext* Win32Window::BeginDraw()
{
    if (!m_paint || !m_handle)
        return nullptr;
    m_paint->Begin(os::GetDC(m_handle));
    return m_paint;
}

void Win32Window::EndDraw()
{
    if (m_paint)
        os::ReleaseDC(m_handle, m_paint->End());
}

void Win32Window::AttachHandle(os::Hwnd handle)
{
    if (handle != m_handle) {
        delete m_paint;
        m_paint = handle ? new GdiContext() : nullptr;
    }
    m_handle = handle;
}

void Win32Window::Create(const WindowDesc& desc, int32_t classIndex, uint32_t style, uint32_t exStyle,
                         bool resizable, os::Hwnd parentHandle)
{
    if (g_creating)
        return;
    if (desc.flags & WindowDesc::kBackgroundGiven) {
        DeleteBackgroundBrush();
        m_brush = os::CreateSolidBrush(desc.backgroundColour ? desc.backgroundColour : os::GetSystemWindowColour());
    }
    Window* parent = (desc.flags & WindowDesc::kParentGiven) ? desc.parent : nullptr;
    if (m_owner)
        m_owner->SetParent(parent);
    os::Hwnd parentWindow = parentHandle ? parentHandle : parent ? parent->GetNativeHandle() : 0;
    int32_t x = os::kUseDefault;
    int32_t y = os::kUseDefault;
    int32_t width = os::kUseDefault;
    int32_t height = os::kUseDefault;
    const uint32_t adjustStyle = classIndex == 1 ? (os::kWsCaption | os::kWsSysMenu | os::kWsThickFrame) : style;
    if (desc.flags & WindowDesc::kSizeGiven) {
        width = desc.rect.right - desc.rect.left;
        height = desc.rect.bottom - desc.rect.top;
        if (desc.flags & WindowDesc::kClientSize) {
            os::Rect r{50, 50, 50 + width, 50 + height};
            os::AdjustWindowRectEx(&r, adjustStyle, false, exStyle);
            width = r.right - r.left;
            height = r.bottom - r.top;
        }
    }
    if (desc.flags & WindowDesc::kPositionGiven) {
        x = desc.rect.left;
        y = desc.rect.top;
        if (desc.flags & WindowDesc::kClientPosition) {
            os::Rect r{x, y, x + 50, y + 50};
            os::AdjustWindowRectEx(&r, adjustStyle, false, exStyle);
            x = r.left;
            y = r.top;
        }
        if (!(style & os::kWsChild)) {
            const os::Rect work = os::GetWorkArea();
            x = std::max(std::min(x, work.right), work.left);
            y = std::max(std::min(y, work.bottom), work.top);
        }
    }
    const std::string title = (desc.flags & WindowDesc::kTitleGiven) ? desc.title : std::string();
    const std::string className = WindowClassName(classIndex);
    if (classIndex == 1 && !resizable) {
        fixedWidth = width;
        fixedHeight = height;
    }
    g_creating = this;
    os::CreateWindowEx(exStyle, className.c_str(), title.c_str(), style, x, y, width, height, parentWindow, 0,
                       ModuleInstance(), nullptr);
    // The mark goes whatever the result: a refused creation sends no message to clear it.
    g_creating = nullptr;
}

LResult Win32Window::CallDefault(uint32_t message, WParam wParam, LParam lParam)
{
    return os::DefWindowProc(m_handle, message, wParam, lParam);
}

LResult Win32Window::KeyMessage(uint32_t message, WParam wParam, LParam lParam, bool down)
{
    int32_t position = -1;
    const int32_t key = TranslateKey(int32_t(wParam), uint32_t(uint64_t(lParam)), &position);
    if (key == -1)
        return CallDefault(message, wParam, lParam);
    bool handled = false;
    if (down) {
        KeyDownInfo info{key, position, uint8_t((uint64_t(lParam) & (1u << 30)) ? 0 : 1)};
        handled = DispatchEvent(kEventKeyDown, &info, true);
    } else {
        KeyUpInfo info{key, position};
        handled = DispatchEvent(kEventKeyUp, &info, true);
    }
    return handled ? 0 : CallDefault(message, wParam, lParam);
}

LResult Win32Window::MouseButton(uint32_t message, WParam wParam, LParam lParam)
{
    if (message == os::kWmRButtonDown)
        os::BringWindowToTop(m_handle);
    MouseButtonInfo info;
    info.x = LowX(lParam);
    info.y = HighY(lParam);
    info.modifiers = GetModifiers();
    switch (message) {
    case os::kWmLButtonDown: case os::kWmLButtonUp: case os::kWmLButtonDoubleClick:
        info.button = 1;
        break;
    case os::kWmRButtonDown: case os::kWmRButtonUp: case os::kWmRButtonDoubleClick:
        info.button = 2;
        break;
    default:
        info.button = 4;
        break;
    }
    switch (message) {
    case os::kWmLButtonDown: case os::kWmRButtonDown: case os::kWmMButtonDown:
        info.action = 1;
        break;
    case os::kWmLButtonUp: case os::kWmRButtonUp: case os::kWmMButtonUp:
        info.action = 2;
        break;
    default:
        info.action = 3;
        break;
    }
    return DispatchEvent(kEventMouseButton, &info, false) ? 0 : CallDefault(message, wParam, lParam);
}

LResult Win32Window::WndProc(uint32_t message, WParam wParam, LParam lParam)
{
    switch (message) {
    case os::kWmCreate:
        DispatchEvent(kEventCreated, nullptr, false);
        return CallDefault(message, wParam, lParam);
    case os::kWmDestroy:
        DispatchEvent(kEventDestroyed, nullptr, false);
        return CallDefault(message, wParam, lParam);
    case os::kWmSize: {
        const LResult result = CallDefault(message, wParam, lParam);
        if (wParam != os::kSizeMinimized) {
            int32_t maximized = wParam == os::kSizeMaximized ? 1 : 0;
            DispatchEvent(kEventSized, &maximized, false);
        }
        return result;
    }
    case os::kWmWindowPosChanged: {
        const LResult result = CallDefault(message, wParam, lParam);
        const auto* pos = reinterpret_cast<const os::WindowPos*>(intptr_t(lParam));
        if (pos && !(pos->flags & os::kSwpNoMove) && pos->insertAfter == 0)
            DispatchEvent(kEventMoved, nullptr, false);
        return result;
    }
    case os::kWmActivate:
        DispatchEvent(wParam == 0 ? kEventDeactivated : kEventActivated, nullptr, false);
        return CallDefault(message, wParam, lParam);
    case os::kWmChildActivate:
        DispatchEvent(kEventActivated, nullptr, false);
        return CallDefault(message, wParam, lParam);
    case os::kWmKillFocus:
        DispatchEvent(kEventFocusLost, nullptr, false);
        return CallDefault(message, wParam, lParam);
    case os::kWmCancelMode:
        DispatchEvent(kEventCaptureLost, nullptr, false);
        DispatchEvent(kEventFocusLost, nullptr, false);
        return CallDefault(message, wParam, lParam);
    case os::kWmCaptureChanged:
        if (lParam != 0 && os::Hwnd(lParam) != m_handle)
            DispatchEvent(kEventCaptureLost, nullptr, false);
        return CallDefault(message, wParam, lParam);
    case os::kWmPaint: {
        os::PaintStruct paint;
        const os::GdiHandle dc = os::BeginPaint(m_handle, &paint);
        bool handled = false;
        GdiContext* context = m_paint;
        if (context) {
            context->Begin(dc, &paint);
            handled = DispatchEvent(kEventPaint, &context, false);
            if (m_paint == context)
                context->End();
        }
        os::EndPaint(m_handle, &paint);
        return handled ? 0 : CallDefault(message, wParam, lParam);
    }
    case os::kWmEraseBackground:
        if (m_brush) {
            os::Rect box;
            os::GetClipBox(os::GdiHandle(wParam), &box);
            os::FillRect(os::GdiHandle(wParam), box, m_brush);
        }
        return 1;
    case os::kWmClose: {
        uint8_t close = 1;
        DispatchEvent(kEventCloseQuery, &close, false);
        return close == 1 ? CallDefault(message, wParam, lParam) : 0;
    }
    case os::kWmSetCursor:
        if (m_cursor) {
            os::SetCursor(m_cursor);
            return 1;
        }
        return CallDefault(message, wParam, lParam);
    case os::kWmGetMinMaxInfo:
        if (fixedWidth > 0 && fixedHeight > 0) {
            if (auto* info = reinterpret_cast<os::MinMaxInfo*>(intptr_t(lParam))) {
                info->maxSize = info->minTrackSize = info->maxTrackSize = {fixedWidth, fixedHeight};
            }
            return 1;
        }
        return CallDefault(message, wParam, lParam);
    case os::kWmDrawItem: case os::kWmMeasureItem: case os::kWmDeleteItem: case os::kWmVKeyToItem:
    case os::kWmCharToItem: case os::kWmCompareItem:
        if (const os::Hwnd child = os::GetDlgItem(m_handle, int32_t(wParam)))
            os::SendMessage(child, message, wParam, lParam);
        return CallDefault(message, wParam, lParam);
    case os::kWmGetDialogCode:
        return os::kDlgcWantAllKeys;
    case os::kWmActivateApp:
        if (EventLoop* loop = EventLoop::Current())
            loop->SendEvent(wParam ? kEventAppActivated : kEventAppDeactivated, nullptr);
        return CallDefault(message, wParam, lParam);
    case os::kWmKeyDown:
        return KeyMessage(message, wParam, lParam, true);
    case os::kWmKeyUp:
        return KeyMessage(message, wParam, lParam, false);
    case os::kWmChar: {
        uint8_t character = uint8_t(wParam & 0xFF);
        return DispatchEvent(kEventChar, &character, true) ? 0 : CallDefault(message, wParam, lParam);
    }
    case os::kWmSysKeyDown:
    case os::kWmSysKeyUp: {
        const bool alt = (os::GetKeyState(os::kVkMenu) & 0x8000) != 0;
        const bool take = alt ? wParam != WParam(os::kVkMenu) : wParam == WParam(os::kVkF10);
        if (!take)
            return CallDefault(message, wParam, lParam);
        return KeyMessage(message, wParam, lParam, message == os::kWmSysKeyDown);
    }
    case os::kWmCommand: {
        int32_t id = int32_t(wParam & 0xFFFF);
        return DispatchEvent(kEventCommand, &id, true) ? 0 : CallDefault(message, wParam, lParam);
    }
    case os::kWmInitMenuPopup: {
        Menu menu{os::MenuHandle(wParam)};
        MenuItemInfo open{-1, &menu};
        if (DispatchEvent(kEventMenuOpen, &open, true))
            return 0;
        bool last = true;
        for (int32_t i = 0; i < menu.ItemCount(); ++i) {
            if (menu.ItemKind(i) != 0)
                continue;
            MenuItemInfo item{menu.ItemId(i), &menu};
            last = DispatchEvent(kEventMenuItem, &item, true);
        }
        return last ? 0 : CallDefault(message, wParam, lParam);
    }
    case os::kWmMouseMove: {
        MouseMoveInfo info{LowX(lParam), HighY(lParam), GetModifiers()};
        return DispatchEvent(kEventMouseMove, &info, false) ? 0 : CallDefault(message, wParam, lParam);
    }
    case os::kWmLButtonDown: case os::kWmLButtonUp: case os::kWmLButtonDoubleClick: case os::kWmRButtonDown:
    case os::kWmRButtonUp: case os::kWmRButtonDoubleClick: case os::kWmMButtonDown: case os::kWmMButtonUp:
    case os::kWmMButtonDoubleClick:
        return MouseButton(message, wParam, lParam);
    case os::kWmMouseWheel: {
        os::Point point{LowX(lParam), HighY(lParam)};
        os::ScreenToClient(m_handle, &point);
        MouseWheelInfo info{point.x, point.y, GetModifiers(), int16_t(uint16_t((wParam >> 16) & 0xFFFF))};
        return DispatchEvent(kEventMouseWheel, &info, false) ? 0 : CallDefault(message, wParam, lParam);
    }
    case os::kWmDeviceChange: {
        const auto* volume = reinterpret_cast<const os::VolumeBroadcast*>(intptr_t(lParam));
        if ((wParam == os::kDeviceArrival || wParam == os::kDeviceRemoveComplete) && volume &&
            volume->deviceType == os::kDeviceTypeVolume && (volume->flags & os::kVolumeFlagMedia)) {
            int32_t bit = 0;
            while (bit < 26 && !(volume->unitMask & (1u << bit)))
                ++bit;
            const char letter = char('A' + bit);
            VT::PXL::VolumeEntry entry;
            const char name[3] = {letter, ':', 0};
            entry.name = HeapString(name);
            entry.kindFlags = 0;
            entry.driveLetter = letter;
            VT::PXL::NotifyVolumeChange(wParam == os::kDeviceArrival ? VT::PXL::kVolumeArrived
                                                                     : VT::PXL::kVolumeLeft,
                                        entry);
        }
        return CallDefault(message, wParam, lParam);
    }
    case os::kWmDropFiles:
        return 1;
    default:
        return CallDefault(message, wParam, lParam);
    }
}

} // namespace VT::AFW
