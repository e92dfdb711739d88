#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

// Caret and selection bookkeeping shared by the single-line value field and the text field.
namespace VT::WDG {

// Keeps the caret, the first visible character, the selection anchor and the selection end
// inside a text of the given length (-1, "none", stays -1).
inline void LimitTextPositions(int32_t length, int32_t& caret, int32_t& firstVisible, int32_t& anchor, int32_t& selectionEnd)
{
    caret = std::min(caret, length);
    firstVisible = std::clamp(firstVisible, 0, length);
    anchor = std::min(anchor, length);
    selectionEnd = std::min(selectionEnd, length);
}

// The selected bytes between anchor and end (either order), both inside the text.
inline std::string SelectedText(const std::string& text, int32_t anchor, int32_t end)
{
    const int32_t from = std::min(anchor, end);
    const int32_t to = std::max(anchor, end);
    return text.substr(size_t(from), size_t(to - from));
}

} // namespace VT::WDG
