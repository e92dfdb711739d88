#pragma once
// The X11 side of the window layer (os/gui/Gui.cpp keeps the windows' state and pixels; this
// mirrors them as X windows and turns X events into the layer's input). Every call is for the
// GUI thread and does nothing while no connection is open. The X headers stay in the .cpp files:
// their macros (None, Bool) break other code.

#include "os/Cursor.h"
#include "os/gui/Gui.h"

#include <cstdint>
#include <string>

namespace os::x11 {

// Opens the connection to $DISPLAY and installs the error handler and the message-box presenter;
// false when no display is reachable.
bool Open();
bool IsOpen();
// How many X errors of our connection the error handler logged (it never ends the process).
int32_t ErrorCount();
// The connection's Display*, null when closed.
void* NativeDisplay();

// The class (WM_CLASS) of every top-level window; its name part is the program's name.
constexpr const char* kWindowClass = "NotaraLib";

struct NativeWindowDesc
{
    bool child = false;
    // A child's parent window, or an owned window's owner (WM_TRANSIENT_FOR); 0: none.
    Hwnd parent = 0;
    Hwnd owner = 0;
    // A child: its rectangle in the parent's X window; a top-level window: its client area on
    // the screen.
    Rect rect;
    bool resizable = true;
    std::string title; // CP1252
};

// A new unmapped X window: its id, 0 when refused.
Hwnd CreateNative(const NativeWindowDesc& desc);
void DestroyNative(Hwnd window);
// What a top-level window tells the window manager: the close protocol, its owner, position and
// size hints, name and class, input and group hints, icon, process id and title (a window of our
// own making, such as a message box, gets the same as the layer's windows).
void DescribeTopLevel(Hwnd window, const NativeWindowDesc& desc);
// Marks a top-level window as a dialog (and a modal one) for the window manager.
void MarkDialog(Hwnd window, bool modal);
// Maps or unmaps; a mapped window becomes viewable at once (no window manager) or soon.
void ShowNative(Hwnd window, bool show);
// True when another viewable top-level window of our class (of any program) has its client area's
// top left corner at (x, y) on the screen.
bool OtherWindowAt(Hwnd self, int32_t x, int32_t y);
void IconifyNative(Hwnd window);
void RaiseNative(Hwnd window);
void MoveNative(Hwnd window, const Rect& rect);
void SetNativeTitle(Hwnd window, const std::string& title);
// Puts width x height pixels (BGRA rows of stride pixels, from (sourceX, sourceY)) at (x, y).
void PutPixels(Hwnd window, const uint32_t* pixels, int32_t stride, int32_t sourceX, int32_t sourceY, int32_t x,
               int32_t y, int32_t width, int32_t height);
// Gives the window the keyboard focus once it is viewable.
void FocusNative(Hwnd window);
bool GrabPointer(Hwnd window);
void UngrabPointer();
// Shows the cursor in the window under the pointer and in the capture window.
void ApplyCursor(CursorHandle cursor);
// The X cursor made for the handle (0: none could be made).
uint32_t NativeCursor(CursorHandle cursor);
// The screen and the work area (_NET_WORKAREA, else the screen).
Rect ScreenRect();
Rect WorkArea();
// Sends pending requests.
void Flush();
// Waits until the server has handled every request sent so far.
void Sync();
// Waits up to timeoutMs for an X event or for the wake descriptor; true when something came.
bool WaitForEvents(int32_t timeoutMs, int wakeFd);
// Turns queued X events into window messages. It stops after a key or button event, so that
// the key states seen while that message is dispatched are those of its time; true then (more
// events may wait).
bool ProcessEvents();
// The character XLookupString gave for the last key press (-1: none).
int32_t LastCharacter();

} // namespace os::x11
