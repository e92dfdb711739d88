// The X11 mirror of the window layer. Declarations that use our own names come before the X
// headers: their macros None and Bool would otherwise rewrite them.
#include "os/gui/X11Backend.h"
#include "os/gui/X11Clipboard.h"

#include "os/DebugOutput.h"
#include "os/MessagePresenter.h"
#include "os/MessagePump.h"
#include "os/Utf8.h"
#include "os/gui/GuiEvents.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

namespace os::x11 {
namespace {

struct Connection
{
    Display* display = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    bool directPixels = false; // TrueColor, masks ff0000/ff00/ff, 24 or 32 bits deep
    GC gc = nullptr;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    Atom netWmName = 0;
    Atom utf8String = 0;
    Atom netWmWindowType = 0;
    Atom netWmWindowTypeDialog = 0;
    Atom netWmState = 0;
    Atom netWmStateModal = 0;
    Atom netWorkArea = 0;
    Atom netWmIcon = 0;
    Atom netWmPid = 0;
    XErrorHandler previousHandler = nullptr;
    bool evdevKeys = false;
    bool keyDown[256] = {};
    int32_t lastCharacter = -1;
    int32_t errors = 0;
    Window pendingFocus = 0;
    Window pointerWindow = 0;
    Window grabWindow = 0;
    bool appActive = false;
    CursorHandle cursor = nullptr;
    std::map<CursorHandle, Cursor> cursors;
};

Connection& C()
{
    static Connection connection;
    return connection;
}

int OnXError(Display* display, XErrorEvent* error)
{
    Connection& c = C();
    if (display != c.display)
        return c.previousHandler ? c.previousHandler(display, error) : 0;
    ++c.errors;
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    char line[320];
    std::snprintf(line, sizeof line, "X11: %s (request %d, resource 0x%lx)\n", text, int(error->request_code),
                  static_cast<unsigned long>(error->resourceid));
    WriteDebugOutput(line);
    return 0;
}

bool IsEvdevKeymap(Display* display)
{
    return XKeysymToKeycode(display, XK_Escape) == 9 && XKeysymToKeycode(display, XK_Up) == 111;
}

// Set-1 scan codes of the evdev keycodes above 88 that we know, with the extended bit (0x100).
int32_t ExtendedScan(int32_t code)
{
    switch (code) {
    case 96: return 0x11C;  // keypad Enter
    case 97: return 0x11D;  // right Control
    case 98: return 0x135;  // keypad Divide
    case 99: return 0x137;  // Print
    case 100: return 0x138; // right Alt
    case 102: return 0x147; // Home
    case 103: return 0x148; // Up
    case 104: return 0x149; // Page Up
    case 105: return 0x14B; // Left
    case 106: return 0x14D; // Right
    case 107: return 0x14F; // End
    case 108: return 0x150; // Down
    case 109: return 0x151; // Page Down
    case 110: return 0x152; // Insert
    case 111: return 0x153; // Delete
    case 125: return 0x15B; // left Windows key
    case 126: return 0x15C; // right Windows key
    case 127: return 0x15D; // Menu
    default: return 0;
    }
}

int32_t ScanOf(unsigned int keycode)
{
    if (!C().evdevKeys || keycode < 8)
        return 0;
    const int32_t code = int32_t(keycode) - 8;
    if (code >= 1 && code <= 88)
        return code;
    return ExtendedScan(code);
}

struct KeyInfo
{
    int32_t vk = 0;
    bool extended = false;
};

// The virtual key of a keysym (the keypad's after NumLock, the others unshifted).
KeyInfo VirtualKeyOf(KeySym sym)
{
    if (sym >= XK_a && sym <= XK_z)
        return {int32_t('A' + (sym - XK_a))};
    if (sym >= XK_A && sym <= XK_Z)
        return {int32_t(sym)};
    if (sym >= XK_0 && sym <= XK_9)
        return {int32_t(sym)};
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return {int32_t(96 + (sym - XK_KP_0))};
    if (sym >= XK_F1 && sym <= XK_F24)
        return {int32_t(112 + (sym - XK_F1))};
    switch (sym) {
    // The main navigation block: extended; the keypad's, NumLock off: not.
    case XK_Home: return {36, true};
    case XK_End: return {35, true};
    case XK_Prior: return {33, true};
    case XK_Next: return {34, true};
    case XK_Left: return {37, true};
    case XK_Up: return {38, true};
    case XK_Right: return {39, true};
    case XK_Down: return {40, true};
    case XK_Insert: return {45, true};
    case XK_Delete: return {46, true};
    case XK_KP_Home: return {36};
    case XK_KP_End: return {35};
    case XK_KP_Prior: return {33};
    case XK_KP_Next: return {34};
    case XK_KP_Left: return {37};
    case XK_KP_Up: return {38};
    case XK_KP_Right: return {39};
    case XK_KP_Down: return {40};
    case XK_KP_Insert: return {45};
    case XK_KP_Delete: return {46};
    case XK_KP_Begin: return {12};
    case XK_KP_Enter: return {13, true};
    case XK_KP_Divide: return {111, true};
    case XK_KP_Multiply: return {106};
    case XK_KP_Add: return {107};
    case XK_KP_Subtract: return {109};
    case XK_KP_Decimal: return {110};
    case XK_BackSpace: return {8};
    case XK_Tab:
    case XK_ISO_Left_Tab: return {9};
    case XK_Return: return {13};
    case XK_Pause: return {19};
    case XK_Caps_Lock: return {20};
    case XK_Escape: return {27};
    case XK_space: return {32};
    case XK_Print: return {44, true};
    case XK_Num_Lock: return {144, true};
    case XK_Scroll_Lock: return {145};
    case XK_Menu: return {93, true};
    case XK_Shift_L:
    case XK_Shift_R: return {16};
    case XK_Control_L: return {17};
    case XK_Control_R: return {17, true};
    case XK_Alt_L:
    case XK_Meta_L: return {18};
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift: return {18, true};
    case XK_Super_L: return {91, true};
    case XK_Super_R: return {92, true};
    case XK_semicolon: return {186};
    case XK_equal: return {187};
    case XK_comma: return {188};
    case XK_minus: return {189};
    case XK_period: return {190};
    case XK_slash: return {191};
    case XK_grave: return {192};
    case XK_bracketleft: return {219};
    case XK_backslash: return {220};
    case XK_bracketright: return {221};
    case XK_apostrophe: return {222};
    case XK_less: return {226};
    default: return {0};
    }
}

constexpr int32_t kVkPacket = 0xE7;

// The Unicode character a key typed, -1 for none: the control characters and ASCII as the
// server looks them up, the Latin-1 and Unicode keysyms (and the euro sign) beyond them.
int32_t CharacterOf(KeySym typed, const char* text, int length)
{
    if (length == 1 && uint8_t(text[0]) < 0x80)
        return uint8_t(text[0]);
    if (typed >= 0xA0 && typed <= 0xFF)
        return int32_t(typed);
    if ((typed & 0xFF000000) == 0x01000000) {
        const uint32_t code = uint32_t(typed & 0x00FFFFFF);
        if (code >= 0xA0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
            return int32_t(code);
    }
    if (typed == XK_EuroSign)
        return 0x20AC;
    return -1;
}

uint32_t ModifiersOf(unsigned int state)
{
    uint32_t modifiers = 0;
    if (state & ShiftMask)
        modifiers |= kModShift;
    if (state & ControlMask)
        modifiers |= kModControl;
    if (state & Mod1Mask)
        modifiers |= kModAlt;
    if (state & Mod4Mask)
        modifiers |= kModWindows;
    return modifiers;
}

void HandleKey(XKeyEvent& event)
{
    Connection& c = C();
    const bool down = event.type == KeyPress;
    char text[8] = {};
    KeySym typed = NoSymbol;
    const int length = XLookupString(&event, text, sizeof text, &typed, nullptr);
    c.lastCharacter = down ? CharacterOf(typed, text, length) : -1;
    // Keypad keys follow NumLock (the looked-up symbol); the others use their unshifted symbol.
    KeySym sym = XLookupKeysym(&event, 0);
    if (IsKeypadKey(sym) || IsKeypadKey(typed))
        sym = typed;
    KeyInfo key = VirtualKeyOf(sym);
    // A key of no virtual key of its own that types a letter (é on a mapped key, or one that
    // xdotool maps for a moment) comes as the packet key with its character.
    if (key.vk == 0 && c.lastCharacter >= 0x80)
        key.vk = kVkPacket;
    if (key.vk == 0 && !down && event.keycode < 256 && c.keyDown[event.keycode])
        key.vk = kVkPacket;
    if (key.vk == 0)
        return;
    const int32_t scan = ScanOf(event.keycode);
    uint32_t modifiers = ModifiersOf(event.state);
    // The state is the one before the event: a modifier key counts itself.
    if (key.vk == 16)
        modifiers = down ? modifiers | kModShift : modifiers & ~kModShift;
    if (key.vk == 17)
        modifiers = down ? modifiers | kModControl : modifiers & ~kModControl;
    if (key.vk == 18)
        modifiers = down ? modifiers | kModAlt : modifiers & ~kModAlt;
    if (key.vk == 91 || key.vk == 92)
        modifiers = down ? modifiers | kModWindows : modifiers & ~kModWindows;
    const bool previous = event.keycode < 256 && c.keyDown[event.keycode];
    if (event.keycode < 256)
        c.keyDown[event.keycode] = down;
    QueueKey(key.vk, scan & 0xFF, key.extended, down, previous, modifiers, c.lastCharacter);
}

void HandleButton(XButtonEvent& event)
{
    const bool down = event.type == ButtonPress;
    const uint32_t modifiers = ModifiersOf(event.state);
    if (event.button == 4 || event.button == 5) {
        if (down)
            InjectWheel(event.x_root, event.y_root, event.button == 4 ? 120 : -120, modifiers);
        return;
    }
    MouseButton button = MouseButton::kNone;
    switch (event.button) {
    case 1: button = MouseButton::kLeft; break;
    case 2: button = MouseButton::kMiddle; break;
    case 3: button = MouseButton::kRight; break;
    default: return; // 6 and 7: horizontal wheel
    }
    const Point origin = NativeOriginInClient(Hwnd(event.window));
    if (down)
        FocusOnClick(Hwnd(event.window));
    InjectMouse(Hwnd(event.window), event.x + origin.x, event.y + origin.y, button,
                down ? MouseAction::kDown : MouseAction::kUp, modifiers);
}

void SetFocusNow(Window window)
{
    Connection& c = C();
    XWindowAttributes attributes;
    if (XGetWindowAttributes(c.display, window, &attributes) && attributes.map_state == IsViewable) {
        XSetInputFocus(c.display, window, RevertToParent, CurrentTime);
        c.pendingFocus = 0;
    } else {
        c.pendingFocus = window;
    }
}

void Handle(XEvent& event)
{
    Connection& c = C();
    const Hwnd window = Hwnd(event.xany.window);
    switch (event.type) {
    case Expose:
        ExposeWindow(window, {event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                              event.xexpose.y + event.xexpose.height});
        break;
    case MappingNotify:
        // A key mapped anew (xdotool maps a spare key for a letter the keyboard lacks) is looked
        // up with its new symbols.
        if (event.xmapping.request != MappingPointer)
            XRefreshKeyboardMapping(&event.xmapping);
        break;
    case ConfigureNotify: {
        if (!IsTopLevelWindow(window))
            break;
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(c.display, event.xconfigure.window, c.root, 0, 0, &x, &y, &child);
        ConfigureWindow(window, {x, y, x + event.xconfigure.width, y + event.xconfigure.height});
        break;
    }
    case MapNotify:
        if (c.pendingFocus)
            SetFocusNow(c.pendingFocus);
        break;
    case KeyPress:
    case KeyRelease:
        HandleKey(event.xkey);
        break;
    case ButtonPress:
    case ButtonRelease:
        HandleButton(event.xbutton);
        break;
    case MotionNotify: {
        const Point origin = NativeOriginInClient(window);
        PointerOver(window);
        InjectMouse(window, event.xmotion.x + origin.x, event.xmotion.y + origin.y, MouseButton::kNone,
                    MouseAction::kMove, ModifiersOf(event.xmotion.state));
        break;
    }
    case EnterNotify:
        c.pointerWindow = event.xcrossing.window;
        PointerOver(window);
        break;
    case FocusIn:
        if (event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior)
            break;
        if (!c.appActive) {
            c.appActive = true;
            InjectActivateApp(true);
        }
        FocusWindow(window);
        break;
    case FocusOut: {
        if (event.xfocus.detail != NotifyNonlinear && event.xfocus.detail != NotifyNonlinearVirtual)
            break;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(c.display, &focus, &revert);
        if (c.appActive && (focus <= PointerRoot || !IsWindow(Hwnd(focus)))) {
            c.appActive = false;
            InjectActivateApp(false);
        }
        break;
    }
    case SelectionRequest:
    case SelectionClear:
    case SelectionNotify:
        HandleSelectionEvent(&event);
        break;
    case ClientMessage:
        if (event.xclient.message_type == c.wmProtocols && Atom(event.xclient.data.l[0]) == c.wmDeleteWindow)
            InjectClose(window);
        break;
    default:
        break;
    }
}

Cursor FontCursor(SystemCursor kind)
{
    switch (kind) {
    case SystemCursor::kArrow: return XC_left_ptr;
    case SystemCursor::kSizeNwse: return XC_bottom_right_corner;
    case SystemCursor::kSizeNesw: return XC_bottom_left_corner;
    case SystemCursor::kSizeNs: return XC_sb_v_double_arrow;
    case SystemCursor::kSizeWe: return XC_sb_h_double_arrow;
    case SystemCursor::kSizeAll: return XC_fleur;
    case SystemCursor::kCross: return XC_crosshair;
    case SystemCursor::kWait: return XC_watch;
    case SystemCursor::kHand: return XC_hand2;
    case SystemCursor::kIBeam: return XC_xterm;
    case SystemCursor::kNo: return XC_X_cursor;
    case SystemCursor::kUpArrow: return XC_sb_up_arrow;
    }
    return XC_left_ptr;
}

uint32_t Le16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Le32(const uint8_t* p)
{
    return Le16(p) | Le16(p + 2) << 16;
}

// A 32 x 32 one-bit image of a .cur file: the first entry's header (40 bytes), two palette
// entries, the XOR mask and the AND mask, bottom-up; every length checked.
Cursor ResourceCursor(const ResourceEntry& entry)
{
    Connection& c = C();
    const uint8_t* data = entry.data;
    if (entry.size < 22)
        return 0;
    const uint32_t hotX = Le16(data + 6 + 4);
    const uint32_t hotY = Le16(data + 6 + 6);
    const uint64_t size = Le32(data + 6 + 8);
    const uint64_t offset = Le32(data + 6 + 12);
    constexpr uint64_t kRow = 4;
    constexpr uint64_t kNeeded = 40 + 8 + 2 * 32 * kRow;
    if (offset + size > entry.size || size < kNeeded)
        return 0;
    const uint8_t* image = data + offset;
    if (Le32(image) != 40 || int32_t(Le32(image + 4)) != 32 || int32_t(Le32(image + 8)) != 64 ||
        Le16(image + 14) != 1)
        return 0;
    const uint8_t* xorMask = image + 48;
    const uint8_t* andMask = xorMask + 32 * kRow;
    // X bitmaps: LSB first per byte, top-down. Shape = visible and black (XOR 0, AND 0) or
    // white (XOR 1, AND 0); mask = AND bit clear.
    unsigned char source[32 * 4] = {};
    unsigned char mask[32 * 4] = {};
    for (int y = 0; y < 32; ++y) {
        const int row = 31 - y;
        for (int x = 0; x < 32; ++x) {
            const int byte = x / 8;
            const int bit = 7 - x % 8;
            const bool xorBit = (xorMask[row * kRow + byte] >> bit) & 1;
            const bool andBit = (andMask[row * kRow + byte] >> bit) & 1;
            if (!andBit) {
                mask[y * 4 + byte] |= uint8_t(1 << (x % 8));
                if (!xorBit)
                    source[y * 4 + byte] |= uint8_t(1 << (x % 8));
            }
        }
    }
    Pixmap sourceMap = XCreateBitmapFromData(c.display, c.root, reinterpret_cast<char*>(source), 32, 32);
    Pixmap maskMap = XCreateBitmapFromData(c.display, c.root, reinterpret_cast<char*>(mask), 32, 32);
    XColor black{};
    XColor white{};
    white.red = white.green = white.blue = 0xFFFF;
    const Cursor cursor = XCreatePixmapCursor(c.display, sourceMap, maskMap, &black, &white, std::min(hotX, 31u),
                                              std::min(hotY, 31u));
    XFreePixmap(c.display, sourceMap);
    XFreePixmap(c.display, maskMap);
    return cursor;
}

Cursor XCursorOf(CursorHandle handle)
{
    Connection& c = C();
    auto it = c.cursors.find(handle);
    if (it != c.cursors.end())
        return it->second;
    Cursor cursor = 0;
    if (!handle) {
        // The null cursor: a blank pixmap cursor.
        static char blank[32 * 4] = {};
        Pixmap empty = XCreateBitmapFromData(c.display, c.root, blank, 32, 32);
        XColor black{};
        cursor = XCreatePixmapCursor(c.display, empty, empty, &black, &black, 0, 0);
        XFreePixmap(c.display, empty);
    } else {
        for (int32_t i = 0; i <= int32_t(SystemCursor::kUpArrow); ++i)
            if (LoadSystemCursor(SystemCursor(i)) == handle)
                cursor = XCreateFontCursor(c.display, unsigned(FontCursor(SystemCursor(i))));
        if (!cursor)
            cursor = ResourceCursor(*static_cast<const ResourceEntry*>(handle));
    }
    c.cursors[handle] = cursor;
    return cursor;
}

// The windows' icon as _NET_WM_ICON holds it (a format-32 property is an array of longs): for
// each size its width, its height and its ARGB pixels row by row. A key strip of a piano, white
// keys with black keys over them, on the rack's blue.
std::vector<unsigned long> IconProperty()
{
    std::vector<unsigned long> data;
    for (const int size : {16, 32, 48}) {
        data.push_back(static_cast<unsigned long>(size));
        data.push_back(static_cast<unsigned long>(size));
        const int border = std::max(1, size / 16);
        const int keys = 4;
        const int keyTop = size / 4;
        const int keyBottom = size - border * 2;
        const int left = border * 2;
        const int keyWidth = (size - 2 * left) / keys;
        const int blackBottom = keyTop + (keyBottom - keyTop) * 3 / 5;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                uint32_t pixel = 0xFF3A5AA0; // the background
                if (x < border || y < border || x >= size - border || y >= size - border)
                    pixel = 0xFF1C2C50;
                const int k = keyWidth > 0 ? (x - left) / keyWidth : 0;
                const bool inKeys = x >= left && k < keys && y >= keyTop && y < keyBottom;
                if (inKeys) {
                    const int within = (x - left) % keyWidth;
                    pixel = within == 0 ? 0xFF404040 : 0xFFF4F4F0;
                    // A black key over each line between white keys but the middle one.
                    const int centre = (x - left + keyWidth / 2) / keyWidth;
                    const int offset = (x - left + keyWidth / 2) % keyWidth;
                    if (centre > 0 && centre < keys && centre != 2 && y < blackBottom &&
                        offset >= keyWidth / 4 && offset < keyWidth - keyWidth / 4)
                        pixel = 0xFF101010;
                }
                data.push_back(pixel);
            }
    }
    return data;
}

void SetHints(Window window, const NativeWindowDesc& desc)
{
    Connection& c = C();
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = USPosition | PPosition;
    hints->x = desc.rect.left;
    hints->y = desc.rect.top;
    // The position asked for is the client area's: a window manager puts its frame around it
    // rather than moving it down by the frame, so a saved position comes back where it was.
    hints->flags |= PWinGravity;
    hints->win_gravity = StaticGravity;
    if (!desc.resizable) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = std::max(1, desc.rect.right - desc.rect.left);
        hints->min_height = hints->max_height = std::max(1, desc.rect.bottom - desc.rect.top);
    }
    XSetWMNormalHints(c.display, window, hints);
    XFree(hints);

