#pragma once
// The X11 CLIPBOARD selection as the system clipboard (os/Clipboard.h): a put owns the selection
// and answers TARGETS, UTF8_STRING and STRING; a get from another owner converts the selection
// to UTF8_STRING with a bounded wait. Texts are Windows-1252 on our side. GUI thread only.

namespace os::x11 {

// Makes the selection the clipboard of the process (called when the connection opens).
void InstallClipboard();
// Routes SelectionRequest, SelectionClear and SelectionNotify events (an XEvent*) to it.
void HandleSelectionEvent(void* event);

} // namespace os::x11
