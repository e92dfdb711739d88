#pragma once
// A window system's clipboard for tests, in memory, with a selected text of its own (what a
// middle click pastes): either may be absent.

#include <optional>
#include <string>

#include "os/Clipboard.h"

namespace notara::test {

class SelectionClipboard : public os::ClipboardProvider
{
public:
    void Empty() override { clipboard.reset(); }
    bool PutText(const char* bytes, size_t size) override
    {
        clipboard = std::string(bytes, size);
        return true;
    }
    bool HasText() override { return clipboard.has_value(); }
    bool GetText(std::string& bytes) override
    {
        if (clipboard)
            bytes = *clipboard;
        return clipboard.has_value();
    }
    bool GetSelectedText(std::string& bytes) override
    {
        if (selected)
            bytes = *selected;
        return selected.has_value();
    }
    std::optional<std::string> clipboard;
    std::optional<std::string> selected;
};

} // namespace notara::test