    // Name and class, so that a window manager or task bar can name and group the windows.
    const char* program = std::getenv("RESOURCE_NAME");
    if (!program || !*program)
        program = program_invocation_short_name;
    std::string name = program && *program ? program : "notara";
    std::string className = kWindowClass;
    XClassHint classHint{name.data(), className.data()};
    XSetClassHint(c.display, window, &classHint);

    XWMHints* wm = XAllocWMHints();
    wm->flags = InputHint | StateHint | WindowGroupHint;
    wm->input = True;
    wm->initial_state = NormalState;
    // An owned window joins its owner's group; any other leads its own.
    wm->window_group = window;
    if (desc.owner)
        if (XWMHints* ownerHints = XGetWMHints(c.display, Window(desc.owner))) {
            if (ownerHints->flags & WindowGroupHint)
                wm->window_group = ownerHints->window_group;
            XFree(ownerHints);
        }
    XSetWMHints(c.display, window, wm);
    XFree(wm);

    const std::vector<unsigned long> icon = IconProperty();
    XChangeProperty(c.display, window, c.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()), int(icon.size()));
    unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(c.display, window, c.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
}

} // namespace

bool Open()
{
    Connection& c = C();
    if (c.display)
        return true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    Display* display = XOpenDisplay(name);
    if (!display)
        return false;
    c.display = display;
    c.screen = DefaultScreen(display);
    c.root = RootWindow(display, c.screen);
    c.visual = DefaultVisual(display, c.screen);
    c.depth = DefaultDepth(display, c.screen);
    c.directPixels = c.visual->c_class == TrueColor && c.visual->red_mask == 0xFF0000 &&
                     c.visual->green_mask == 0xFF00 && c.visual->blue_mask == 0xFF &&
                     (c.depth == 24 || c.depth == 32);
    c.gc = DefaultGC(display, c.screen);
    c.previousHandler = XSetErrorHandler(OnXError);
    c.wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    c.wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    c.netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    c.utf8String = XInternAtom(display, "UTF8_STRING", False);
    c.netWmWindowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    c.netWmWindowTypeDialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    c.netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    c.netWmStateModal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
    c.netWorkArea = XInternAtom(display, "_NET_WORKAREA", False);
    c.netWmIcon = XInternAtom(display, "_NET_WM_ICON", False);
    c.netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    c.evdevKeys = IsEvdevKeymap(display);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    InstallMessageBoxPresenter();
    InstallClipboard();
    return true;
}

