#pragma once
// The display objects the window framework keeps for its lifetime: the default GUI font and the
// shared memory device context. Each exists at most once, so a second creation is refused, as
// the framework's second start must be. GUI thread only.

#include "os/gui/Gui.h"

namespace os {

// The stock variable-pitch font for the face "ANSI Var", else a font made from the description.
// 0 when the default font exists already.
GdiHandle CreateDefaultGuiFont(const LogFont& font);
// Deletes a created font (never the stock one); nothing for another handle.
void DeleteDefaultGuiFont(GdiHandle font);

// 0 when the context exists already.
GdiHandle CreateMemoryDc();
void DeleteMemoryDc(GdiHandle dc);

} // namespace os
