#pragma once
// Native windows on the GUI thread's message queue: window classes and procedures, messages,
// paint and drawing, geometry, input, focus and capture, window timers, menus and dialogs. The
// calls mirror the native window system's, one for one; types, message ids and constants are
// our own except the packings of the message parameters noted below.
//
// The headless backend keeps each top-level window's client area as BGRA pixels in memory,
// takes its input from the Inject calls and never blocks. The X11 backend (os/gui/X11Backend.h)
// keeps the same state and pixels, mirrors each window as an X window (the X window id is the
// handle), puts what was drawn on the screen and turns X events into the same input. Every call
// but PostMessage belongs to the GUI thread (os/MessagePump.h); elsewhere it fails with its
// "none" answer and a debug line.

#include "os/Resource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// A window handle: non-zero, fits an int32.
using Hwnd = uint32_t;
// Handles of brushes, fonts, device contexts and menus: non-zero.
using GdiHandle = uint32_t;
using MenuHandle = uint32_t;
using WParam = uint64_t;
using LParam = int64_t;
using LResult = int64_t;
using WindowProc = LResult (*)(Hwnd window, uint32_t message, WParam wParam, LParam lParam);
// A dialog procedure: non-zero when it handled the message.
using DialogProc = LResult (*)(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam);

struct Rect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const Rect&) const = default;
};