bool IsOpen()
{
    return C().display != nullptr;
}

int32_t ErrorCount()
{
    return C().errors;
}

void* NativeDisplay()
{
    return C().display;
}

Hwnd CreateNative(const NativeWindowDesc& desc)
{
    Connection& c = C();
    if (!c.display)
        return 0;
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None; // the server never clears: the erase message fills
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | EnterWindowMask | FocusChangeMask;
    const Window parent = desc.child ? Window(desc.parent) : c.root;
    const Window window = XCreateWindow(
        c.display, parent, desc.rect.left, desc.rect.top, unsigned(std::max(1, desc.rect.right - desc.rect.left)),
        unsigned(std::max(1, desc.rect.bottom - desc.rect.top)), 0, CopyFromParent, InputOutput,
        static_cast<Visual*>(nullptr), CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
    if (!window || window > 0xFFFFFFFFu)
        return 0;
    if (!desc.child)
        DescribeTopLevel(Hwnd(window), desc);
    return Hwnd(window);
}

void DescribeTopLevel(Hwnd window, const NativeWindowDesc& desc)
{
    Connection& c = C();
    if (!c.display || !window)
        return;
    XSetWMProtocols(c.display, Window(window), &c.wmDeleteWindow, 1);
    if (desc.owner)
        XSetTransientForHint(c.display, Window(window), Window(desc.owner));
    SetHints(Window(window), desc);
    SetNativeTitle(window, desc.title);
}

void DestroyNative(Hwnd window)
{
    Connection& c = C();
    if (!c.display || !window)
        return;
    if (c.pendingFocus == window)
        c.pendingFocus = 0;
    if (c.grabWindow == window)
        UngrabPointer();
    if (c.pointerWindow == window)
        c.pointerWindow = 0;
    XDestroyWindow(c.display, Window(window));
}

void MarkDialog(Hwnd window, bool modal)
{
    Connection& c = C();
    if (!c.display)
        return;
    XChangeProperty(c.display, Window(window), c.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&c.netWmWindowTypeDialog), 1);
    if (modal)
        XChangeProperty(c.display, Window(window), c.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&c.netWmStateModal), 1);
}

