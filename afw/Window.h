#pragma once

#include "afw/EventTarget.h"
#include "os/Cursor.h"
#include "os/gui/Gui.h"

#include <cstdint>
#include <string>

namespace VT::PXL {
class RectRegion;
}

namespace VT::AFW {

class GdiContext;
class WindowImpl;

// Window event codes (data records below).
constexpr int32_t kEventMouseButton = 1000;     // MouseButtonInfo
constexpr int32_t kEventMouseMove = 1001;       // MouseMoveInfo
constexpr int32_t kEventMouseWheel = 1002;      // MouseWheelInfo
constexpr int32_t kEventKeyDown = 1100;         // KeyDownInfo
constexpr int32_t kEventKeyUp = 1101;           // KeyUpInfo
constexpr int32_t kEventChar = 1102;            // one byte
constexpr int32_t kEventMenuItem = 1201;        // MenuItemInfo
constexpr int32_t kEventMenuOpen = 1202;        // MenuItemInfo with id -1
constexpr int32_t kEventAppActivated = 10000;
constexpr int32_t kEventAppDeactivated = 10001;
constexpr int32_t kEventCreated = 1000000;      // dialogs: int32 -1
constexpr int32_t kEventDestroyed = 1000001;
constexpr int32_t kEventPaint = 1000002;        // GdiContext**
constexpr int32_t kEventSized = 1000003;        // int32: 1 maximised, else 0
constexpr int32_t kEventMoved = 1000004;
constexpr int32_t kEventActivated = 1000005;
constexpr int32_t kEventDeactivated = 1000006;
constexpr int32_t kEventCaptureLost = 1000007;
constexpr int32_t kEventFocusLost = 1000008;
constexpr int32_t kEventCloseQuery = 1000009;   // byte preset to 1
constexpr int32_t kEventCancelQuery = 1000010;  // byte preset to 1

struct MouseButtonInfo
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t modifiers = 0;
    int32_t button = 0; // 1 left, 2 right, 4 middle
    int32_t action = 0; // 1 pressed, 2 released, 3 double click
};

struct MouseMoveInfo
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t modifiers = 0;
};

struct MouseWheelInfo
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t modifiers = 0;
    int32_t delta = 0;
};

struct KeyDownInfo
{
    int32_t key = -1;
    int32_t positionKey = -1;
    uint8_t firstPress = 0;
};

struct KeyUpInfo
{
    int32_t key = -1;
    int32_t positionKey = -1;
};

// A native menu handle.
class Menu
{
public:
    explicit Menu(os::MenuHandle handle) : m_handle(handle) {}
    os::MenuHandle Handle() const { return m_handle; }
    int32_t ItemCount() const { return os::GetMenuItemCount(m_handle); }
    int32_t ItemId(int32_t position) const { return os::GetMenuItemID(m_handle, position); }
    // 0 command item, 1 sub-menu, 2 separator.
    int32_t ItemKind(int32_t position) const { return os::GetMenuItemKind(m_handle, position); }

private:
    os::MenuHandle m_handle;
};

struct MenuItemInfo
{
    int32_t commandId = -1;
    Menu* menu = nullptr;
};

struct WindowSize
{
    int32_t width = 0;
    int32_t height = 0;
};

class Window;

// The description of a window to create.
struct WindowDesc
{
    enum : uint32_t
    {
        kSizeGiven = 0x01,
        kPositionGiven = 0x02,
        kClientSize = 0x04,
        kClientPosition = 0x08,
        kTitleGiven = 0x10,
        kBackgroundGiven = 0x20,
        kParentGiven = 0x40,
        kUseTemplate = 0x80,
    };
    enum : uint32_t
    {
        kStyleResizable = 0x02,
        kStyleNoCaption = 0x08,
        kStyleSystemMenu = 0x10,
        kStyleNoSystemMenu = 0x20,
        kStyleNoFrame = 0x80,
    };

    void SetTitle(const char* text)
    {
        title = text ? text : "";
        flags |= kTitleGiven;
    }

    uint32_t flags = kBackgroundGiven;
    uint32_t styleFlags = 0;
    os::Rect rect;
    std::string title;
    uint32_t backgroundColour = 0; // 0x00BBGGRR; 0: the system window colour
    Window* parent = nullptr;
    uint16_t templateId = 0;
};

// The framework's handle on one native window: everything that happens to it arrives as events.
class Window : public EventTarget
{
public:
    Window() = default;
    // Destroys the native window when one is left.
    ~Window() override;

