#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The system's text clipboard: 8-bit text (UTF-8, as all of the library's text) put, probed and
// read as bytes. Without a window system the clipboard is a process-wide byte buffer that keeps
// every byte as given (carriage returns and zero bytes included). GUI thread only.
namespace os {

// What a window system supplies in place of the process-wide buffer.
class ClipboardProvider
{
public:
    virtual ~ClipboardProvider() = default;
    virtual void Empty() = 0;
    virtual bool PutText(const char* bytes, size_t size) = 0;
    virtual bool HasText() = 0;
    // False when no text could be read; bytes are then left unchanged.
    virtual bool GetText(std::string& bytes) = 0;
    // The text selected last in any program (X11's primary selection), for a middle click;
    // false where the window system has none.
    virtual bool GetSelectedText(std::string&) { return false; }
};

class Clipboard
{
public:
    // Removes every text from the clipboard.
    static void Empty();
    // Stores the bytes (size of them, zero bytes included); false when nothing was stored.
    static bool PutText(const char* bytes, size_t size);
    static bool HasText();
    // The stored bytes as they were put; false (bytes unchanged) when there is no text.
    static bool GetText(std::string& bytes);
    // The window system's selected text (ClipboardProvider::GetSelectedText); false without one.
    static bool GetSelectedText(std::string& bytes);

    // A window system's clipboard; null returns to the process-wide buffer. Not owned.
    static void SetProvider(ClipboardProvider* provider);
    static ClipboardProvider* GetProvider();
    // How long a window system's clipboard waits for another program's text (500 ms at start).
    static void SetReadTimeout(int32_t milliseconds);
    static int32_t GetReadTimeout();

    // Tests: the process-wide buffer's content and presence, and a failure of the next puts.
    static void SeedForTest(const std::string& bytes);
    static void ClearForTest();
    static void FailPutsForTest(bool fail);
};

} // namespace os