void ShowNative(Hwnd window, bool show)
{
    Connection& c = C();
    if (!c.display)
        return;
    if (show)
        XMapWindow(c.display, Window(window));
    else
        XUnmapWindow(c.display, Window(window));
    // Without a window manager the window is viewable once the server has the request.
    XSync(c.display, False);
}

bool OtherWindowAt(Hwnd self, int32_t x, int32_t y)
{
    Connection& c = C();
    if (!c.display)
        return false;
    // The clients are the root's children, or below a window manager's frames a level or two
    // further down.
    const auto children = [&c](Window parent) {
        std::vector<Window> list;
        Window root = 0, up = 0;
        Window* kids = nullptr;
        unsigned count = 0;
        if (XQueryTree(c.display, parent, &root, &up, &kids, &count) && kids)
            list.assign(kids, kids + count);
        if (kids)
            XFree(kids);
        return list;
    };
    const auto ours = [&c](Window window) {
        XClassHint hint{};
        if (!XGetClassHint(c.display, window, &hint))
            return false;
        const bool same = hint.res_class && std::strcmp(hint.res_class, kWindowClass) == 0;
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        return same;
    };
    std::vector<Window> level = children(c.root);
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (Window window : level) {
            if (window == Window(self))
                continue;
            if (!ours(window)) {
                const std::vector<Window> below = children(window);
                next.insert(next.end(), below.begin(), below.end());
                continue;
            }
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(c.display, window, &attributes) || attributes.map_state != IsViewable)
                continue;
            int wx = 0, wy = 0;
            Window child = 0;
            XTranslateCoordinates(c.display, window, c.root, 0, 0, &wx, &wy, &child);
            if (wx == x && wy == y)
                return true;
        }
        level = std::move(next);
    }
    return false;
}