    virtual void SetCursor(os::CursorHandle cursor);
    virtual void RestoreCursor();

    bool IsVisible() const;
    void SetTitle(const char* text);
    void Show(bool show);
    void Destroy();
    void Invalidate();
    void InvalidateRect(const os::Rect& rect);
    void InvalidateRegion(const VT::PXL::RectRegion& region);
    void Update();
    os::Rect GetRect(bool client) const;
    os::Point GetPosition(bool client) const;
    void SetPosition(os::Point point, bool client);
    WindowSize GetSize(bool client) const;
    void SetSize(WindowSize size, bool client);
    void SetRect(const os::Rect& rect, bool client);
    os::Rect GetRestoredRect(bool client) const;
    void ClientToScreen(os::Point& point) const;
    void ClientToScreenRect(os::Rect& rect) const;
    void CaptureMouse();
    bool ReleaseMouse();
    void SetFocus();
    bool IsCreated() const;
    void Maximize();
    void Minimize();
    void Restore();
    void BringToTop();
    void AcceptDrops(int32_t kind);
    os::Hwnd GetNativeHandle() const;

    // Dialogs: mode bit 0 modal, bit 1 modeless (0: modal; 3 refused). A modal dialog returns
    // after it has ended.
    bool CreateDialog(const WindowDesc& desc, int32_t mode);
    // Ends the dialog: result 1 for a modal one; a modeless one is destroyed.
    void CloseDialog();

    WindowImpl* GetImpl() const { return m_impl; }
    void SetImpl(WindowImpl* impl) { m_impl = impl; }
    Window* GetParent() const { return m_parent; }
    void SetParent(Window* parent) { m_parent = parent; }

private:
    WindowImpl* m_impl = nullptr;
    Window* m_parent = nullptr;
};

// A top-level window: the host's window, attached, or a pop-up of its own.
class TopWindow : public Window
{
public:
    // Wraps a window of the host; no events come from it.
    void AttachNative(os::Hwnd handle);
    void CreatePopup(const WindowDesc& desc);
};

class MainTopWindow : public TopWindow
{
};

class SecondTopWindow : public TopWindow
{
public:
    // Detaches the host's window first, so that it is not destroyed.
    ~SecondTopWindow() override;
};

// The base of the widget library's form windows: answers the close and cancel queries.
class FormWindowBase : public Window
{
public:
    bool HandleEvent(int32_t code, void* data) override;

    int32_t closeFlags = 3; // bit 0: the close query, bit 1: the cancel query
    int32_t dialogMode = 0;
};

// The native side of a window.
class WindowImpl
{
public:
    explicit WindowImpl(Window* owner) : m_owner(owner) {}
    virtual ~WindowImpl() = default;
    WindowImpl(const WindowImpl&) = delete;
    WindowImpl& operator=(const WindowImpl&) = delete;

    virtual bool IsVisible() = 0;
    virtual GdiContext* BeginDraw() = 0;
    virtual void EndDraw() = 0;
    virtual void SetTitle(const char* text) = 0;
    virtual void SetMenu(os::MenuHandle menu) = 0;
    virtual void SetIcon(int32_t ignored, int32_t iconId) = 0;
    virtual void SetCursor(os::CursorHandle cursor) = 0;
    virtual void RestoreCursor() = 0;
    virtual void Show(bool show) = 0;
    virtual void BringToTop() = 0;
    virtual void Destroy() = 0;
    virtual void Maximize() {}
    virtual void Minimize() {}
    virtual void Restore() {}
    virtual bool IsMaximized() { return false; }
    virtual bool IsMinimized() { return false; }
    virtual bool IsNormal() { return !IsMinimized() && !IsMaximized(); }
    virtual void Invalidate() = 0;
    virtual void InvalidateRect(const os::Rect& rect) = 0;
    virtual void InvalidateRegion(const VT::PXL::RectRegion& region);
    virtual void Update() = 0;
    virtual bool GetUpdateRect(os::Rect& rect) = 0;
    virtual void GetRect(os::Rect& rect, bool client) = 0;
    virtual void SetRect(const os::Rect& rect, bool client) = 0;
    virtual void GetPosition(os::Point& point, bool client);
    virtual void SetPosition(os::Point point, bool client);
    virtual void GetSize(WindowSize& size, bool client);
    virtual void SetSize(WindowSize size, bool client);
    virtual void GetRestoredRect(os::Rect& rect, bool client) { GetRect(rect, client); }
    virtual void SetRestoredRect(const os::Rect& rect, bool client) { SetRect(rect, client); }
    virtual void ClientToScreenRect(os::Rect& rect) = 0;
    virtual void ClientToScreen(os::Point& point) = 0;
    virtual void CaptureMouse() = 0;
    virtual bool ReleaseMouse() = 0;
    virtual void SetFocus() = 0;
    virtual bool IsCreated() = 0;
    virtual void AcceptDrops(int32_t) {}
    // Sends the event to the owner window and, when it leaves it and toLoop is set, to the event
    // loop. Out of memory is reported and gives false.
    virtual bool DispatchEvent(int32_t code, void* data, bool toLoop);
    virtual void AttachHandle(os::Hwnd handle) = 0;

