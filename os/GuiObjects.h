#pragma once
// Headless stand-ins for the display objects the window framework keeps for its lifetime: the
// default GUI font, the shared memory device context and the registered window classes. Each is
// a token that records being created; the font and the device context exist at most once, so a
// second creation is refused, as the framework's second start must be. GUI thread only.

namespace os {

using GuiObjectHandle = const void*;

// Null when the font exists already.
GuiObjectHandle CreateDefaultGuiFont();
// Nothing for null or a handle that is not the font.
void DeleteDefaultGuiFont(GuiObjectHandle font);

// Null when the context exists already.
GuiObjectHandle CreateMemoryDc();
void DeleteMemoryDc(GuiObjectHandle dc);

// False when the name is empty or registered already.
bool RegisterWindowClass(const char* name);
// False when the name is not registered.
bool UnregisterWindowClass(const char* name);
bool IsWindowClassRegistered(const char* name);

} // namespace os