void IconifyNative(Hwnd window)
{
    Connection& c = C();
    if (c.display)
        XIconifyWindow(c.display, Window(window), c.screen);
}

void RaiseNative(Hwnd window)
{
    Connection& c = C();
    if (c.display)
        XRaiseWindow(c.display, Window(window));
}

void MoveNative(Hwnd window, const Rect& rect)
{
    Connection& c = C();
    if (c.display)
        XMoveResizeWindow(c.display, Window(window), rect.left, rect.top,
                          unsigned(std::max(1, rect.right - rect.left)), unsigned(std::max(1, rect.bottom - rect.top)));
}

void SetNativeTitle(Hwnd window, const std::string& title)
{
    Connection& c = C();
    if (!c.display)
        return;
    const std::string latin1 = ToLatin1(title);
    XStoreName(c.display, Window(window), latin1.c_str());
    const std::string utf8 = ToWellFormedUtf8(title);
    XChangeProperty(c.display, Window(window), c.netWmName, c.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
}

void PutPixels(Hwnd window, const uint32_t* pixels, int32_t stride, int32_t sourceX, int32_t sourceY, int32_t x,
               int32_t y, int32_t width, int32_t height)
{
    Connection& c = C();
    if (!c.display || !pixels || width <= 0 || height <= 0)
        return;
    if (c.directPixels) {
        // The picture's rows as they are: 32 bits per pixel, least significant byte first.
        XImage* image = XCreateImage(c.display, c.visual, unsigned(c.depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)), unsigned(stride),
                                     unsigned(sourceY + height), 32, stride * 4);
        if (!image)
            return;
        image->byte_order = LSBFirst;
        XPutImage(c.display, Window(window), c.gc, image, sourceX, sourceY, x, y, unsigned(width), unsigned(height));
        image->data = nullptr;
        XDestroyImage(image);
        return;
    }
    // Another visual: each pixel through its masks.
    XImage* image = XCreateImage(c.display, c.visual, unsigned(c.depth), ZPixmap, 0, nullptr, unsigned(width),
                                 unsigned(height), 32, 0);
    if (!image)
        return;
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(height)));
    if (!image->data) {
        XDestroyImage(image);
        return;
    }
    auto scale = [](uint32_t value, unsigned long mask) {
        if (!mask)
            return 0ul;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const unsigned long max = mask >> shift;
        return ((value * max + 127) / 255) << shift;
    };
    for (int32_t j = 0; j < height; ++j)
        for (int32_t i = 0; i < width; ++i) {
            const uint32_t p = pixels[size_t(sourceY + j) * size_t(stride) + size_t(sourceX + i)];
            XPutPixel(image, i, j,
                      scale((p >> 16) & 0xFF, c.visual->red_mask) | scale((p >> 8) & 0xFF, c.visual->green_mask) |
                          scale(p & 0xFF, c.visual->blue_mask));
        }
    XPutImage(c.display, Window(window), c.gc, image, 0, 0, x, y, unsigned(width), unsigned(height));
    XDestroyImage(image);
}

