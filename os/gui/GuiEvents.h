#pragma once
// What the X11 backend tells the window layer (defined in os/gui/Gui.cpp, but the message box
// presenter's start in os/gui/X11MessageBox.cpp). GUI thread only.

#include "os/gui/Gui.h"

#include <cstdint>

namespace os::x11 {

// An X window of ours was exposed: the rectangle (in the X window) joins the update region.
void ExposeWindow(Hwnd window, const Rect& rect);
// A top-level window's client area now lies there on the screen.
void ConfigureWindow(Hwnd window, const Rect& client);
bool IsTopLevelWindow(Hwnd window);
// Where the X window's origin lies in the window's client coordinates.
Point NativeOriginInClient(Hwnd window);
// The X focus reached the window.
void FocusWindow(Hwnd window);
// A button went down on the window: it takes the focus (no window manager gives it).
void FocusOnClick(Hwnd window);
// The pointer is over the window: it is asked for its cursor.
void PointerOver(Hwnd window);
// A key event for the focus window; character: what the keyboard typed (-1: nothing), given to
// TranslateMessage.
void QueueKey(int32_t virtualKey, int32_t scan, bool extended, bool down, bool previous, uint32_t modifiers,
              int32_t character);

// Installs the X11 message-box presenter.
void InstallMessageBoxPresenter();

} // namespace os::x11