    Window* Owner() const { return m_owner; }
    int32_t nesting = 0;

protected:
    Window* m_owner;
};

// An implementation over a native window handle.
class HwndWindow : public WindowImpl
{
public:
    using WindowImpl::WindowImpl;

    bool IsVisible() override;
    GdiContext* BeginDraw() override { return nullptr; }
    void EndDraw() override {}
    void SetTitle(const char* text) override;
    void SetMenu(os::MenuHandle menu) override;
    void SetIcon(int32_t ignored, int32_t iconId) override;
    void SetCursor(os::CursorHandle cursor) override;
    void RestoreCursor() override;
    void Show(bool show) override;
    void BringToTop() override;
    void Destroy() override;
    void Maximize() override;
    void Minimize() override;
    void Restore() override;
    bool IsMaximized() override;
    bool IsMinimized() override;
    void Invalidate() override;
    void InvalidateRect(const os::Rect& rect) override;
    void Update() override;
    bool GetUpdateRect(os::Rect& rect) override;
    void GetRect(os::Rect& rect, bool client) override;
    void SetRect(const os::Rect& rect, bool client) override;
    void SetPosition(os::Point point, bool client) override;
    void SetSize(WindowSize size, bool client) override;
    void GetRestoredRect(os::Rect& rect, bool client) override;
    void SetRestoredRect(const os::Rect& rect, bool client) override;
    void ClientToScreenRect(os::Rect& rect) override;
    void ClientToScreen(os::Point& point) override;
    void CaptureMouse() override;
    bool ReleaseMouse() override;
    void SetFocus() override;
    bool IsCreated() override { return true; }
    void AcceptDrops(int32_t kind) override;
    void AttachHandle(os::Hwnd handle) override { m_handle = handle; }

    os::Hwnd Handle() const { return m_handle; }
    os::CursorHandle CurrentCursor() const { return m_cursor; }
    // A client rectangle grown by the frame (the window rectangle less the client rectangle).
    os::Rect ClientToWindowRect(const os::Rect& rect);
    bool pendingDelete = false;

protected:
    os::Hwnd m_handle = 0;
    os::CursorHandle m_cursor = nullptr;
};

// A native window of one of the framework's classes, turning its messages into events.
class Win32Window : public HwndWindow
{
public:
    explicit Win32Window(Window* owner) : HwndWindow(owner) {}
    ~Win32Window() override;

    GdiContext* BeginDraw() override;
    void EndDraw() override;
    void AttachHandle(os::Hwnd handle) override;

    // Creates the native window (nothing while another framework window is being created).
    void Create(const WindowDesc& desc, int32_t classIndex, uint32_t style, uint32_t exStyle, bool resizable,
                os::Hwnd parentHandle);
    os::LResult WndProc(uint32_t message, os::WParam wParam, os::LParam lParam);
    os::LResult CallDefault(uint32_t message, os::WParam wParam, os::LParam lParam);

    os::GdiHandle BackgroundBrush() const { return m_brush; }
    void DeleteBackgroundBrush();
    int32_t fixedWidth = -1;
    int32_t fixedHeight = -1;

private:
    os::LResult KeyMessage(uint32_t message, os::WParam wParam, os::LParam lParam, bool down);
    os::LResult MouseButton(uint32_t message, os::WParam wParam, os::LParam lParam);

    GdiContext* m_paint = nullptr;
    os::GdiHandle m_brush = 0;
};

// The four window classes, named from the application's module instance.
bool RegisterWindowClasses();
void UnregisterWindowClasses();
// The class name of the index (0 to 3) for the current module instance.
std::string WindowClassName(int32_t classIndex);
// True while a framework window is being created (tests).
bool IsWindowBeingCreated();

} // namespace VT::AFW
