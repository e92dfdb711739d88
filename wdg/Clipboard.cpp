#include "wdg/Clipboard.h"

#include "os/Clipboard.h"

namespace VT::WDG {

bool PutClipboardData(uint32_t format, const void* bytes, size_t size)
{
    if (format != kClipboardText)
        return false;
    os::Clipboard::Empty();
    if (os::Clipboard::PutText(static_cast<const char*>(bytes), size))
        return true;
    os::Clipboard::Empty();
    return false;
}

bool PutClipboardText(const std::string& text)
{
    return PutClipboardData(kClipboardText, text.c_str(), text.size() + 1);
}

bool ClipboardHasText()
{
    return os::Clipboard::HasText();
}

bool GetClipboardText(std::string& text)
{
    std::string bytes;
    if (!os::Clipboard::GetText(bytes) || bytes.empty())
        return false;
    AssignWithoutCarriageReturns(text, bytes.data(), bytes.size());
    return true;
}

bool GetSelectedText(std::string& text)
{
    std::string bytes;
    if (!os::Clipboard::GetSelectedText(bytes) || bytes.empty())
        return false;
    AssignWithoutCarriageReturns(text, bytes.data(), bytes.size());
    return true;
}

std::string OneLine(const std::string& text)
{
    std::string line;
    for (char c : text)
        if (uint8_t(c) >= 0x20 && c != 0x7F)
            line += c;
    return line;
}

void AssignWithoutCarriageReturns(std::string& text, const char* bytes, size_t length)
{
    std::string result;
    for (size_t i = 0; i < length && bytes[i] != 0; ++i)
        if (bytes[i] != '\r')
            result.push_back(bytes[i]);
    text = std::move(result);
}

} // namespace VT::WDG
