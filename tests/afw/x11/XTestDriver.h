#pragma once
// Real input for the X11 tests: a connection of its own that types and clicks through XTEST and
// sends window-manager messages, as a person and a window manager would. No X headers here.

#include <cstdint>
#include <string>
#include <vector>

namespace x11test {

// Opens the driver's connection to $DISPLAY; false when none is reachable.
bool Open();
// Presses or releases the key of a keysym name ("a", "KP_8", "Up", "Num_Lock", …); false when the
// keyboard has no such key.
bool Key(const char* keysymName, bool down);
// Presses and releases it.
bool Tap(const char* keysymName);
// Taps the key of a keysym the keyboard may lack ("eacute", "EuroSign", "U263A"): a keycode
// without symbols is mapped to it first, as xdotool does, each keysym to a keycode of its own;
// UnmapSpareKeys takes them away again once the taps were read (the mapping must hold until then).
bool TapMapped(const char* keysymName);
void UnmapSpareKeys();
// Moves the pointer to the screen point.
void MoveTo(int32_t x, int32_t y);
// Presses and releases the button (1 left … 5 wheel down) at the screen point.
void Click(int32_t x, int32_t y, int32_t button);
// Sends WM_DELETE_WINDOW to the window, as a window manager's close box does.
void SendDeleteWindow(uint32_t window);
// The window's rectangle on the screen (left, top, right, bottom); false when it is not there.
bool WindowRect(uint32_t window, int32_t rect[4]);
// The window's name as the window manager reads it (WM_NAME); empty when it has none.
std::string WindowName(uint32_t window);
// Whether NumLock is on (the keyboard's lock state).
bool NumLockOn();
// Waits until the server has handled everything sent so far.
void Sync();

// A screenshot of the root window (xwd): the pixels asked for as 0xRRGGBB, through
// tests/common/xwd_pixels.py, which also keeps a PNG copy at pngPath. Empty on failure.
struct Screenshot
{
    bool ok = false;
    std::string xwdPath;
};
Screenshot TakeScreenshot(const std::string& name);
// The RGB value of the screen pixel, -1 on failure.
int64_t PixelAt(const Screenshot& shot, int32_t x, int32_t y);
struct ScreenPoint
{
    int32_t x;
    int32_t y;
};
// The RGB values of the points in one reading of the file (-1 each on failure).
std::vector<int64_t> PixelsAt(const Screenshot& shot, const std::vector<ScreenPoint>& points);
// How many pixels of the rectangle differ from the colour, -1 on failure.
int64_t CountUnlike(const Screenshot& shot, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    uint32_t colour);

} // namespace x11test