void FocusNative(Hwnd window)
{
    if (C().display && window)
        SetFocusNow(Window(window));
}

bool GrabPointer(Hwnd window)
{
    Connection& c = C();
    if (!c.display)
        return false;
    const int result = XGrabPointer(c.display, Window(window), False,
                                    ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                    GrabModeAsync, 0, 0, CurrentTime);
    if (result == GrabSuccess)
        c.grabWindow = Window(window);
    return result == GrabSuccess;
}

void UngrabPointer()
{
    Connection& c = C();
    if (!c.display)
        return;
    XUngrabPointer(c.display, CurrentTime);
    c.grabWindow = 0;
}

void ApplyCursor(CursorHandle cursor)
{
    Connection& c = C();
    if (!c.display || !IsGuiThread())
        return;
    c.cursor = cursor;
    const Cursor shape = XCursorOf(cursor);
    if (c.pointerWindow && IsWindow(Hwnd(c.pointerWindow)))
        XDefineCursor(c.display, c.pointerWindow, shape);
    if (c.grabWindow)
        XChangeActivePointerGrab(c.display, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, shape,
                                 CurrentTime);
}

uint32_t NativeCursor(CursorHandle cursor)
{
    return C().display ? uint32_t(XCursorOf(cursor)) : 0;
}

Rect ScreenRect()
{
    Connection& c = C();
    if (!c.display)
        return {};
    return {0, 0, DisplayWidth(c.display, c.screen), DisplayHeight(c.display, c.screen)};
}

