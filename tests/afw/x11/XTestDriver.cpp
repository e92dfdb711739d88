#include "XTestDriver.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#ifndef NOTARA_SOURCE_DIR
#define NOTARA_SOURCE_DIR "."
#endif

namespace x11test {
namespace {

Display* g_display = nullptr;
// Keycodes TapMapped gave a keysym, each its own until UnmapSpareKeys.
std::vector<int> g_spareKeys;

std::string RunPython(const std::string& arguments)
{
    const std::string command = "python3 " NOTARA_SOURCE_DIR "/tests/common/xwd_pixels.py " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    return pclose(pipe) == 0 ? out : std::string();
}

} // namespace

bool Open()
{
    if (!g_display)
        g_display = XOpenDisplay(nullptr);
    return g_display != nullptr;
}

bool Key(const char* keysymName, bool down)
{
    const KeySym sym = XStringToKeysym(keysymName);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(g_display, sym);
    if (!code)
        return false;
    XTestFakeKeyEvent(g_display, code, down ? True : False, CurrentTime);
    XSync(g_display, False);
    return true;
}

bool Tap(const char* keysymName)
{
    return Key(keysymName, true) && Key(keysymName, false);
}

bool TapMapped(const char* keysymName)
{
    const KeySym sym = XStringToKeysym(keysymName);
    if (sym == NoSymbol)
        return false;
    if (XKeysymToKeycode(g_display, sym))
        return Tap(keysymName);
    // A keycode without symbols gets the keysym for the tap, as xdotool does.
    int minimum = 0;
    int maximum = 0;
    XDisplayKeycodes(g_display, &minimum, &maximum);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(g_display, KeyCode(minimum), maximum - minimum + 1, &perCode);
    if (!map)
        return false;
    int spare = 0;
    for (int code = maximum; code >= minimum && !spare; --code) {
        bool empty = true;
        for (int k = 0; k < perCode; ++k)
            empty = empty && map[(code - minimum) * perCode + k] == NoSymbol;
        if (empty)
            spare = code;
    }
    XFree(map);
    if (!spare)
        return false;
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(g_display, spare, 2, both, 1);
    g_spareKeys.push_back(spare);
    XSync(g_display, False);
    XTestFakeKeyEvent(g_display, unsigned(spare), True, CurrentTime);
    XTestFakeKeyEvent(g_display, unsigned(spare), False, CurrentTime);
    XSync(g_display, False);
    return true;
}

void UnmapSpareKeys()
{
    for (const int code : g_spareKeys) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(g_display, code, 2, none, 1);
    }
    g_spareKeys.clear();
    XSync(g_display, False);
}

void MoveTo(int32_t x, int32_t y)
{
    XTestFakeMotionEvent(g_display, DefaultScreen(g_display), x, y, CurrentTime);
    XSync(g_display, False);
}

void Click(int32_t x, int32_t y, int32_t button)
{
    MoveTo(x, y);
    XTestFakeButtonEvent(g_display, unsigned(button), True, CurrentTime);
    XTestFakeButtonEvent(g_display, unsigned(button), False, CurrentTime);
    XSync(g_display, False);
}

void SendDeleteWindow(uint32_t window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(g_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(g_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(g_display, window, False, NoEventMask, &event);
    XSync(g_display, False);
}

std::string WindowName(uint32_t window)
{
    char* name = nullptr;
    if (!XFetchName(g_display, window, &name) || !name)
        return {};
    std::string result = name;
    XFree(name);
    return result;
}

bool WindowRect(uint32_t window, int32_t rect[4])
{
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (!XGetGeometry(g_display, window, &root, &x, &y, &width, &height, &border, &depth))
        return false;
    if (!XTranslateCoordinates(g_display, window, root, 0, 0, &x, &y, &child))
        return false;
    rect[0] = x;
    rect[1] = y;
    rect[2] = x + int32_t(width);
    rect[3] = y + int32_t(height);
    return true;
}

bool NumLockOn()
{
    unsigned int state = 0;
    XkbGetIndicatorState(g_display, XkbUseCoreKbd, &state);
    // The NumLock indicator is the second one on the core keyboard.
    return (state & 2) != 0;
}

void Sync()
{
    XSync(g_display, False);
}

Screenshot TakeScreenshot(const std::string& name)
{
    Screenshot shot;
    // In the working folder (the build tree under CTest), with its PNG copy beside it.
    shot.xwdPath = name + ".xwd";
    const std::string command = "xwd -root -silent > '" + shot.xwdPath + "'";
    shot.ok = std::system(command.c_str()) == 0;
    return shot;
}

std::vector<int64_t> PixelsAt(const Screenshot& shot, const std::vector<ScreenPoint>& points)
{
    std::vector<int64_t> values(points.size(), -1);
    if (!shot.ok)
        return values;
    std::string arguments = "'" + shot.xwdPath + "'";
    for (const ScreenPoint& p : points)
        arguments += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    const std::string out = RunPython(arguments);
    size_t at = 0;
    for (int64_t& value : values) {
        unsigned int rgb = 0;
        int px = 0;
        int py = 0;
        int used = 0;
        if (std::sscanf(out.c_str() + at, "%d,%d %x%n", &px, &py, &rgb, &used) != 3)
            break;
        value = rgb;
        at += size_t(used);
    }
    return values;
}

int64_t PixelAt(const Screenshot& shot, int32_t x, int32_t y)
{
    return PixelsAt(shot, {{x, y}})[0];
}

int64_t CountUnlike(const Screenshot& shot, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    uint32_t colour)
{
    if (!shot.ok)
        return -1;
    char colourText[16];
    std::snprintf(colourText, sizeof colourText, "%06X", colour & 0xFFFFFF);
    const std::string out = RunPython("'" + shot.xwdPath + "' --count-unlike " + std::to_string(left) + "," +
                                      std::to_string(top) + "," + std::to_string(right) + "," +
                                      std::to_string(bottom) + "," + colourText);
    long long count = -1;
    if (std::sscanf(out.c_str(), "%lld", &count) != 1)
        return -1;
    return count;
}

} // namespace x11test