struct Point
{
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// Messages. Key and mouse messages lie in ranges of their own (PeekMessage filters by range).
enum : uint32_t
{
    kWmNull = 0,
    kWmNcCreate,
    kWmCreate,
    kWmDestroy,
    kWmNcDestroy,
    kWmSize,          // wParam kSizeRestored/Minimized/Maximized; lParam width | height << 16
    kWmMove,
    kWmWindowPosChanged, // lParam: WindowPos*
    kWmActivate,      // wParam 0 inactive, 1 active
    kWmChildActivate,
    kWmSetFocus,
    kWmKillFocus,
    kWmCancelMode,
    kWmCaptureChanged, // lParam: the new capture window
    kWmPaint,
    kWmEraseBackground, // wParam: the device context
    kWmClose,
    kWmSetCursor,
    kWmGetMinMaxInfo,   // lParam: MinMaxInfo*
    kWmGetDialogCode,
    kWmActivateApp,     // wParam 1 activated, 0 deactivated
    kWmCommand,         // id in the low word of wParam; lParam the control, or 0
    kWmInitMenuPopup,   // wParam: the menu
    kWmDeviceChange,    // wParam kDeviceArrival/kDeviceRemoveComplete; lParam: VolumeBroadcast*
    kWmDropFiles,       // wParam: a DropFiles*
    kWmTimer,           // wParam: the timer id
    kWmInitDialog,
    kWmNcCalcSize,
    kWmNcPaint,
    kWmDrawItem,
    kWmMeasureItem,
    kWmDeleteItem,
    kWmVKeyToItem,
    kWmCharToItem,
    kWmCompareItem,
    kWmHScroll,
    kWmVScroll,
    kWmSetText,
    // Keys: wParam the virtual key (chars: the character); lParam repeat | scan << 16 |
    // extended << 24 | Alt << 29 | previous state << 30 | transition << 31.
    kWmKeyFirst = 0x100,
    kWmKeyDown = kWmKeyFirst,
    kWmKeyUp,
    kWmChar,
    kWmSysKeyDown,
    kWmSysKeyUp,
    kWmSysChar,
    kWmKeyLast = kWmSysChar,
    // Mouse: wParam the kMk bits (wheel: the delta in the high word); lParam x | y << 16
    // (signed 16-bit; client coordinates, the wheel's screen coordinates).
    kWmMouseFirst = 0x200,
    kWmMouseMove = kWmMouseFirst,
    kWmLButtonDown,
    kWmLButtonUp,
    kWmLButtonDoubleClick,
    kWmRButtonDown,
    kWmRButtonUp,
    kWmRButtonDoubleClick,
    kWmMButtonDown,
    kWmMButtonUp,
    kWmMButtonDoubleClick,
    kWmMouseWheel,
    kWmMouseLast = kWmMouseWheel,
    kWmUser = 0x400,
};

// Mouse wParam bits.
enum : uint32_t
{
    kMkLButton = 0x1,
    kMkRButton = 0x2,
    kMkShift = 0x4,
    kMkControl = 0x8,
    kMkMButton = 0x10,
};

enum : uint32_t
{
    kSizeRestored = 0,
    kSizeMinimized = 1,
    kSizeMaximized = 2,
};

// Window styles and extended styles.
enum : uint32_t
{
    kWsPopup = 0x80000000,
    kWsChild = 0x40000000,
    kWsMinimize = 0x20000000,
    kWsVisible = 0x10000000,
    kWsDisabled = 0x08000000,
    kWsClipSiblings = 0x04000000,
    kWsClipChildren = 0x02000000,
    kWsMaximize = 0x01000000,
    kWsCaption = 0x00C00000,
    kWsBorder = 0x00800000,
    kWsDlgFrame = 0x00400000,
    kWsSysMenu = 0x00080000,
    kWsThickFrame = 0x00040000,
    kWsTabStop = 0x00010000,
    kDsCenter = 0x0800,
    kDsModalFrame = 0x0080,
    kWsExToolWindow = 0x80,
    kWsExDlgModalFrame = 0x1,
    kWsExControlParent = 0x10000,
};

// Class styles.
enum : uint32_t
{
    kCsDoubleClicks = 0x8,
};

// ShowWindow commands.
enum : int32_t
{
    kSwHide = 0,
    kSwShowNormal = 1,
    kSwShowMinimized = 2,
    kSwShowMaximized = 3,
    kSwShowNoActivate = 4,
    kSwShow = 5,
    kSwMinimize = 6,
    kSwShowNa = 8,
    kSwRestore = 9,
};

// SetWindowPos flags.
enum : uint32_t
{
    kSwpNoSize = 0x1,
    kSwpNoMove = 0x2,
    kSwpNoZOrder = 0x4,
    kSwpNoActivate = 0x10,
    kSwpNoOwnerZOrder = 0x200,
};

// SetWindowLongPtr slots.
enum : int32_t
{
    kGwlpWindowProc = -4,
    kGwlpUserData = -21,
    kDwlpMessageResult = 0,
    kDwlpDialogProc = 8,
    kDwlpUser = 16,
};

enum : uint32_t
{
    kDlgcWantAllKeys = 4,
    kCommandOk = 1,
    kCommandCancel = 2,
    kDeviceArrival = 0x8000,
    kDeviceRemoveComplete = 0x8004,
    kDeviceTypeVolume = 2,
    kVolumeFlagMedia = 1,
};

// Virtual keys used by the framework.
enum : int32_t
{
    kVkBack = 8,
    kVkTab = 9,
    kVkReturn = 13,
    kVkShift = 16,
    kVkControl = 17,
    kVkMenu = 18,
    kVkCapital = 20,
    kVkEscape = 27,
    kVkSpace = 32,
    kVkUp = 38,
    kVkLWin = 91,
    kVkRWin = 92,
    kVkF10 = 121,
};

struct WindowPos
{
    Hwnd insertAfter = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t cx = 0;
    int32_t cy = 0;
    uint32_t flags = 0;
};

struct MinMaxInfo
{
    Point maxSize;
    Point maxPosition;
    Point minTrackSize;
    Point maxTrackSize;
};

struct VolumeBroadcast
{
    uint32_t deviceType = kDeviceTypeVolume;
    uint32_t unitMask = 0;
    uint16_t flags = 0;
};

struct DropFiles
{
    std::vector<std::string> files;
};

struct WindowPlacement
{
    int32_t showCommand = kSwShowNormal;
    Point minPosition{-1, -1};
    Point maxPosition{-1, -1};
    Rect normalPosition;
};

struct PaintStruct
{
    GdiHandle dc = 0;
    bool erase = false;
    Rect paint;
};

struct Message
{
    Hwnd window = 0;
    uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

struct WindowClass
{
    const char* name = nullptr;
    WindowProc proc = nullptr;
    uint32_t style = 0;
    const ResourceTable* module = nullptr;
};

// A font description; a face name of "ANSI Var" stands for the stock variable-pitch font.
struct LogFont
{
    int32_t height = 0;
    int32_t weight = 400;
    bool italic = false;
    bool underline = false;
    std::string face;
};

enum class StockObject : int32_t
{
    kWhiteBrush,
    kBlackPen,
    kAnsiVarFont,
};

enum class GuiBackend : int32_t
{
    kNone,
    kHeadless,
    kX11,
};

// The backend: headless, or X11 where one is reachable. False once a window exists with
// another backend, or when the backend cannot start.
bool SelectGuiBackend(GuiBackend backend);
// The backend in use (chosen at the first window when none was selected).
GuiBackend ActiveGuiBackend();

// Classes. False for an empty name, no procedure, or a name registered already.
bool RegisterWindowClass(const WindowClass& windowClass);
bool UnregisterWindowClass(const char* name);
bool IsWindowClassRegistered(const char* name);

// Windows. x, y, width or height kUseDefault: 0. The parent of a child, or the owner of a
// pop-up. The first messages (non-client create, create) reach the procedure before the call
// returns; 0 when refused.
inline constexpr int32_t kUseDefault = int32_t(0x80000000u);
Hwnd CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x,
                    int32_t y, int32_t width, int32_t height, Hwnd parent, MenuHandle menu,
                    const ResourceTable* module, void* parameter);
bool DestroyWindow(Hwnd window);
bool IsWindow(Hwnd window);
LResult DefWindowProc(Hwnd window, uint32_t message, WParam wParam, LParam lParam);
LResult CallWindowProc(WindowProc proc, Hwnd window, uint32_t message, WParam wParam, LParam lParam);
// The previous value.
int64_t SetWindowLongPtr(Hwnd window, int32_t slot, int64_t value);
int64_t GetWindowLongPtr(Hwnd window, int32_t slot);
Hwnd GetParent(Hwnd window);
Hwnd GetOwner(Hwnd window);
// The window with that control id among the children.
Hwnd GetDlgItem(Hwnd dialog, int32_t id);
bool SetDlgCtrlId(Hwnd window, int32_t id);

// Messages.
LResult SendMessage(Hwnd window, uint32_t message, WParam wParam, LParam lParam);
// Any thread.
bool PostMessage(Hwnd window, uint32_t message, WParam wParam, LParam lParam);
// The next message for the window (or one of its descendants; 0: any) in [first, last] (both 0:
// any): posted and input messages, then paint, then due timers.
bool PeekMessage(Message* message, Hwnd filter, uint32_t first, uint32_t last, bool remove);
// Posts the character messages of a key-down message.
bool TranslateMessage(const Message& message);
LResult DispatchMessage(const Message& message);
// Window timers: kWmTimer with the id, coalesced. 0 without a window.
uint32_t SetTimer(Hwnd window, uint32_t id, uint32_t periodMs);
bool KillTimer(Hwnd window, uint32_t id);

// Paint and drawing.
bool InvalidateRect(Hwnd window, const Rect* rect, bool erase);
bool ValidateRect(Hwnd window, const Rect* rect);
bool UpdateWindow(Hwnd window);
bool GetUpdateRect(Hwnd window, Rect* rect);
GdiHandle BeginPaint(Hwnd window, PaintStruct* paint);
bool EndPaint(Hwnd window, const PaintStruct* paint);
GdiHandle GetDC(Hwnd window);
bool ReleaseDC(Hwnd window, GdiHandle dc);
bool GetClipBox(GdiHandle dc, Rect* rect);
bool FillRect(GdiHandle dc, const Rect& rect, GdiHandle brush);
// colour: 0x00BBGGRR.
GdiHandle CreateSolidBrush(uint32_t colour);
GdiHandle GetStockObject(StockObject object);
GdiHandle CreateFontIndirect(const LogFont& font);
// Stock objects are not deleted.
bool DeleteObject(GdiHandle object);
// A memory device context (no pixels).
GdiHandle CreateCompatibleDC(GdiHandle dc);
bool DeleteDC(GdiHandle dc);
GdiHandle SelectObject(GdiHandle dc, GdiHandle object);
int32_t SetROP2(GdiHandle dc, int32_t mode);
int32_t SetTextAlign(GdiHandle dc, int32_t align);
int32_t SetBkMode(GdiHandle dc, int32_t mode);
// Copies 32-bit pixels described by a 40-byte bitmap header (read byte by byte: size 40, width,
// negative height, 1 plane, 32 bits, no compression) to the device context. The source rows
// start at |height| - sourceY - lines (the lower-left rule); the source is clipped to the
// bitmap and the destination to the window. The rows copied, 0 on failure.
int32_t SetDIBitsToDevice(GdiHandle dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                          int32_t sourceY, int32_t startScan, int32_t lines, const void* bits,
                          const uint8_t* header);
// The font's cell size (headless: 6 x 13 for the stock font).
Point GetFontCellSize(GdiHandle font);

// Geometry and state.
bool ShowWindow(Hwnd window, int32_t command);
bool IsWindowVisible(Hwnd window);
bool IsZoomed(Hwnd window);
bool IsIconic(Hwnd window);
bool BringWindowToTop(Hwnd window);
bool SetWindowText(Hwnd window, const char* text);
std::string GetWindowText(Hwnd window);
bool GetWindowPlacement(Hwnd window, WindowPlacement* placement);
bool SetWindowPlacement(Hwnd window, const WindowPlacement& placement);
// Screen coordinates (children: too).
bool GetWindowRect(Hwnd window, Rect* rect);
bool GetClientRect(Hwnd window, Rect* rect);
bool SetWindowPos(Hwnd window, Hwnd insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags);
bool ClientToScreen(Hwnd window, Point* point);
bool ScreenToClient(Hwnd window, Point* point);
// Grows a client rectangle into the window rectangle of the style (menus take no space).
bool AdjustWindowRectEx(Rect* rect, uint32_t style, bool menu, uint32_t exStyle);
Rect GetWorkArea();
// The top left corner nearest to at where a window of that size lies wholly on the work area; one
// larger than the work area keeps its top left corner on it.
Point FitOnWorkArea(Point at, int32_t width, int32_t height);
Rect GetScreenRect();
// Headless: the screen and the work area (1280 x 1024 at start).
void SetScreenRect(const Rect& screen, const Rect& workArea);
// Horizontal in the low word, vertical in the high word: 8 x 16.
int32_t GetDialogBaseUnits();
// 0x00BBGGRR.
uint32_t GetSystemWindowColour();

// Input and resources.
Hwnd SetCapture(Hwnd window);
bool ReleaseCapture();
Hwnd GetCapture();
Hwnd SetFocus(Hwnd window);
Hwnd GetFocus();
Hwnd GetActiveWindow();
bool EnableWindow(Hwnd window, bool enable);
bool IsWindowEnabled(Hwnd window);
void DragAcceptFiles(Hwnd window, bool accept);
// 0x8000 while held, bit 0 toggled.
int16_t GetKeyState(int32_t virtualKey);
// The module's "ICON" resource of that id, or 0.
uintptr_t LoadIcon(const ResourceTable* module, int32_t id);

// Menus, without display. Kinds: 0 command item, 1 sub-menu, 2 separator.
MenuHandle CreateMenu();
bool AppendMenu(MenuHandle menu, int32_t kind, uint32_t id, MenuHandle subMenu, const char* text);
bool DestroyMenu(MenuHandle menu);
bool SetMenu(Hwnd window, MenuHandle menu);
MenuHandle GetMenu(Hwnd window);
bool DrawMenuBar(Hwnd window);
int32_t GetMenuItemCount(MenuHandle menu);
// -1 for a sub-menu or separator.
int32_t GetMenuItemID(MenuHandle menu, int32_t position);
int32_t GetMenuItemKind(MenuHandle menu, int32_t position);

// Dialogs. The template: style (4), extended style (4), control count (2), x, y, width, height
// (2 each, dialog units), menu (2), class (2), title (UTF-16, terminated), read byte by byte
// within size. The first message to the dialog procedure is kWmInitDialog (lParam the
// parameter), sent before the dialog shows. Resource templates are "DIALOG" resources (none
// exist yet: the creation fails).
Hwnd CreateDialogIndirectParam(const ResourceTable* module, const uint8_t* dialogTemplate, size_t size,
                               Hwnd parent, DialogProc proc, LParam parameter);
Hwnd CreateDialogParam(const ResourceTable* module, int32_t templateId, Hwnd parent, DialogProc proc,
                       LParam parameter);
// Runs the modal loop: the result given to EndDialog, -1 on failure.
int64_t DialogBoxIndirectParam(const ResourceTable* module, const uint8_t* dialogTemplate, size_t size,
                               Hwnd parent, DialogProc proc, LParam parameter);
int64_t DialogBoxParam(const ResourceTable* module, int32_t templateId, Hwnd parent, DialogProc proc,
                       LParam parameter);
bool EndDialog(Hwnd dialog, int64_t result);

// Dispatches every window message due (the pump's share); the number dispatched.
int32_t PumpWindowMessages();

// The pixels of a window's client area as drawn (BGRA, 0xAARRGGBB), children included.
struct WindowCapture
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
WindowCapture CaptureWindow(Hwnd window);

// Injected input (the X11 backend feeds its events through the same calls). Modifier bits:
enum : uint32_t
{
    kModShift = 1,
    kModControl = 2,
    kModAlt = 4,
    kModWindows = 8,
};
enum class MouseButton : int32_t
{
    kNone,
    kLeft,
    kRight,
    kMiddle,
};
enum class MouseAction : int32_t
{
    kMove,
    kDown,
    kUp,
};
// Client coordinates of the window. Presses within 500 ms and 4 px of the previous one become
// double clicks for classes that enable them.
bool InjectMouse(Hwnd window, int32_t x, int32_t y, MouseButton button, MouseAction action, uint32_t modifiers);
// To the window under the screen point.
bool InjectWheel(int32_t screenX, int32_t screenY, int32_t delta, uint32_t modifiers);
// To the focus window; the modifier keys' states follow the bits.
bool InjectKey(int32_t virtualKey, int32_t scan, bool extended, bool down, uint32_t modifiers);
// The window manager's close: WM_CLOSE queued for the window. False, and nothing queued, for a
// window a modal dialog has disabled: that dialog is brought to the front instead.
bool InjectClose(Hwnd window);
bool InjectActivateApp(bool active);
bool InjectDeviceChange(bool arrival, uint32_t unitMask, bool media);
bool InjectDropFiles(Hwnd window, const std::vector<std::string>& files);
bool InjectMessage(Hwnd window, uint32_t message, WParam wParam, LParam lParam);
// The next count window creations are refused by the window system (tests).
void FailNextWindowCreations(int32_t count);

} // namespace os
