#include "os/gui/Gui.h"

#include "os/DebugOutput.h"
#include "os/DialogPresenter.h"
#include "os/MessagePresenter.h"
#include "os/MessagePump.h"
#include "os/Utf8.h"
#include "os/gui/DialogManager.h"
#include "os/gui/GuiEvents.h"
#include "os/gui/X11Backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <utility>

namespace os {
namespace {

// Stand-in frame metrics: caption, tool caption, dialog frame, thick frame, border.
constexpr int32_t kCaptionHeight = 19;
constexpr int32_t kToolCaptionHeight = 15;
constexpr int32_t kDialogFrame = 3;
constexpr int32_t kThickFrame = 4;
constexpr int32_t kBorder = 1;
constexpr uint64_t kDoubleClickMs = 500;
constexpr int32_t kDoubleClickDistance = 4;
constexpr int32_t kMaxPresenterContinues = 10000;
constexpr const char* kDialogClassName = "#Dialog";

struct ClassRecord
{
    std::string name;
    WindowProc proc = nullptr;
    uint32_t style = 0;
};

struct WindowRecord
{
    Hwnd id = 0;
    std::shared_ptr<ClassRecord> windowClass;
    WindowProc proc = nullptr;
    int64_t userData = 0;
    int64_t messageResult = 0;
    DialogProc dialogProc = nullptr;
    int64_t dialogUser = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    Hwnd parent = 0; // children
    Hwnd owner = 0;  // pop-ups and dialogs
    int32_t controlId = 0;
    Rect rect;       // top-level: screen; child: the parent's client coordinates
    Rect normal;     // the restored window rectangle while minimised or maximised
    bool visible = false;
    bool enabled = true;
    bool zoomed = false;
    bool iconic = false;
    std::string text;
    bool hasUpdate = false;
    bool erase = false;
    Rect update; // client coordinates
    MenuHandle menu = 0;
    bool acceptFiles = false;
    std::vector<Hwnd> children;
    std::vector<uint32_t> pixels; // top-level windows: the client area
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    bool destroying = false;
    // Dialogs.
    bool dialog = false;
    bool dialogEnded = false;
    int64_t dialogResult = 0;
    // X11: the part of the pixels not yet put on the screen (top-level client coordinates).
    bool dirty = false;
    Rect dirtyRect;
    // X11: an ownerless top-level window was moved off a twin before it first showed.
    bool placed = false;
    // Top-level: where the focus was when the window was last activated from elsewhere.
    Hwnd focusBefore = 0;
};

enum class GdiKind
{
    kBrush,
    kFont,
    kDc,
    kPen
};

struct GdiRecord
{
    GdiKind kind = GdiKind::kBrush;
    bool stock = false;
    uint32_t colour = 0;
    LogFont font;
    // Device contexts.
    Hwnd window = 0; // 0: a memory context
    Rect clip;       // top-level client coordinates
    Point offset;    // the window's client origin within its top-level
    std::vector<Rect> excluded;
    GdiHandle selected[3] = {};
    int32_t rop = 13;
    int32_t align = 0;
    int32_t bkMode = 2;
};

struct MenuItem
{
    int32_t kind = 0;
    uint32_t id = 0;
    MenuHandle subMenu = 0;
    std::string text;
};

struct TimerRecord
{
    Hwnd window;
    uint32_t id;
    uint32_t period;
    uint64_t due;
};

struct State
{
    GuiBackend backend = GuiBackend::kNone;
    // NOTARA_GUI=x11 found no display and said so (once).
    bool toldNoDisplay = false;
    std::map<std::string, std::shared_ptr<ClassRecord>> classes;
    std::map<Hwnd, std::unique_ptr<WindowRecord>> windows;
    std::vector<Hwnd> zOrder; // top-level windows, top first
    Hwnd lastWindow = 0;
    std::map<GdiHandle, GdiRecord> objects;
    GdiHandle lastObject = 0;
    std::map<MenuHandle, std::vector<MenuItem>> menus;
    MenuHandle lastMenu = 0;
    std::deque<Message> queue;
    std::vector<TimerRecord> timers;
    Rect screen{0, 0, 1280, 1024};
    Rect workArea{0, 0, 1280, 1024};
    Hwnd focus = 0;
    Hwnd active = 0;
    Hwnd capture = 0;
    bool keyDown[256] = {};
    bool keyToggled[256] = {};
    int32_t failCreations = 0;
    // Double clicks.
    Hwnd lastClickWindow = 0;
    MouseButton lastClickButton = MouseButton::kNone;
    uint64_t lastClickTime = 0;
    Point lastClickPoint;
    bool lastWasDouble = false;
    // Set when the default procedure sees a key message (the dialog manager's question).
    bool keyDefaulted = false;
    GdiHandle stock[3] = {};
    // X11: the characters the keyboard typed for queued key-down messages, for TranslateMessage.
    std::deque<std::pair<Message, int32_t>> typed;
    // X11: set while the layer follows the X focus (it then gives none back).
    bool followingNativeFocus = false;
    // The dialogs whose modal loops run, the innermost last.
    std::vector<Hwnd> modalDialogs;
};

// An object, not a heap block: it goes with the library when a host unloads it.
State& S()
{
    static State state;
    return state;
}

bool OnGuiThread(const char* call)
{
    if (IsGuiThread())
        return true;
    std::string line = std::string(call) + ": not the GUI thread\n";
    WriteDebugOutput(line.c_str());
    return false;
}

WindowRecord* Find(Hwnd window)
{
    if (window == 0)
        return nullptr;
    auto it = S().windows.find(window);
    return it == S().windows.end() ? nullptr : it->second.get();
}

Rect Insets(uint32_t style, uint32_t exStyle)
{
    int32_t frame = 0;
    if (style & kWsThickFrame)
        frame = kThickFrame;
    else if ((style & kWsDlgFrame) || (exStyle & kWsExDlgModalFrame))
        frame = kDialogFrame;
    else if (style & kWsBorder)
        frame = kBorder;
    int32_t caption = 0;
    if ((style & kWsCaption) == kWsCaption)
        caption = (exStyle & kWsExToolWindow) ? kToolCaptionHeight : kCaptionHeight;
    return {frame, frame + caption, frame, frame};
}

int32_t Width(const Rect& r)
{
    return r.right - r.left;
}
int32_t Height(const Rect& r)
{
    return r.bottom - r.top;
}

Rect ClientSize(const WindowRecord& w)
{
    const Rect in = Insets(w.style, w.exStyle);
    return {0, 0, std::max(0, Width(w.rect) - in.left - in.right), std::max(0, Height(w.rect) - in.top - in.bottom)};
}

WindowRecord* TopLevelOf(WindowRecord* w)
{
    while (w && (w->style & kWsChild) && w->parent)
        w = Find(w->parent);
    return w;
}

// The client origin in screen coordinates.
Point ClientOrigin(const WindowRecord& w)
{
    const Rect in = Insets(w.style, w.exStyle);
    Point p{w.rect.left + in.left, w.rect.top + in.top};
    if ((w.style & kWsChild) && w.parent) {
        if (const WindowRecord* parent = Find(w.parent)) {
            const Point base = ClientOrigin(*parent);
            p.x += base.x;
            p.y += base.y;
        }
    }
    return p;
}

// The client origin within its top-level window's client area.
Point OffsetInTopLevel(WindowRecord& w)
{
    WindowRecord* top = TopLevelOf(&w);
    const Point a = ClientOrigin(w);
    const Point b = ClientOrigin(*top);
    return {a.x - b.x, a.y - b.y};
}

bool IsDescendant(Hwnd window, Hwnd ancestor)
{
    for (WindowRecord* w = Find(window); w; w = ((w->style & kWsChild) ? Find(w->parent) : nullptr))
        if (w->id == ancestor)
            return true;
    return false;
}

void ResizePixels(WindowRecord& w)
{
    if (w.style & kWsChild)
        return;
    const Rect client = ClientSize(w);
    if (client.right == w.pixelWidth && client.bottom == w.pixelHeight)
        return;
    std::vector<uint32_t> pixels(size_t(client.right) * size_t(client.bottom), 0xFFFFFFFFu);
    for (int32_t y = 0; y < std::min(client.bottom, w.pixelHeight); ++y)
        for (int32_t x = 0; x < std::min(client.right, w.pixelWidth); ++x)
            pixels[size_t(y) * client.right + x] = w.pixels[size_t(y) * w.pixelWidth + x];
    w.pixels = std::move(pixels);
    w.pixelWidth = client.right;
    w.pixelHeight = client.bottom;
}

LResult CallProc(WindowRecord* w, uint32_t message, WParam wParam, LParam lParam)
{
    if (!w || !w->proc)
        return 0;
    return w->proc(w->id, message, wParam, lParam);
}

LResult Send(Hwnd window, uint32_t message, WParam wParam, LParam lParam)
{
    return CallProc(Find(window), message, wParam, lParam);
}

LParam PackPoint(int32_t x, int32_t y)
{
    return LParam(uint32_t(uint16_t(int16_t(x))) | uint32_t(uint16_t(int16_t(y))) << 16);
}

GdiHandle NewObject(GdiRecord record)
{
    GdiHandle handle = ++S().lastObject;
    S().objects[handle] = std::move(record);
    return handle;
}

GdiRecord* FindObject(GdiHandle handle)
{
    auto it = S().objects.find(handle);
    return it == S().objects.end() ? nullptr : &it->second;
}

bool X11()
{
    return S().backend == GuiBackend::kX11;
}

bool StartX11()
{
    State& s = S();
    if (!x11::Open())
        return false;
    s.backend = GuiBackend::kX11;
    s.screen = x11::ScreenRect();
    s.workArea = x11::WorkArea();
    return true;
}

// X11 where a display is reachable (NOTARA_GUI=x11 insists, =headless refuses it), else headless.
// Insisting without a reachable display is refused with a word on stderr: no window is made.
bool EnsureBackend()
{
    State& s = S();
    if (s.backend != GuiBackend::kNone)
        return true;
    const char* wanted = std::getenv("NOTARA_GUI");
    const bool headless = wanted && std::strcmp(wanted, "headless") == 0;
    if (!headless && StartX11())
        return true;
    if (wanted && std::strcmp(wanted, "x11") == 0) {
        if (!s.toldNoDisplay) {
            s.toldNoDisplay = true;
            const char* display = std::getenv("DISPLAY");
            const std::string text = std::string("NOTARA_GUI=x11, but no X display is reachable (DISPLAY ") +
                                     (display != nullptr ? "\"" + std::string(display) + "\")" : "is not set)") +
                                     "; no window is made (NOTARA_GUI=headless runs without windows)";
            ReportToUser(text.c_str());
        }
        return false;
    }
    if (!headless)
        WriteDebugOutput("GUI: no X display is reachable; using the headless backend\n");
    s.backend = GuiBackend::kHeadless;
    return true;
}

// X11: where a window's X window lies (a child: in its parent's X window; a top-level window:
// its client area on the screen).
Rect NativeRect(WindowRecord& w)
{
    if (w.style & kWsChild) {
        Rect r = w.rect;
        if (WindowRecord* parent = Find(w.parent); parent && (parent->style & kWsChild)) {
            const Rect in = Insets(parent->style, parent->exStyle);
            r = {r.left + in.left, r.top + in.top, r.right + in.left, r.bottom + in.top};
        }
        return r;
    }
    const Point origin = ClientOrigin(w);
    const Rect client = ClientSize(w);
    return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

void MoveNative(WindowRecord& w)
{
    if (X11())
        x11::MoveNative(w.id, NativeRect(w));
}

void MarkDirty(WindowRecord& top, int32_t left, int32_t top_, int32_t right, int32_t bottom)
{
    if (!X11() || left >= right || top_ >= bottom)
        return;
    const Rect r{left, top_, right, bottom};
    if (top.dirty)
        top.dirtyRect = {std::min(top.dirtyRect.left, r.left), std::min(top.dirtyRect.top, r.top),
                         std::max(top.dirtyRect.right, r.right), std::max(top.dirtyRect.bottom, r.bottom)};
    else
        top.dirtyRect = r;
    top.dirty = true;
}

void PutChildPixels(WindowRecord& top, WindowRecord& parent, const Rect& d)
{
    for (Hwnd c : std::vector<Hwnd>(parent.children)) {
        WindowRecord* child = Find(c);
        if (!child || !child->visible)
            continue;
        const Point o = OffsetInTopLevel(*child);
        const Rect in = Insets(child->style, child->exStyle);
        const Rect n{o.x - in.left, o.y - in.top, o.x - in.left + Width(child->rect), o.y - in.top + Height(child->rect)};
        const Rect i{std::max(n.left, d.left), std::max(n.top, d.top), std::min(n.right, d.right),
                     std::min(n.bottom, d.bottom)};
        if (i.left < i.right && i.top < i.bottom)
            x11::PutPixels(child->id, top.pixels.data(), top.pixelWidth, i.left, i.top, i.left - n.left, i.top - n.top,
                           Width(i), Height(i));
        PutChildPixels(top, *child, d);
    }
}

// X11: puts what was drawn since the last time on the screen, children included.
void PutPixels(WindowRecord& top)
{
    if (!X11() || !top.dirty)
        return;
    top.dirty = false;
    const Rect d{std::max(top.dirtyRect.left, 0), std::max(top.dirtyRect.top, 0),
                 std::min(top.dirtyRect.right, top.pixelWidth), std::min(top.dirtyRect.bottom, top.pixelHeight)};
    if (d.left >= d.right || d.top >= d.bottom)
        return;
    x11::PutPixels(top.id, top.pixels.data(), top.pixelWidth, d.left, d.top, d.left, d.top, Width(d), Height(d));
    PutChildPixels(top, top, d);
}

void PutAllPixels()
{
    if (!X11())
        return;
    for (auto& [id, w] : S().windows)
        PutPixels(*w);
    x11::Flush();
}

void PutPixelsOf(Hwnd window)
{
    if (!X11())
        return;
    if (WindowRecord* top = TopLevelOf(Find(window))) {
        PutPixels(*top);
        x11::Flush();
    }
}

void SetFocusTo(Hwnd window)
{
    State& s = S();
    if (s.focus == window)
        return;
    const Hwnd old = s.focus;
    s.focus = window;
    if (X11() && window && !s.followingNativeFocus)
        x11::FocusNative(window);
    if (old && Find(old))
        Send(old, kWmKillFocus, window, 0);
    if (window && Find(window) && s.focus == window)
        Send(window, kWmSetFocus, old, 0);
}

void Activate(Hwnd window)
{
    State& s = S();
    WindowRecord* w = TopLevelOf(Find(window));
    if (!w || s.active == w->id)
        return;
    const Hwnd old = s.active;
    s.active = w->id;
    if (s.focus && !IsDescendant(s.focus, w->id))
        w->focusBefore = s.focus;
    if (old && Find(old))
        Send(old, kWmActivate, 0, LParam(w->id));
    Send(w->id, kWmActivate, 1, LParam(old));
    if (!s.focus || !IsDescendant(s.focus, w->id))
        SetFocusTo(w->id);
}

// A top-level window that goes (hidden or destroyed) while it holds the focus gives the focus back
// to where it was when the window was activated (a progress box over a dialog gives the keyboard
// back to the dialog's control), while that window is still there, shown and enabled; else the
// focus goes nowhere, as before. What to give back is taken before the window goes.
Hwnd FocusToGiveBack(Hwnd window)
{
    State& s = S();
    WindowRecord* w = Find(window);
    if (!w || (w->style & kWsChild) || !s.focus || !IsDescendant(s.focus, window))
        return 0;
    return w->focusBefore;
}

void GiveFocusBack(Hwnd window)
{
    WindowRecord* top = TopLevelOf(Find(window));
    if (!top || !top->enabled || S().focus)
        return;
    for (WindowRecord* w = Find(window); w; w = (w->style & kWsChild) ? Find(w->parent) : nullptr)
        if (!w->visible)
            return;
    Activate(top->id);
    SetFocusTo(window);
}

void SendSize(WindowRecord& w)
{
    const Rect client = ClientSize(w);
    const WParam kind = w.iconic ? kSizeMinimized : w.zoomed ? kSizeMaximized : kSizeRestored;
    Send(w.id, kWmSize, kind, PackPoint(client.right, client.bottom));
}

void MoveTo(WindowRecord& w, const Rect& rect, uint32_t flags)
{
    const Hwnd id = w.id;
    w.rect = rect;
    ResizePixels(w);
    MoveNative(w);
    WindowPos pos{0, rect.left, rect.top, Width(rect), Height(rect), flags};
    Send(id, kWmWindowPosChanged, 0, LParam(reinterpret_cast<intptr_t>(&pos)));
    if (WindowRecord* again = Find(id); again && again->visible)
        InvalidateRect(id, nullptr, true);
}

void DestroyTree(Hwnd window, std::vector<Hwnd>& order)
{
    WindowRecord* w = Find(window);
    if (!w || w->destroying)
        return;
    w->destroying = true;
    order.push_back(window);
    Send(window, kWmDestroy, 0, 0);
    if (WindowRecord* again = Find(window)) {
        const std::vector<Hwnd> children = again->children;
        for (Hwnd child : children)
            DestroyTree(child, order);
    }
}

void Forget(Hwnd window)
{
    State& s = S();
    WindowRecord* w = Find(window);
    if (!w)
        return;
    if (w->parent && (w->style & kWsChild)) {
        if (WindowRecord* parent = Find(w->parent))
            std::erase(parent->children, window);
    }
    std::erase(s.zOrder, window);
    std::erase_if(s.queue, [window](const Message& m) { return m.window == window; });
    std::erase_if(s.timers, [window](const TimerRecord& t) { return t.window == window; });
    if (s.focus == window)
        s.focus = 0;
    if (s.capture == window)
        s.capture = 0;
    if (s.active == window)
        s.active = 0;
    s.windows.erase(window);
    if (X11())
        x11::DestroyNative(window);
}

WindowRecord* WindowAt(int32_t screenX, int32_t screenY)
{
    State& s = S();
    for (Hwnd top : s.zOrder) {
        WindowRecord* w = Find(top);
        if (!w || !w->visible || screenX < w->rect.left || screenX >= w->rect.right || screenY < w->rect.top ||
            screenY >= w->rect.bottom)
            continue;
        // The deepest visible child under the point.
        for (bool found = true; found;) {
            found = false;
            const Point origin = ClientOrigin(*w);
            for (Hwnd c : w->children) {
                WindowRecord* child = Find(c);
                if (child && child->visible && screenX - origin.x >= child->rect.left &&
                    screenX - origin.x < child->rect.right && screenY - origin.y >= child->rect.top &&
                    screenY - origin.y < child->rect.bottom) {
                    w = child;
                    found = true;
                    break;
                }
            }
        }
        return w;
    }
    return nullptr;
}

bool AcceptsInput(Hwnd window)
{
    WindowRecord* w = Find(window);
    if (!w)
        return false;
    for (WindowRecord* p = w; p; p = (p->style & kWsChild) ? Find(p->parent) : nullptr)
        if (!p->enabled)
            return false;
    return true;
}

void Enqueue(const Message& message)
{
    S().queue.push_back(message);
}

uint32_t ModifierMouseBits(uint32_t modifiers)
{
    uint32_t bits = 0;
    if (modifiers & kModShift)
        bits |= kMkShift;
    if (modifiers & kModControl)
        bits |= kMkControl;
    return bits;
}

void ApplyModifiers(uint32_t modifiers)
{
    State& s = S();
    s.keyDown[kVkShift] = (modifiers & kModShift) != 0;
    s.keyDown[kVkControl] = (modifiers & kModControl) != 0;
    s.keyDown[kVkMenu] = (modifiers & kModAlt) != 0;
    s.keyDown[kVkLWin] = (modifiers & kModWindows) != 0;
}

// Writes a pixel of a window's device context, inside its clip and outside excluded children.
struct Target
{
    std::vector<uint32_t>* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    Rect clip;
    const std::vector<Rect>* excluded = nullptr;
};

bool TargetOf(const GdiRecord& dc, Target& target)
{
    WindowRecord* w = Find(dc.window);
    WindowRecord* top = TopLevelOf(w);
    if (!w || !top)
        return false;
    target.pixels = &top->pixels;
    target.width = top->pixelWidth;
    target.height = top->pixelHeight;
    target.clip = dc.clip;
    target.clip.left = std::max(target.clip.left, 0);
    target.clip.top = std::max(target.clip.top, 0);
    target.clip.right = std::min(target.clip.right, target.width);
    target.clip.bottom = std::min(target.clip.bottom, target.height);
    target.excluded = &dc.excluded;
    return true;
}

bool Excluded(const Target& target, int32_t x, int32_t y)
{
    for (const Rect& r : *target.excluded)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

GdiHandle MakeWindowDc(Hwnd window, const Rect* paint)
{
    WindowRecord* w = Find(window);
    if (!w)
        return 0;
    GdiRecord dc;
    dc.kind = GdiKind::kDc;
    dc.window = window;
    dc.offset = OffsetInTopLevel(*w);
    Rect clip = paint ? *paint : ClientSize(*w);
    const Rect client = ClientSize(*w);
    clip.left = std::max(clip.left, 0);
    clip.top = std::max(clip.top, 0);
    clip.right = std::min(clip.right, client.right);
    clip.bottom = std::min(clip.bottom, client.bottom);
    dc.clip = {clip.left + dc.offset.x, clip.top + dc.offset.y, clip.right + dc.offset.x, clip.bottom + dc.offset.y};
    // A child is clipped to its ancestors' client areas.
    for (WindowRecord* p = w; (p->style & kWsChild) && p->parent;) {
        p = Find(p->parent);
        if (!p)
            break;
        const Point o = OffsetInTopLevel(*p);
        const Rect pc = ClientSize(*p);
        dc.clip.left = std::max(dc.clip.left, o.x);
        dc.clip.top = std::max(dc.clip.top, o.y);
        dc.clip.right = std::min(dc.clip.right, o.x + pc.right);
        dc.clip.bottom = std::min(dc.clip.bottom, o.y + pc.bottom);
    }
    if (w->style & kWsClipChildren) {
        for (Hwnd c : w->children) {
            WindowRecord* child = Find(c);
            if (child && child->visible) {
                const Point o = OffsetInTopLevel(*child);
                const Rect cs = ClientSize(*child);
                const Rect in = Insets(child->style, child->exStyle);
                dc.excluded.push_back({o.x - in.left, o.y - in.top, o.x + cs.right + in.right, o.y + cs.bottom + in.bottom});
            }
        }
    }
    dc.selected[0] = GetStockObject(StockObject::kBlackPen);
    dc.selected[1] = GetStockObject(StockObject::kWhiteBrush);
    dc.selected[2] = GetStockObject(StockObject::kAnsiVarFont);
    return NewObject(std::move(dc));
}

uint32_t ToPixel(uint32_t colourRef)
{
    return 0xFF000000u | (colourRef & 0xFF) << 16 | (colourRef & 0xFF00) | ((colourRef >> 16) & 0xFF);
}

int32_t Read32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int32_t Read16(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8);
}

bool DueTimer(Hwnd filter, Message* message, bool remove)
{
    State& s = S();
    const uint64_t now = TimerClockNow();
    for (TimerRecord& t : s.timers) {
        if (t.due > now || (filter && !IsDescendant(t.window, filter)))
            continue;
        *message = {t.window, kWmTimer, t.id, 0};
        if (remove)
            t.due = now + t.period;
        return true;
    }
    return false;
}

struct ModalState
{
    Hwnd dialog = 0;
    std::vector<Hwnd> disabled;
};

int64_t RunModalLoop(Hwnd dialog)
{
    // The owner and every other top-level window of the thread take no input meanwhile. Each is
    // disabled as EnableWindow does it: it is told to cancel its modes first, so that a control
    // that opened the dialog from a mouse press lets go of the mouse before the dialog runs.
    ModalState modal{dialog, {}};
    for (Hwnd top : std::vector<Hwnd>(S().zOrder)) {
        WindowRecord* w = Find(top);
        if (top != dialog && w && w->enabled) {
            Send(top, kWmCancelMode, 0, 0);
            if ((w = Find(top)) == nullptr)
                continue;
            w->enabled = false;
            modal.disabled.push_back(top);
        }
    }
    // A capture still held outside the dialog would keep the pointer (on X11 a grab sends every
    // pointer event to the capture window, which is disabled now): the dialog could not be used.
    if (const Hwnd capture = S().capture; capture && !IsDescendant(capture, dialog))
        ReleaseCapture();
    S().modalDialogs.push_back(dialog);
    const std::string title = GetWindowText(dialog);
    int32_t iteration = 0;
    int32_t continues = 0;
    // The host's stop request ends the dialog as cancelled without asking anything: it is not
    // closed (a close may ask, or take a value still being typed), only ended with 0.
    const auto stopped = [dialog] {
        if (!StopRequested())
            return false;
        EndDialog(dialog, 0);
        return true;
    };
    while (true) {
        WindowRecord* w = Find(dialog);
        if (!w || w->dialogEnded || stopped())
            break;
        // On X11 a person answers, unless a test installed a presenter: wait for the next event.
        const bool person = X11() && !InstalledDialogPresenter();
        PumpDialogMessages(person ? 100 : X11() ? 10 : 0);
        w = Find(dialog);
        if (!w || w->dialogEnded || stopped())
            break;
        if (person)
            continue;
        DialogRequest request;
        request.title = title.c_str();
        request.window = dialog;
        request.iteration = iteration++;
        request.dialogId = ManagerDialogId(dialog);
        const int answer = AskDialogPresenter(request);
        if (answer == kDialogContinue && ++continues < kMaxPresenterContinues)
            continue;
        if (answer == kDialogCancel || answer == kDialogContinue) {
            Send(dialog, kWmClose, 0, 0);
            PumpDialogMessages(0);
            WindowRecord* still = Find(dialog);
            if (still && !still->dialogEnded) {
                WriteDebugOutput("GUI: a dialog left open after its close was ended with 0\n");
                EndDialog(dialog, 0);
            }
            continue;
        }
        EndDialog(dialog, answer == kDialogEndZero ? 0 : answer);
    }
    int64_t result = -1;
    std::erase(S().modalDialogs, dialog);
    // The windows the dialog disabled take input again before it goes, so that the keyboard it
    // held goes back to where it was when the dialog opened (else to its owner), however the
    // dialog ended: a disabled window could take no focus, which would stay nowhere (on X11 with
    // the root window or none, and the next key lost).
    for (Hwnd top : modal.disabled)
        if (WindowRecord* w = Find(top))
            w->enabled = true;
    if (WindowRecord* w = Find(dialog)) {
        result = w->dialogResult;
        const bool heldKeyboard = S().focus && IsDescendant(S().focus, dialog);
        const Hwnd owner = w->owner;
        DestroyWindow(dialog);
        if (heldKeyboard && !S().focus && owner)
            GiveFocusBack(owner);
    }
    return result;
}

LResult DialogClassProc(Hwnd window, uint32_t message, WParam wParam, LParam lParam)
{
    WindowRecord* w = Find(window);
    if (!w)
        return 0;
    if (message != kWmCreate && message != kWmNcCreate && w->dialogProc) {
        w->messageResult = 0;
        if (w->dialogProc(window, message, wParam, lParam)) {
            WindowRecord* again = Find(window);
            return again ? again->messageResult : 0;
        }
    }
    if (message == kWmClose)
        return 0; // the dialog procedure decides
    return DefWindowProc(window, message, wParam, lParam);
}

struct ParsedTemplate
{
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t cx = 0;
    int32_t cy = 0;
    std::string title;
};

bool ParseTemplate(const uint8_t* data, size_t size, ParsedTemplate& out)
{
    if (!data || size < 24)
        return false;
    out.style = uint32_t(Read32(data));
    out.exStyle = uint32_t(Read32(data + 4));
    out.x = int16_t(Read16(data + 10));
    out.y = int16_t(Read16(data + 12));
    out.cx = int16_t(Read16(data + 14));
    out.cy = int16_t(Read16(data + 16));
    if (Read16(data + 18) != 0 || Read16(data + 20) != 0)
        return false; // menus and classes by name are not supported
    // UTF-16 title to UTF-8, terminated within size.
    size_t at = 22;
    while (true) {
        if (at + 2 > size)
            return false;
        uint32_t unit = uint32_t(Read16(data + at));
        at += 2;
        if (unit == 0)
            break;
        // A surrogate pair is one character; a lone surrogate none.
        if (unit >= 0xD800 && unit < 0xDC00 && at + 2 <= size) {
            const uint32_t low = uint32_t(Read16(data + at));
            if (low >= 0xDC00 && low < 0xE000) {
                at += 2;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        AppendUtf8(out.title, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return true;
}

Hwnd CreateDialogWindow(const ResourceTable* module, const uint8_t* dialogTemplate, size_t size, Hwnd parent,
                        DialogProc proc, LParam parameter, bool modal)
{
    ParsedTemplate t;
    if (!proc || !ParseTemplate(dialogTemplate, size, t))
        return 0;
    // The placement below reads the work area: the backend that knows the real one first.
    EnsureBackend();
    State& s = S();
    if (!s.classes.count(kDialogClassName)) {
        auto record = std::make_shared<ClassRecord>();
        record->name = kDialogClassName;
        record->proc = DialogClassProc;
        record->style = kCsDoubleClicks;
        s.classes[kDialogClassName] = record;
    }
    const int32_t units = GetDialogBaseUnits();
    const int32_t ux = units & 0xFFFF;
    const int32_t uy = (units >> 16) & 0xFFFF;
    Rect client{0, 0, t.cx * ux / 4, t.cy * uy / 8};
    const uint32_t style = (t.style & ~(kWsVisible | kWsChild)) | kWsPopup;
    const uint32_t exStyle = t.exStyle | ((t.style & kDsModalFrame) ? uint32_t(kWsExDlgModalFrame) : 0u);
    AdjustWindowRectEx(&client, style, false, exStyle);
    const int32_t width = Width(client);
    const int32_t height = Height(client);
    int32_t x = 0;
    int32_t y = 0;
    if (t.style & kDsCenter) {
        // Centred on the owner's window, or on the screen without one.
        Rect around = s.workArea;
        if (WindowRecord* p = TopLevelOf(Find(parent)))
            GetWindowRect(p->id, &around);
        x = around.left + (Width(around) - width) / 2;
        y = around.top + (Height(around) - height) / 2;
    } else {
        Point origin{t.x * ux / 4, t.y * uy / 8};
        if (parent)
            ClientToScreen(parent, &origin);
        x = origin.x;
        y = origin.y;
    }
    if (!(t.style & kWsChild)) {
        const Point fitted = FitOnWorkArea({x, y}, width, height);
        x = fitted.x;
        y = fitted.y;
    }
    const Hwnd dialog = CreateWindowEx(exStyle, kDialogClassName, t.title.c_str(), style, x, y, width, height,
                                       parent, 0, module, nullptr);
    WindowRecord* w = Find(dialog);
    if (!w)
        return 0;
    w->dialog = true;
    w->dialogProc = proc;
    // A window manager shows every dialog as one (the modeless progress and file windows too).
    if (X11() && !(t.style & kWsChild))
        x11::MarkDialog(dialog, modal);
    proc(dialog, kWmInitDialog, 0, parameter);
    if (!Find(dialog))
        return 0;
    if (modal || (t.style & kWsVisible))
        ShowWindow(dialog, kSwShow);
    return dialog;
}

WindowRecord* DialogOf(Hwnd window)
{
    for (WindowRecord* w = Find(window); w; w = (w->style & kWsChild) ? Find(w->parent) : nullptr)
        if (w->dialog)
            return w;
    return nullptr;
}

// The dialog manager's keys: Esc gives the cancel command and Enter the OK command. A focused
// window that asks for all keys sees the key first; the dialog gets the command only when that
// window leaves the key to default processing.
bool HandleDialogKey(const Message& message)
{
    if (message.message == kWmKeyDown && message.wParam == WParam(kVkTab) && DialogOf(message.window)
        && ManagerDialogId(DialogOf(message.window)->id) != 0)
        return HandleManagerDialogKey(message);
    if (message.message != kWmKeyDown || (message.wParam != WParam(kVkEscape) && message.wParam != WParam(kVkReturn)))
        return false;
    WindowRecord* dialog = DialogOf(message.window);
    if (!dialog)
        return false;
    if (ManagerDialogId(dialog->id) != 0)
        return HandleManagerDialogKey(message);
    const Hwnd dialogId = dialog->id;
    const WParam command = message.wParam == WParam(kVkEscape) ? kCommandCancel : kCommandOk;
    if (message.window != dialogId && (Send(message.window, kWmGetDialogCode, message.wParam, 0) & kDlgcWantAllKeys)) {
        S().keyDefaulted = false;
        Send(message.window, message.message, message.wParam, message.lParam);
        if (!S().keyDefaulted)
            return true;
    }
    Send(dialogId, kWmCommand, command, 0);
    return true;
}

} // namespace

bool SelectGuiBackend(GuiBackend backend)
{
    State& s = S();
    if (backend == GuiBackend::kNone)
        return false;
    if (!s.windows.empty() && s.backend != backend)
        return false;
    if (backend == GuiBackend::kX11)
        return s.backend == GuiBackend::kX11 || StartX11();
    s.backend = backend;
    return true;
}

GuiBackend ActiveGuiBackend()
{
    return S().backend;
}

bool RegisterWindowClass(const WindowClass& windowClass)
{
    if (!windowClass.name || !*windowClass.name || !windowClass.proc || IsWindowClassRegistered(windowClass.name))
        return false;
    auto record = std::make_shared<ClassRecord>();
    record->name = windowClass.name;
    record->proc = windowClass.proc;
    record->style = windowClass.style;
    S().classes[record->name] = record;
    return true;
}

bool UnregisterWindowClass(const char* name)
{
    return name && S().classes.erase(name) > 0;
}

bool IsWindowClassRegistered(const char* name)
{
    return name && S().classes.count(name) > 0;
}

Hwnd CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x,
                    int32_t y, int32_t width, int32_t height, Hwnd parent, MenuHandle menu, const ResourceTable*,
                    void* parameter)
{
    if (!OnGuiThread("CreateWindowEx") || !className)
        return 0;
    if (!EnsureBackend())
        return 0;
    State& s = S();
    auto cls = s.classes.find(className);
    if (cls == s.classes.end())
        return 0;
    if ((style & kWsChild) && !Find(parent))
        return 0;
    if (s.failCreations > 0) {
        --s.failCreations;
        return 0;
    }
    auto record = std::make_unique<WindowRecord>();
    WindowRecord& w = *record;
    w.windowClass = cls->second;
    w.proc = cls->second->proc;
    w.style = style & ~kWsVisible;
    w.exStyle = exStyle;
    w.text = title ? title : "";
    if (x == kUseDefault)
        x = y = 0;
    if (width == kUseDefault)
        width = height = 0;
    w.rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w.normal = w.rect;
    w.menu = (style & kWsChild) ? 0 : menu;
    if (style & kWsChild) {
        w.parent = parent;
        w.controlId = int32_t(menu);
    } else {
        w.owner = parent ? TopLevelOf(Find(parent)) ? TopLevelOf(Find(parent))->id : 0 : 0;
    }
    if (X11()) {
        // The X window's id is the handle.
        x11::NativeWindowDesc native;
        native.child = (style & kWsChild) != 0;
        native.parent = w.parent;
        native.owner = w.owner;
        native.rect = NativeRect(w);
        native.resizable = (style & kWsThickFrame) != 0;
        native.title = w.text;
        w.id = x11::CreateNative(native);
        if (!w.id || Find(w.id))
            return 0;
    } else {
        w.id = ++s.lastWindow;
    }
    const Hwnd id = w.id;
    s.windows[id] = std::move(record);
    if (style & kWsChild)
        Find(parent)->children.push_back(id);
    else
        s.zOrder.insert(s.zOrder.begin(), id);
    ResizePixels(*Find(id));
    const LParam create = LParam(reinterpret_cast<intptr_t>(parameter));
    if (Send(id, kWmNcCreate, 0, create) == -1 || !Find(id) || Send(id, kWmCreate, 0, create) == -1 || !Find(id)) {
        DestroyWindow(id);
        return 0;
    }
    if (style & kWsVisible)
        ShowWindow(id, kSwShow);
    return Find(id) ? id : 0;
}

bool DestroyWindow(Hwnd window)
{
    if (!OnGuiThread("DestroyWindow"))
        return false;
    WindowRecord* w = Find(window);
    if (!w || w->destroying)
        return false;
    State& s = S();
    // Owned windows go first.
    std::vector<Hwnd> owned;
    for (auto& [id, other] : s.windows)
        if (other->owner == window)
            owned.push_back(id);
    for (Hwnd o : owned)
        DestroyWindow(o);
    if (s.capture && IsDescendant(s.capture, window))
        ReleaseCapture();
    const Hwnd giveBack = FocusToGiveBack(window);
    if (s.focus && IsDescendant(s.focus, window))
        SetFocusTo(0);
    // Destroy goes to the parent before its children, the final one to the children first.
    std::vector<Hwnd> order;
    DestroyTree(window, order);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Send(*it, kWmNcDestroy, 0, 0);
        Forget(*it);
    }
    GiveFocusBack(giveBack);
    return true;
}

bool IsWindow(Hwnd window)
{
    return Find(window) != nullptr;
}

LResult DefWindowProc(Hwnd window, uint32_t message, WParam, LParam lParam)
{
    WindowRecord* w = Find(window);
    if (!w)
        return 0;
    switch (message) {
    case kWmNcCreate:
        return 1;
    case kWmClose:
        DestroyWindow(window);
        return 0;
    case kWmKeyDown:
    case kWmKeyUp:
    case kWmSysKeyDown:
    case kWmSysKeyUp:
    case kWmChar:
    case kWmSysChar:
        S().keyDefaulted = true;
        return 0;
    case kWmPaint: {
        PaintStruct paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case kWmWindowPosChanged: {
        const auto* pos = reinterpret_cast<const WindowPos*>(intptr_t(lParam));
        if (pos && !(pos->flags & kSwpNoSize))
            SendSize(*w);
        if (pos && !(pos->flags & kSwpNoMove) && Find(window))
            Send(window, kWmMove, 0, 0);
        return 0;
    }
    case kWmSetCursor:
        return 0;
    case kWmCancelMode:
        if (S().capture == window)
            ReleaseCapture();
        return 0;
    default:
        return 0;
    }
}

LResult CallWindowProc(WindowProc proc, Hwnd window, uint32_t message, WParam wParam, LParam lParam)
{
    return proc ? proc(window, message, wParam, lParam) : 0;
}

int64_t SetWindowLongPtr(Hwnd window, int32_t slot, int64_t value)
{
    WindowRecord* w = Find(window);
    if (!OnGuiThread("SetWindowLongPtr") || !w)
        return 0;
    int64_t previous = 0;
    switch (slot) {
    case kGwlpWindowProc:
        previous = int64_t(reinterpret_cast<intptr_t>(w->proc));
        w->proc = reinterpret_cast<WindowProc>(intptr_t(value));
        break;
    case kGwlpUserData:
        previous = w->userData;
        w->userData = value;
        break;
    case kDwlpMessageResult:
        previous = w->messageResult;
        w->messageResult = value;
        break;
    case kDwlpDialogProc:
        previous = int64_t(reinterpret_cast<intptr_t>(w->dialogProc));
        w->dialogProc = reinterpret_cast<DialogProc>(intptr_t(value));
        break;
    case kDwlpUser:
        previous = w->dialogUser;
        w->dialogUser = value;
        break;
    default:
        break;
    }
    return previous;
}

int64_t GetWindowLongPtr(Hwnd window, int32_t slot)
{
    WindowRecord* w = Find(window);
    if (!w)
        return 0;
    switch (slot) {
    case kGwlpWindowProc:
        return int64_t(reinterpret_cast<intptr_t>(w->proc));
    case kGwlpUserData:
        return w->userData;
    case kDwlpMessageResult:
        return w->messageResult;
    case kDwlpDialogProc:
        return int64_t(reinterpret_cast<intptr_t>(w->dialogProc));
    case kDwlpUser:
        return w->dialogUser;
    default:
        return 0;
    }
}

Hwnd GetParent(Hwnd window)
{
    WindowRecord* w = Find(window);
    return w ? ((w->style & kWsChild) ? w->parent : w->owner) : 0;
}

Hwnd GetOwner(Hwnd window)
{
    WindowRecord* w = Find(window);
    return w ? w->owner : 0;
}

Hwnd GetDlgItem(Hwnd dialog, int32_t id)
{
    WindowRecord* w = Find(dialog);
    if (!w)
        return 0;
    for (Hwnd c : w->children)
        if (WindowRecord* child = Find(c); child && child->controlId == id)
            return c;
    return 0;
}

bool SetDlgCtrlId(Hwnd window, int32_t id)
{
    WindowRecord* w = Find(window);
    if (!w)
        return false;
    w->controlId = id;
    return true;
}

LResult SendMessage(Hwnd window, uint32_t message, WParam wParam, LParam lParam)
{
    if (!OnGuiThread("SendMessage"))
        return 0;
    return Send(window, message, wParam, lParam);
}

bool PostMessage(Hwnd window, uint32_t message, WParam wParam, LParam lParam)
{
    if (IsGuiThread()) {
        if (window && !Find(window))
            return false;
        Enqueue({window, message, wParam, lParam});
        return true;
    }
    auto* posted = new Message{window, message, wParam, lParam};
    const bool queued = PostGuiMessage(
        [](void* argument) {
            std::unique_ptr<Message> m(static_cast<Message*>(argument));
            if (!m->window || Find(m->window))
                Enqueue(*m);
        },
        posted);
    if (!queued)
        delete posted;
    return queued;
}

bool PeekMessage(Message* message, Hwnd filter, uint32_t first, uint32_t last, bool remove)
{
    if (!OnGuiThread("PeekMessage") || !message)
        return false;
    State& s = S();
    const bool anyMessage = first == 0 && last == 0;
    auto inRange = [&](uint32_t id) { return anyMessage || (id >= first && id <= last); };
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if ((filter && !IsDescendant(it->window, filter)) || !inRange(it->message))
            continue;
        *message = *it;
        if (remove)
            s.queue.erase(it);
        return true;
    }
    if (inRange(kWmPaint)) {
        for (auto& [id, w] : s.windows) {
            if (w->hasUpdate && (!filter || IsDescendant(id, filter))) {
                *message = {id, kWmPaint, 0, 0};
                return true;
            }
        }
    }
    return inRange(kWmTimer) && DueTimer(filter, message, remove);
}

bool TranslateMessage(const Message& message)
{
    if (message.message != kWmKeyDown && message.message != kWmSysKeyDown)
        return false;
    State& s = S();
    for (auto it = s.typed.begin(); it != s.typed.end(); ++it) {
        const Message& m = it->first;
        if (m.window == message.window && m.message == message.message && m.wParam == message.wParam &&
            m.lParam == message.lParam) {
            const int32_t typed = it->second;
            s.typed.erase(it);
            if (typed < 0)
                return false;
            // The library's text is UTF-8: a character beyond ASCII comes as its bytes, one
            // character message each, in order.
            std::string bytes;
            AppendUtf8(bytes, uint32_t(typed));
            for (char byte : bytes)
                Enqueue({message.window, message.message == kWmSysKeyDown ? kWmSysChar : kWmChar,
                         WParam(uint8_t(byte)), message.lParam});
            return true;
        }
    }
    const int32_t vk = int32_t(message.wParam);
    const bool shift = s.keyDown[kVkShift];
    const bool control = s.keyDown[kVkControl];
    int32_t character = -1;
    if (vk >= 'A' && vk <= 'Z')
        character = control ? vk - 'A' + 1 : (shift != s.keyToggled[kVkCapital]) ? vk : vk + 32;
    else if (vk >= '0' && vk <= '9' && !shift)
        character = vk;
    else if (vk >= 96 && vk <= 105)
        character = '0' + vk - 96;
    else if (vk == kVkSpace || vk == kVkReturn || vk == kVkEscape || vk == kVkBack || vk == kVkTab)
        character = vk;
    if (character < 0)
        return false;
    Enqueue({message.window, message.message == kWmSysKeyDown ? kWmSysChar : kWmChar, WParam(character),
             message.lParam});
    return true;
}

LResult DispatchMessage(const Message& message)
{
    if (!OnGuiThread("DispatchMessage"))
        return 0;
    return Send(message.window, message.message, message.wParam, message.lParam);
}

uint32_t SetTimer(Hwnd window, uint32_t id, uint32_t periodMs)
{
    if (!OnGuiThread("SetTimer") || !Find(window))
        return 0;
    State& s = S();
    std::erase_if(s.timers, [&](const TimerRecord& t) { return t.window == window && t.id == id; });
    const uint32_t period = std::max<uint32_t>(periodMs, 1);
    s.timers.push_back({window, id, period, TimerClockNow() + period});
    return id == 0 ? 1 : id;
}

bool KillTimer(Hwnd window, uint32_t id)
{
    if (!OnGuiThread("KillTimer"))
        return false;
    return std::erase_if(S().timers, [&](const TimerRecord& t) { return t.window == window && t.id == id; }) > 0;
}

bool InvalidateRect(Hwnd window, const Rect* rect, bool erase)
{
    WindowRecord* w = Find(window);
    if (!OnGuiThread("InvalidateRect") || !w)
        return false;
    Rect r = ClientSize(*w);
    if (rect) {
        r.left = std::max(r.left, rect->left);
        r.top = std::max(r.top, rect->top);
        r.right = std::min(r.right, rect->right);
        r.bottom = std::min(r.bottom, rect->bottom);
    }
    if (r.left >= r.right || r.top >= r.bottom)
        return true;
    if (w->hasUpdate) {
        w->update = {std::min(w->update.left, r.left), std::min(w->update.top, r.top),
                     std::max(w->update.right, r.right), std::max(w->update.bottom, r.bottom)};
    } else {
        w->update = r;
    }
    w->hasUpdate = true;
    w->erase = w->erase || erase;
    return true;
}

bool ValidateRect(Hwnd window, const Rect*)
{
    WindowRecord* w = Find(window);
    if (!w)
        return false;
    w->hasUpdate = false;
    w->erase = false;
    w->update = {};
    return true;
}

bool UpdateWindow(Hwnd window)
{
    WindowRecord* w = Find(window);
    if (!OnGuiThread("UpdateWindow") || !w)
        return false;
    if (w->hasUpdate)
        Send(window, kWmPaint, 0, 0);
    return true;
}

bool GetUpdateRect(Hwnd window, Rect* rect)
{
    WindowRecord* w = Find(window);
    if (!w || !w->hasUpdate) {
        if (rect)
            *rect = {};
        return false;
    }
    if (rect)
        *rect = w->update;
    return true;
}

GdiHandle BeginPaint(Hwnd window, PaintStruct* paint)
{
    WindowRecord* w = Find(window);
    if (!OnGuiThread("BeginPaint") || !w || !paint)
        return 0;
    const Rect update = w->hasUpdate ? w->update : Rect{};
    const bool erase = w->erase;
    w->hasUpdate = false;
    w->erase = false;
    w->update = {};
    paint->paint = update;
    paint->dc = MakeWindowDc(window, &update);
    paint->erase = false;
    if (erase && !Send(window, kWmEraseBackground, paint->dc, 0))
        paint->erase = true;
    return paint->dc;
}

bool EndPaint(Hwnd window, const PaintStruct* paint)
{
    if (!paint)
        return false;
    PutPixelsOf(window);
    return S().objects.erase(paint->dc) > 0;
}

GdiHandle GetDC(Hwnd window)
{
    if (!OnGuiThread("GetDC"))
        return 0;
    return MakeWindowDc(window, nullptr);
}

bool ReleaseDC(Hwnd, GdiHandle dc)
{
    GdiRecord* record = FindObject(dc);
    if (!record || record->kind != GdiKind::kDc || record->window == 0)
        return false;
    PutPixelsOf(record->window);
    S().objects.erase(dc);
    return true;
}

bool GetClipBox(GdiHandle dc, Rect* rect)
{
    GdiRecord* record = FindObject(dc);
    if (!record || record->kind != GdiKind::kDc || !rect)
        return false;
    *rect = {record->clip.left - record->offset.x, record->clip.top - record->offset.y,
             record->clip.right - record->offset.x, record->clip.bottom - record->offset.y};
    return true;
}

bool FillRect(GdiHandle dc, const Rect& rect, GdiHandle brush)
{
    GdiRecord* record = FindObject(dc);
    GdiRecord* brushRecord = FindObject(brush);
    if (!record || record->kind != GdiKind::kDc || !brushRecord || brushRecord->kind != GdiKind::kBrush)
        return false;
    Target target;
    if (!TargetOf(*record, target))
        return true; // a memory context has no pixels
    const uint32_t pixel = ToPixel(brushRecord->colour);
    const int32_t left = std::max(rect.left + record->offset.x, target.clip.left);
    const int32_t top = std::max(rect.top + record->offset.y, target.clip.top);
    const int32_t right = std::min(rect.right + record->offset.x, target.clip.right);
    const int32_t bottom = std::min(rect.bottom + record->offset.y, target.clip.bottom);
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            if (!Excluded(target, x, y))
                (*target.pixels)[size_t(y) * target.width + x] = pixel;
    MarkDirty(*TopLevelOf(Find(record->window)), left, top, right, bottom);
    return true;
}

GdiHandle CreateSolidBrush(uint32_t colour)
{
    GdiRecord record;
    record.kind = GdiKind::kBrush;
    record.colour = colour & 0xFFFFFF;
    return NewObject(record);
}

GdiHandle GetStockObject(StockObject object)
{
    State& s = S();
    const auto index = size_t(object);
    if (index >= std::size(s.stock))
        return 0;
    if (!s.stock[index]) {
        GdiRecord record;
        record.stock = true;
        switch (object) {
        case StockObject::kWhiteBrush:
            record.kind = GdiKind::kBrush;
            record.colour = 0xFFFFFF;
            break;
        case StockObject::kBlackPen:
            record.kind = GdiKind::kPen;
            break;
        case StockObject::kAnsiVarFont:
            record.kind = GdiKind::kFont;
            record.font.face = "ANSI Var";
            break;
        }
        s.stock[index] = NewObject(record);
    }
    return s.stock[index];
}

GdiHandle CreateFontIndirect(const LogFont& font)
{
    GdiRecord record;
    record.kind = GdiKind::kFont;
    record.font = font;
    return NewObject(record);
}

bool DeleteObject(GdiHandle object)
{
    GdiRecord* record = FindObject(object);
    if (!record || record->stock || record->kind == GdiKind::kDc)
        return false;
    S().objects.erase(object);
    return true;
}

GdiHandle CreateCompatibleDC(GdiHandle)
{
    GdiRecord record;
    record.kind = GdiKind::kDc;
    return NewObject(record);
}

bool DeleteDC(GdiHandle dc)
{
    GdiRecord* record = FindObject(dc);
    if (!record || record->kind != GdiKind::kDc || record->window != 0)
        return false;
    S().objects.erase(dc);
    return true;
}

GdiHandle SelectObject(GdiHandle dc, GdiHandle object)
{
    GdiRecord* record = FindObject(dc);
    GdiRecord* selected = FindObject(object);
    if (!record || record->kind != GdiKind::kDc || !selected)
        return 0;
    const size_t slot = selected->kind == GdiKind::kPen ? 0 : selected->kind == GdiKind::kBrush ? 1 : 2;
    if (selected->kind == GdiKind::kDc)
        return 0;
    const GdiHandle previous = record->selected[slot];
    record->selected[slot] = object;
    return previous;
}

int32_t SetROP2(GdiHandle dc, int32_t mode)
{
    GdiRecord* record = FindObject(dc);
    if (!record || record->kind != GdiKind::kDc)
        return 0;
    return std::exchange(record->rop, mode);
}

int32_t SetTextAlign(GdiHandle dc, int32_t align)
{
    GdiRecord* record = FindObject(dc);
    if (!record || record->kind != GdiKind::kDc)
        return 0;
    return std::exchange(record->align, align);
}

int32_t SetBkMode(GdiHandle dc, int32_t mode)
{
    GdiRecord* record = FindObject(dc);
    if (!record || record->kind != GdiKind::kDc)
        return 0;
    return std::exchange(record->bkMode, mode);
}

int32_t SetDIBitsToDevice(GdiHandle dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                          int32_t sourceY, int32_t, int32_t lines, const void* bits, const uint8_t* header)
{
    GdiRecord* record = FindObject(dc);
    if (!record || record->kind != GdiKind::kDc || !bits || !header)
        return 0;
    const int32_t headerSize = Read32(header);
    const int32_t bitmapWidth = Read32(header + 4);
    const int32_t bitmapHeight = Read32(header + 8);
    const int32_t planes = Read16(header + 12);
    const int32_t bitCount = Read16(header + 14);
    const int32_t compression = Read32(header + 16);
    if (headerSize != 40 || bitmapWidth <= 0 || bitmapHeight >= 0 || planes != 1 || bitCount != 32 ||
        compression != 0 || width <= 0 || height <= 0)
        return 0;
    const int32_t rowsInBitmap = -bitmapHeight;
    lines = std::min(lines, rowsInBitmap);
    Target target;
    if (!TargetOf(*record, target))
        return lines;
    // The lower-left rule: the first source row counts from the bottom of the bitmap.
    const int32_t firstRow = rowsInBitmap - sourceY - height;
    const auto* pixels = static_cast<const uint32_t*>(bits);
    for (int32_t j = 0; j < height; ++j) {
        const int32_t sy = firstRow + j;
        const int32_t ty = y + j + record->offset.y;
        if (sy < 0 || sy >= rowsInBitmap || ty < target.clip.top || ty >= target.clip.bottom)
            continue;
        for (int32_t i = 0; i < width; ++i) {
            const int32_t sx = sourceX + i;
            const int32_t tx = x + i + record->offset.x;
            if (sx < 0 || sx >= bitmapWidth || tx < target.clip.left || tx >= target.clip.right ||
                Excluded(target, tx, ty))
                continue;
            (*target.pixels)[size_t(ty) * target.width + tx] = pixels[size_t(sy) * bitmapWidth + sx];
        }
    }
    MarkDirty(*TopLevelOf(Find(record->window)), std::max(x + record->offset.x, target.clip.left),
              std::max(y + record->offset.y, target.clip.top), std::min(x + width + record->offset.x, target.clip.right),
              std::min(y + height + record->offset.y, target.clip.bottom));
    return lines;
}

Point GetFontCellSize(GdiHandle font)
{
    GdiRecord* record = FindObject(font);
    if (!record || record->kind != GdiKind::kFont)
        return {};
    if (record->font.face == "ANSI Var")
        return {6, 13};
    const int32_t height = record->font.height < 0 ? -record->font.height : record->font.height;
    return {std::max(1, height / 2), height ? height : 13};
}

bool ShowWindow(Hwnd window, int32_t command)
{
    WindowRecord* w = Find(window);
    if (!OnGuiThread("ShowWindow") || !w)
        return false;
    const bool wasVisible = w->visible;
    Hwnd giveBack = 0;
    switch (command) {
    case kSwHide:
        w->visible = false;
        giveBack = FocusToGiveBack(window);
        if (S().focus && IsDescendant(S().focus, window))
            SetFocusTo(0);
        break;
    case kSwShowMinimized:
    case kSwMinimize:
        if (!w->iconic) {
            if (!w->zoomed)
                w->normal = w->rect;
            w->iconic = true;
            w->visible = true;
            SendSize(*w);
        }
        break;
    case kSwShowMaximized:
        if (!w->zoomed) {
            if (!w->iconic)
                w->normal = w->rect;
            w->iconic = false;
            w->zoomed = true;
            w->visible = true;
            MoveTo(*w, S().workArea, kSwpNoZOrder);
        }
        break;
    case kSwRestore:
        if (w->iconic || w->zoomed) {
            w->iconic = false;
            w->zoomed = false;
            w->visible = true;
            MoveTo(*w, w->normal, kSwpNoZOrder);
        }
        break;
    default:
        w->visible = true;
        break;
    }
    if (!Find(window))
        return wasVisible;
    if (X11() && !wasVisible && w->visible && !w->placed && !(w->style & kWsChild) && !w->owner && !w->dialog) {
        // A window of ours (of this or another program) showing at exactly this place would hide
        // this one: it steps down and right past it, staying on the screen.
        w->placed = true;
        constexpr int32_t kStep = 24;
        Rect rect = w->rect;
        const Rect& work = S().workArea;
        for (int tries = 0; tries < 16; ++tries) {
            const Point origin = ClientOrigin(*w);
            if (!x11::OtherWindowAt(window, origin.x + rect.left - w->rect.left, origin.y + rect.top - w->rect.top))
                break;
            if (rect.right + kStep > work.right || rect.bottom + kStep > work.bottom)
                break;
            rect = {rect.left + kStep, rect.top + kStep, rect.right + kStep, rect.bottom + kStep};
        }
        if (rect != w->rect) {
            MoveTo(*w, rect, kSwpNoZOrder | kSwpNoSize);
            if (!(w = Find(window)))
                return wasVisible;
        }
    }
    if (X11() && wasVisible != w->visible)
        x11::ShowNative(window, w->visible);
    if (X11() && w->iconic && (command == kSwShowMinimized || command == kSwMinimize))
        x11::IconifyNative(window);
    if (!wasVisible && w->visible) {
        InvalidateRect(window, nullptr, true);
        if (!(w->style & kWsChild) && command != kSwShowNoActivate && command != kSwShowNa)
            Activate(window);
        // A window that took the focus before it showed gets the X focus now that it can.
        if (X11() && S().focus && IsDescendant(S().focus, window))
            x11::FocusNative(S().focus);
    }
    GiveFocusBack(giveBack);
    return wasVisible;
}

bool IsWindowVisible(Hwnd window)
{
    for (WindowRecord* w = Find(window); w; w = (w->style & kWsChild) ? Find(w->parent) : nullptr)
        if (!w->visible)
            return false;
    return Find(window) != nullptr;
}

bool IsZoomed(Hwnd window)
{
    WindowRecord* w = Find(window);
    return w && w->zoomed;
}

bool IsIconic(Hwnd window)
{
    WindowRecord* w = Find(window);
    return w && w->iconic;
}

bool BringWindowToTop(Hwnd window)
{
    WindowRecord* top = TopLevelOf(Find(window));
    if (!top)
        return false;
    std::erase(S().zOrder, top->id);
    S().zOrder.insert(S().zOrder.begin(), top->id);
    if (X11())
        x11::RaiseNative(top->id);
    return true;
}

bool SetWindowText(Hwnd window, const char* text)
{
    WindowRecord* w = Find(window);
    if (!OnGuiThread("SetWindowText") || !w)
        return false;
    w->text = text ? text : "";
    if (X11() && !(w->style & kWsChild))
        x11::SetNativeTitle(window, w->text);
    return true;
}

std::string GetWindowText(Hwnd window)
{
    WindowRecord* w = Find(window);
    return w ? w->text : std::string();
}

bool GetWindowPlacement(Hwnd window, WindowPlacement* placement)
{
    WindowRecord* w = Find(window);
    if (!w || !placement)
        return false;
    placement->showCommand = w->iconic ? kSwShowMinimized : w->zoomed ? kSwShowMaximized : kSwShowNormal;
    placement->normalPosition = (w->iconic || w->zoomed) ? w->normal : w->rect;
    placement->maxPosition = {S().workArea.left, S().workArea.top};
    placement->minPosition = {-32000, -32000};
    return true;
}

bool SetWindowPlacement(Hwnd window, const WindowPlacement& placement)
{
    WindowRecord* w = Find(window);
    if (!w)
        return false;
    if (w->iconic || w->zoomed)
        w->normal = placement.normalPosition;
    else
        MoveTo(*w, placement.normalPosition, kSwpNoZOrder | kSwpNoActivate);
    if (Find(window))
        ShowWindow(window, placement.showCommand);
    return true;
}

bool GetWindowRect(Hwnd window, Rect* rect)
{
    WindowRecord* w = Find(window);
    if (!w || !rect)
        return false;
    *rect = w->rect;
    if ((w->style & kWsChild) && w->parent) {
        if (WindowRecord* parent = Find(w->parent)) {
            const Point o = ClientOrigin(*parent);
            *rect = {rect->left + o.x, rect->top + o.y, rect->right + o.x, rect->bottom + o.y};
        }
    }
    return true;
}

bool GetClientRect(Hwnd window, Rect* rect)
{
    WindowRecord* w = Find(window);
    if (!w || !rect)
        return false;
    *rect = ClientSize(*w);
    return true;
}

bool SetWindowPos(Hwnd window, Hwnd insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags)
{
    WindowRecord* w = Find(window);
    if (!OnGuiThread("SetWindowPos") || !w)
        return false;
    Rect rect = w->rect;
    if (!(flags & kSwpNoMove))
        rect = {x, y, x + Width(rect), y + Height(rect)};
    if (!(flags & kSwpNoSize)) {
        rect.right = rect.left + std::max(width, 0);
        rect.bottom = rect.top + std::max(height, 0);
    }
    if (!(flags & kSwpNoZOrder) && insertAfter == 0)
        BringWindowToTop(window);
    const Hwnd id = w->id;
    w->rect = rect;
    ResizePixels(*w);
    MoveNative(*w);
    WindowPos pos{insertAfter, rect.left, rect.top, Width(rect), Height(rect), flags};
    Send(id, kWmWindowPosChanged, 0, LParam(reinterpret_cast<intptr_t>(&pos)));
    if (WindowRecord* again = Find(id); again && again->visible && !(flags & kSwpNoSize))
        InvalidateRect(id, nullptr, true);
    return true;
}

bool ClientToScreen(Hwnd window, Point* point)
{
    WindowRecord* w = Find(window);
    if (!w || !point)
        return false;
    const Point o = ClientOrigin(*w);
    point->x += o.x;
    point->y += o.y;
    return true;
}

bool ScreenToClient(Hwnd window, Point* point)
{
    WindowRecord* w = Find(window);
    if (!w || !point)
        return false;
    const Point o = ClientOrigin(*w);
    point->x -= o.x;
    point->y -= o.y;
    return true;
}

bool AdjustWindowRectEx(Rect* rect, uint32_t style, bool, uint32_t exStyle)
{
    if (!rect)
        return false;
    const Rect in = Insets(style, exStyle);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return true;
}

Rect GetWorkArea()
{
    return S().workArea;
}

Point FitOnWorkArea(Point at, int32_t width, int32_t height)
{
    const Rect& work = S().workArea;
    return {std::max(std::min(at.x, work.right - width), work.left),
            std::max(std::min(at.y, work.bottom - height), work.top)};
}

Rect GetScreenRect()
{
    return S().screen;
}

void SetScreenRect(const Rect& screen, const Rect& workArea)
{
    S().screen = screen;
    S().workArea = workArea;
}

int32_t GetDialogBaseUnits()
{
    return 8 | 16 << 16;
}

uint32_t GetSystemWindowColour()
{
    return 0xFFFFFF;
}

Hwnd SetCapture(Hwnd window)
{
    State& s = S();
    if (!OnGuiThread("SetCapture") || !Find(window))
        return 0;
    const Hwnd old = s.capture;
    s.capture = window;
    if (X11())
        x11::GrabPointer(window);
    if (old && old != window)
        Send(old, kWmCaptureChanged, 0, LParam(window));
    return old;
}

bool ReleaseCapture()
{
    State& s = S();
    if (!OnGuiThread("ReleaseCapture"))
        return false;
    const Hwnd old = s.capture;
    s.capture = 0;
    if (X11() && old)
        x11::UngrabPointer();
    if (old)
        Send(old, kWmCaptureChanged, 0, 0);
    return true;
}

Hwnd GetCapture()
{
    return S().capture;
}

Hwnd SetFocus(Hwnd window)
{
    if (!OnGuiThread("SetFocus") || (window && !Find(window)))
        return 0;
    const Hwnd old = S().focus;
    SetFocusTo(window);
    return old;
}

Hwnd GetFocus()
{
    return S().focus;
}

Hwnd GetActiveWindow()
{
    return S().active;
}

bool EnableWindow(Hwnd window, bool enable)
{
    WindowRecord* w = Find(window);
    if (!OnGuiThread("EnableWindow") || !w)
        return false;
    const bool wasDisabled = !w->enabled;
    if (!enable && !wasDisabled) {
        // A window being disabled cancels its modes first (its capture above all).
        Send(window, kWmCancelMode, 0, 0);
        if ((w = Find(window)) == nullptr)
            return false;
    }
    w->enabled = enable;
    return wasDisabled;
}

bool IsWindowEnabled(Hwnd window)
{
    WindowRecord* w = Find(window);
    return w && w->enabled;
}

void DragAcceptFiles(Hwnd window, bool accept)
{
    if (WindowRecord* w = Find(window))
        w->acceptFiles = accept;
}

int16_t GetKeyState(int32_t virtualKey)
{
    if (virtualKey < 0 || virtualKey >= 256)
        return 0;
    const State& s = S();
    bool down = s.keyDown[virtualKey];
    if (virtualKey == kVkLWin && !down)
        down = s.keyDown[kVkRWin];
    return int16_t((down ? 0x8000 : 0) | (s.keyToggled[virtualKey] ? 1 : 0));
}

uintptr_t LoadIcon(const ResourceTable* module, int32_t id)
{
    return reinterpret_cast<uintptr_t>(FindResource(module, id, "ICON"));
}

MenuHandle CreateMenu()
{
    const MenuHandle menu = ++S().lastMenu;
    S().menus[menu];
    return menu;
}

bool AppendMenu(MenuHandle menu, int32_t kind, uint32_t id, MenuHandle subMenu, const char* text)
{
    auto it = S().menus.find(menu);
    if (it == S().menus.end() || kind < 0 || kind > 2)
        return false;
    it->second.push_back({kind, id, subMenu, text ? text : ""});
    return true;
}

bool DestroyMenu(MenuHandle menu)
{
    auto it = S().menus.find(menu);
    if (it == S().menus.end())
        return false;
    const std::vector<MenuItem> items = it->second;
    S().menus.erase(it);
    for (const MenuItem& item : items)
        if (item.kind == 1)
            DestroyMenu(item.subMenu);
    return true;
}

bool SetMenu(Hwnd window, MenuHandle menu)
{
    WindowRecord* w = Find(window);
    if (!w || (w->style & kWsChild))
        return false;
    w->menu = menu;
    return true;
}

MenuHandle GetMenu(Hwnd window)
{
    WindowRecord* w = Find(window);
    return w ? w->menu : 0;
}

bool DrawMenuBar(Hwnd window)
{
    return Find(window) != nullptr;
}

int32_t GetMenuItemCount(MenuHandle menu)
{
    auto it = S().menus.find(menu);
    return it == S().menus.end() ? -1 : int32_t(it->second.size());
}

int32_t GetMenuItemID(MenuHandle menu, int32_t position)
{
    auto it = S().menus.find(menu);
    if (it == S().menus.end() || position < 0 || position >= int32_t(it->second.size()))
        return -1;
    const MenuItem& item = it->second[size_t(position)];
    return item.kind == 0 ? int32_t(item.id) : -1;
}

int32_t GetMenuItemKind(MenuHandle menu, int32_t position)
{
    auto it = S().menus.find(menu);
    if (it == S().menus.end() || position < 0 || position >= int32_t(it->second.size()))
        return -1;
    return it->second[size_t(position)].kind;
}

Hwnd CreateDialogIndirectParam(const ResourceTable* module, const uint8_t* dialogTemplate, size_t size,
                               Hwnd parent, DialogProc proc, LParam parameter)
{
    if (!OnGuiThread("CreateDialogIndirectParam"))
        return 0;
    return CreateDialogWindow(module, dialogTemplate, size, parent, proc, parameter, false);
}

Hwnd CreateDialogParam(const ResourceTable* module, int32_t templateId, Hwnd parent, DialogProc proc,
                       LParam parameter)
{
    const ResourceEntry* entry = FindResource(module, templateId, "DIALOG");
    if (!entry)
        return 0;
    return CreateDialogIndirectParam(module, entry->data, entry->size, parent, proc, parameter);
}

int64_t DialogBoxIndirectParam(const ResourceTable* module, const uint8_t* dialogTemplate, size_t size,
                               Hwnd parent, DialogProc proc, LParam parameter)
{
    if (!OnGuiThread("DialogBoxIndirectParam"))
        return -1;
    // The dialog gives the keyboard back to where it was before it came (its controls take the
    // focus before it is shown and activated, which would not tell where that was).
    const Hwnd focusBefore = S().focus;
    const Hwnd dialog = CreateDialogWindow(module, dialogTemplate, size, parent, proc, parameter, true);
    if (!dialog)
        return -1;
    if (WindowRecord* w = Find(dialog); w && focusBefore && Find(focusBefore) && !IsDescendant(focusBefore, dialog))
        w->focusBefore = focusBefore;
    return RunModalLoop(dialog);
}

int64_t DialogBoxParam(const ResourceTable* module, int32_t templateId, Hwnd parent, DialogProc proc,
                       LParam parameter)
{
    const ResourceEntry* entry = FindResource(module, templateId, "DIALOG");
    if (!entry)
        return -1;
    return DialogBoxIndirectParam(module, entry->data, entry->size, parent, proc, parameter);
}

bool EndDialog(Hwnd dialog, int64_t result)
{
    WindowRecord* w = Find(dialog);
    if (!w || !w->dialog)
        return false;
    w->dialogEnded = true;
    w->dialogResult = result;
    if (X11() && w->visible)
        x11::ShowNative(dialog, false);
    w->visible = false;
    return true;
}

bool ReadNativeEvent()
{
    return IsGuiThread() && X11() && x11::ProcessEvents();
}

void FlushWindowPixels()
{
    if (IsGuiThread())
        PutAllPixels();
}

int32_t PumpWindowMessages()
{
    if (!IsGuiThread())
        return 0;
    // A bound keeps a window that invalidates itself while painting from holding the pump.
    constexpr int32_t kMaxPerPump = 10000;
    int32_t count = 0;
    // X11: input events one at a time, each dispatched before the next is read.
    for (bool more = true; more && count < kMaxPerPump;) {
        more = X11() && x11::ProcessEvents();
        Message message;
        while (count < kMaxPerPump && PeekMessage(&message, 0, 0, 0, true)) {
            ++count;
            if (HandleDialogKey(message))
                continue;
            TranslateMessage(message);
            DispatchMessage(message);
        }
    }
    PutAllPixels();
    return count;
}

WindowCapture CaptureWindow(Hwnd window)
{
    WindowCapture capture;
    WindowRecord* w = Find(window);
    WindowRecord* top = TopLevelOf(w);
    if (!w || !top)
        return capture;
    const Point o = OffsetInTopLevel(*w);
    const Rect client = ClientSize(*w);
    capture.width = client.right;
    capture.height = client.bottom;
    capture.pixels.resize(size_t(capture.width) * size_t(capture.height));
    for (int32_t y = 0; y < capture.height; ++y)
        for (int32_t x = 0; x < capture.width; ++x) {
            const int32_t tx = x + o.x;
            const int32_t ty = y + o.y;
            if (tx >= 0 && ty >= 0 && tx < top->pixelWidth && ty < top->pixelHeight)
                capture.pixels[size_t(y) * capture.width + x] = top->pixels[size_t(ty) * top->pixelWidth + tx];
        }
    return capture;
}

bool InjectMouse(Hwnd window, int32_t x, int32_t y, MouseButton button, MouseAction action, uint32_t modifiers)
{
    State& s = S();
    WindowRecord* w = Find(window);
    if (!OnGuiThread("InjectMouse") || !w || !AcceptsInput(window))
        return false;
    ApplyModifiers(modifiers);
    uint32_t message = kWmMouseMove;
    uint32_t bits = ModifierMouseBits(modifiers);
    if (action != MouseAction::kMove) {
        const bool down = action == MouseAction::kDown;
        switch (button) {
        case MouseButton::kLeft:
            message = down ? kWmLButtonDown : kWmLButtonUp;
            break;
        case MouseButton::kRight:
            message = down ? kWmRButtonDown : kWmRButtonUp;
            break;
        case MouseButton::kMiddle:
            message = down ? kWmMButtonDown : kWmMButtonUp;
            break;
        case MouseButton::kNone:
            return false;
        }
        if (down) {
            const uint64_t now = TimerClockNow();
            const bool near = std::abs(x - s.lastClickPoint.x) <= kDoubleClickDistance &&
                              std::abs(y - s.lastClickPoint.y) <= kDoubleClickDistance;
            const bool twice = !s.lastWasDouble && s.lastClickWindow == window && s.lastClickButton == button &&
                               now - s.lastClickTime <= kDoubleClickMs && near;
            if (twice && (w->windowClass->style & kCsDoubleClicks)) {
                message += 2; // the double-click message of the button
                s.lastWasDouble = true;
            } else {
                s.lastWasDouble = false;
            }
            s.lastClickWindow = window;
            s.lastClickButton = button;
            s.lastClickTime = now;
            s.lastClickPoint = {x, y};
            if (!(w->style & kWsChild) || !s.focus)
                Activate(window);
        }
    }
    Enqueue({window, message, bits, PackPoint(x, y)});
    return true;
}

bool InjectWheel(int32_t screenX, int32_t screenY, int32_t delta, uint32_t modifiers)
{
    if (!OnGuiThread("InjectWheel"))
        return false;
    WindowRecord* w = WindowAt(screenX, screenY);
    if (!w || !AcceptsInput(w->id))
        return false;
    ApplyModifiers(modifiers);
    const WParam wParam = WParam(ModifierMouseBits(modifiers)) | WParam(uint16_t(int16_t(delta))) << 16;
    Enqueue({w->id, kWmMouseWheel, wParam, PackPoint(screenX, screenY)});
    return true;
}

namespace {

// previousState -1: from the key-down table; character -2: TranslateMessage's own rule.
bool QueueKeyMessage(int32_t virtualKey, int32_t scan, bool extended, bool down, int32_t previousState,
                     uint32_t modifiers, int32_t character)
{
    State& s = S();
    if (virtualKey < 0 || virtualKey >= 256)
        return false;
    ApplyModifiers(modifiers);
    const bool previous = previousState < 0 ? s.keyDown[virtualKey] : previousState != 0;
    s.keyDown[virtualKey] = down;
    if (down && virtualKey == kVkCapital && !previous)
        s.keyToggled[kVkCapital] = !s.keyToggled[kVkCapital];
    const Hwnd target = s.focus ? s.focus : s.active;
    if (!target || !AcceptsInput(target))
        return false;
    const bool alt = s.keyDown[kVkMenu];
    const bool system = alt || virtualKey == kVkF10;
    uint32_t message = down ? kWmKeyDown : kWmKeyUp;
    if (system)
        message = down ? kWmSysKeyDown : kWmSysKeyUp;
    const uint32_t lParam = 1u | (uint32_t(scan) & 0xFF) << 16 | (extended ? 1u << 24 : 0) | (alt ? 1u << 29 : 0) |
                            ((down ? previous : true) ? 1u << 30 : 0) | (down ? 0 : 1u << 31);
    const Message queued{target, message, WParam(virtualKey), LParam(lParam)};
    Enqueue(queued);
    if (down && character != -2) {
        // Kept for TranslateMessage; a bound drops those of messages nobody translated.
        constexpr size_t kMaxTyped = 64;
        s.typed.emplace_back(queued, character);
        if (s.typed.size() > kMaxTyped)
            s.typed.pop_front();
    }
    return true;
}

} // namespace

bool InjectKey(int32_t virtualKey, int32_t scan, bool extended, bool down, uint32_t modifiers)
{
    if (!OnGuiThread("InjectKey"))
        return false;
    return QueueKeyMessage(virtualKey, scan, extended, down, -1, modifiers, -2);
}

bool InjectClose(Hwnd window)
{
    if (!Find(window))
        return false;
    // A window that a modal dialog disabled is not closed under the dialog, which would end with
    // its choices unconfirmed: the request is held back and the dialog comes to the front, as a
    // click on the disabled window brings it.
    if (!AcceptsInput(window)) {
        if (!S().modalDialogs.empty()) {
            const Hwnd dialog = S().modalDialogs.back();
            BringWindowToTop(dialog);
            if (X11())
                x11::FocusNative(dialog);
        }
        return false;
    }
    Enqueue({window, kWmClose, 0, 0});
    return true;
}

bool InjectActivateApp(bool active)
{
    if (!OnGuiThread("InjectActivateApp"))
        return false;
    for (Hwnd top : std::vector<Hwnd>(S().zOrder))
        Send(top, kWmActivateApp, active ? 1 : 0, 0);
    return true;
}

bool InjectDeviceChange(bool arrival, uint32_t unitMask, bool media)
{
    if (!OnGuiThread("InjectDeviceChange"))
        return false;
    VolumeBroadcast volume;
    volume.unitMask = unitMask;
    volume.flags = media ? uint16_t(kVolumeFlagMedia) : uint16_t(0);
    for (Hwnd top : std::vector<Hwnd>(S().zOrder))
        Send(top, kWmDeviceChange, arrival ? kDeviceArrival : kDeviceRemoveComplete,
             LParam(reinterpret_cast<intptr_t>(&volume)));
    return true;
}

bool InjectDropFiles(Hwnd window, const std::vector<std::string>& files)
{
    WindowRecord* w = Find(window);
    if (!OnGuiThread("InjectDropFiles") || !w || !w->acceptFiles)
        return false;
    DropFiles drop{files};
    return Send(window, kWmDropFiles, WParam(reinterpret_cast<uintptr_t>(&drop)), 0) != 0;
}

bool InjectMessage(Hwnd window, uint32_t message, WParam wParam, LParam lParam)
{
    if (!Find(window))
        return false;
    Enqueue({window, message, wParam, lParam});
    return true;
}

void FailNextWindowCreations(int32_t count)
{
    S().failCreations = std::max(count, 0);
}

namespace x11 {

void ExposeWindow(Hwnd window, const Rect& rect)
{
    WindowRecord* w = Find(window);
    if (!w)
        return;
    const Point o = NativeOriginInClient(window);
    const Rect r{rect.left + o.x, rect.top + o.y, rect.right + o.x, rect.bottom + o.y};
    // What the pixels hold goes back at once; the window paints the region again too.
    if (WindowRecord* top = TopLevelOf(w)) {
        const Point at = OffsetInTopLevel(*w);
        MarkDirty(*top, r.left + at.x, r.top + at.y, r.right + at.x, r.bottom + at.y);
    }
    InvalidateRect(window, &r, true);
}

void ConfigureWindow(Hwnd window, const Rect& client)
{
    WindowRecord* w = Find(window);
    if (!w || (w->style & kWsChild))
        return;
    const Rect in = Insets(w->style, w->exStyle);
    const Rect rect{client.left - in.left, client.top - in.top, client.right + in.right, client.bottom + in.bottom};
    if (rect == w->rect)
        return;
    const bool resized = Width(rect) != Width(w->rect) || Height(rect) != Height(w->rect);
    w->rect = rect;
    if (!w->zoomed && !w->iconic)
        w->normal = rect;
    ResizePixels(*w);
    WindowPos pos{0, rect.left, rect.top, Width(rect), Height(rect), resized ? 0u : uint32_t(kSwpNoSize)};
    Send(window, kWmWindowPosChanged, 0, LParam(reinterpret_cast<intptr_t>(&pos)));
    if (resized && Find(window))
        InvalidateRect(window, nullptr, true);
}

bool IsTopLevelWindow(Hwnd window)
{
    WindowRecord* w = Find(window);
    return w && !(w->style & kWsChild);
}

Point NativeOriginInClient(Hwnd window)
{
    WindowRecord* w = Find(window);
    if (!w || !(w->style & kWsChild))
        return {};
    const Rect in = Insets(w->style, w->exStyle);
    return {-in.left, -in.top};
}

void FocusWindow(Hwnd window)
{
    State& s = S();
    if (!Find(window) || !AcceptsInput(window))
        return;
    s.followingNativeFocus = true;
    Activate(window);
    if (Find(window) && !(s.focus && IsDescendant(s.focus, window)))
        SetFocusTo(window);
    s.followingNativeFocus = false;
}

void FocusOnClick(Hwnd window)
{
    State& s = S();
    WindowRecord* top = TopLevelOf(Find(window));
    if (!top || !AcceptsInput(window))
        return;
    FocusNative(s.focus && IsDescendant(s.focus, top->id) ? s.focus : top->id);
}

void PointerOver(Hwnd window)
{
    if (Find(window) && !Send(window, kWmSetCursor, window, LParam(1 | kWmMouseMove << 16)))
        ApplyCursor(LoadSystemCursor(SystemCursor::kArrow));
}

void QueueKey(int32_t virtualKey, int32_t scan, bool extended, bool down, bool previous, uint32_t modifiers,
              int32_t character)
{
    QueueKeyMessage(virtualKey, scan, extended, down, previous ? 1 : 0, modifiers, character);
}

} // namespace x11
} // namespace os