Rect WorkArea()
{
    Connection& c = C();
    const Rect screen = ScreenRect();
    if (!c.display)
        return screen;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Rect area = screen;
    if (XGetWindowProperty(c.display, c.root, c.netWorkArea, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count >= 4) {
        const auto* values = reinterpret_cast<const long*>(data);
        area = {int32_t(values[0]), int32_t(values[1]), int32_t(values[0] + values[2]),
                int32_t(values[1] + values[3])};
    }
    if (data)
        XFree(data);
    return area;
}

void Flush()
{
    if (C().display)
        XFlush(C().display);
}

void Sync()
{
    if (C().display)
        XSync(C().display, False);
}

bool WaitForEvents(int32_t timeoutMs, int wakeFd)
{
    Connection& c = C();
    if (!c.display)
        return false;
    if (XPending(c.display) > 0)
        return true;
    pollfd fds[2] = {{ConnectionNumber(c.display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    return poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs) > 0;
}

bool ProcessEvents()
{
    Connection& c = C();
    if (!c.display)
        return false;
    while (XPending(c.display) > 0) {
        XEvent event;
        XNextEvent(c.display, &event);
        Handle(event);
        if (event.type == KeyPress || event.type == KeyRelease || event.type == ButtonPress ||
            event.type == ButtonRelease)
            return true;
    }
    return false;
}

int32_t LastCharacter()
{
    return C().lastCharacter;
}

} // namespace os::x11
