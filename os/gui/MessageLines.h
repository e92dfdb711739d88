#pragma once
// A message box's text as lines that fit its width: split at line feeds, then wrapped by the
// characters of the UTF-8 text, whatever encoding the font that draws them uses.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace os {

// The width of one character (a code point) in the font that draws it.
using CharacterWidth = std::function<int32_t(uint32_t code)>;

// The text's lines as given: split at line feeds, carriage returns dropped.
std::vector<std::string> MessageLines(const char* text);

// A line split into lines no wider than `width`: after the last space that fits (the space goes),
// else after the last path separator that fits, else after the last character that fits. A cut
// falls between characters, never inside one; at least one character goes on each line, however
// narrow the width.
std::vector<std::string> WrapMessageLine(const std::string& line, int32_t width, const CharacterWidth& widthOf);

// At most `count` lines (at least one): when lines go, the last one kept is cut to the whole
// characters that leave room within `width` for `ellipsis`, which then ends it.
std::vector<std::string> LimitMessageLines(std::vector<std::string> lines, size_t count, int32_t width,
                                           const CharacterWidth& widthOf, const std::string& ellipsis);

// The text's lines wrapped to `width` and cut to at most `count` lines (at least one) so that the
// lines around a long one stay whole (the reason under a long path): the line of the most wrapped
// lines loses the middle ones, the last line kept before the cut ending in `ellipsis` (a line cut
// to one keeps its start and its end around it), until the text fits. Where every line is down to
// one and they are still too many, the lines past the count go as LimitMessageLines cuts them.
std::vector<std::string> FitMessageLines(const std::vector<std::string>& lines, size_t count, int32_t width,
                                         const CharacterWidth& widthOf, const std::string& ellipsis);

} // namespace os
