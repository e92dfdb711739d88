#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Text copy and paste for the widgets over the system clipboard (os/Clipboard.h): 8-bit text with
// a terminating zero byte, line ends stored as the caller gives them and read back without
// carriage returns.
namespace VT::WDG {

constexpr uint32_t kClipboardText = 1;

// Empties the clipboard, then stores size bytes for the format; only the text format is held.
// True only when the bytes were stored; a failed put leaves the clipboard empty.
bool PutClipboardData(uint32_t format, const void* bytes, size_t size);
// The text and its terminating zero byte.
bool PutClipboardText(const std::string& text);
bool ClipboardHasText();
// False (text unchanged) when the clipboard holds no text or an empty block.
bool GetClipboardText(std::string& text);
// The window system's selected text (the primary selection that a middle click pastes).
bool GetSelectedText(std::string& text);
// Text as a one-line field takes it: without line ends, tabs or other control characters.
std::string OneLine(const std::string& text);
// At most length bytes, ending early at a zero byte, without carriage returns.
void AssignWithoutCarriageReturns(std::string& text, const char* bytes, size_t length);

} // namespace VT::WDG
