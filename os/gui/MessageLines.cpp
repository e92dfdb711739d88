#include "os/gui/MessageLines.h"

#include "os/Utf8.h"

#include <algorithm>

namespace os {
namespace {

int32_t WidthOfText(const std::string& text, const CharacterWidth& widthOf)
{
    int32_t width = 0;
    for (size_t at = 0; at < text.size();) {
        uint32_t code = 0;
        at += DecodeCharacter(text.data() + at, text.size() - at, code);
        width += widthOf(code);
    }
    return width;
}

// One line of the start and the end of `line` around the ellipsis, within `width`: the start takes
// up to half the room, the end the rest; whole characters only.
std::string CutToOneLine(const std::string& line, int32_t width, const CharacterWidth& widthOf,
                         const std::string& ellipsis)
{
    const int32_t room = width - WidthOfText(ellipsis, widthOf);
    size_t head = 0;
    int64_t used = 0;
    while (head < line.size()) {
        uint32_t code = 0;
        const size_t length = DecodeCharacter(line.data() + head, line.size() - head, code);
        if (used + widthOf(code) > room / 2)
            break;
        used += widthOf(code);
        head += length;
    }
    // The end: back from the last byte to each character's first byte (never one of 10xxxxxx).
    size_t tail = line.size();
    while (tail > head) {
        size_t start = tail - 1;
        while (start > head && (uint8_t(line[start]) & 0xC0) == 0x80)
            --start;
        uint32_t code = 0;
        DecodeCharacter(line.data() + start, tail - start, code);
        if (used + widthOf(code) > room)
            break;
        used += widthOf(code);
        tail = start;
    }
    return line.substr(0, head) + ellipsis + line.substr(tail);
}

} // namespace

std::vector<std::string> MessageLines(const char* text)
{
    std::vector<std::string> lines(1);
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n')
            lines.emplace_back();
        else if (*p != '\r')
            lines.back() += *p;
    }
    return lines;
}

std::vector<std::string> WrapMessageLine(const std::string& line, int32_t width, const CharacterWidth& widthOf)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        // The bytes of the whole characters from `start` that fit, at least one.
        size_t fits = start;
        int64_t used = 0;
        while (fits < line.size()) {
            uint32_t code = 0;
            const size_t length = DecodeCharacter(line.data() + fits, line.size() - fits, code);
            used += widthOf(code);
            if (fits > start && used > width)
                break;
            fits += length;
        }
        if (fits >= line.size()) {
            out.push_back(line.substr(start));
            return out;
        }
        // Spaces and separators are ASCII: a byte search never lands inside a character. Each
        // search looks back no further than this line's start, so a line of n bytes is wrapped in
        // time linear in n.
        size_t cut = fits;
        size_t resume = fits;
        size_t space = fits;
        while (space > start && line[space] != ' ')
            --space;
        if (space > start) {
            cut = space;
            resume = space + 1;
        } else {
            size_t separator = fits - 1;
            while (separator > start && line[separator] != '/' && line[separator] != '\\')
                --separator;
            if (separator > start && separator + 1 < fits)
                cut = resume = separator + 1;
        }
        out.push_back(line.substr(start, cut - start));
        start = resume;
        // A space that ended the line goes with it: no empty line after it.
        if (start >= line.size())
            return out;
    }
}

std::vector<std::string> LimitMessageLines(std::vector<std::string> lines, size_t count, int32_t width,
                                           const CharacterWidth& widthOf, const std::string& ellipsis)
{
    if (lines.size() <= count)
        return lines;
    lines.resize(std::max<size_t>(count, 1));
    int32_t room = width;
    for (size_t at = 0; at < ellipsis.size();) {
        uint32_t code = 0;
        at += DecodeCharacter(ellipsis.data() + at, ellipsis.size() - at, code);
        room -= widthOf(code);
    }
    // The whole characters of the last line that leave room for the ellipsis after them.
    std::string& last = lines.back();
    size_t kept = 0;
    for (int64_t used = 0; kept < last.size();) {
        uint32_t code = 0;
        const size_t length = DecodeCharacter(last.data() + kept, last.size() - kept, code);
        used += widthOf(code);
        if (used > room)
            break;
        kept += length;
    }
    last.resize(kept);
    last += ellipsis;
    return lines;
}

std::vector<std::string> FitMessageLines(const std::vector<std::string>& lines, size_t count, int32_t width,
                                         const CharacterWidth& widthOf, const std::string& ellipsis)
{
    count = std::max<size_t>(count, 1);
    std::vector<std::vector<std::string>> wrapped;
    size_t total = 0;
    for (const std::string& line : lines) {
        wrapped.push_back(WrapMessageLine(line, width, widthOf));
        total += wrapped.back().size();
    }
    while (total > count) {
        size_t longest = 0;
        for (size_t i = 1; i < wrapped.size(); ++i)
            if (wrapped[i].size() > wrapped[longest].size())
                longest = i;
        std::vector<std::string>& parts = wrapped[longest];
        if (parts.size() <= 1)
            break;
        const size_t keep = std::max<size_t>(1, parts.size() - std::min(parts.size() - 1, total - count));
        total -= parts.size() - keep;
        if (keep == 1) {
            parts = {CutToOneLine(lines[longest], width, widthOf, ellipsis)};
            continue;
        }
        // The first half of the lines kept, the last of them ending in the ellipsis, then the
        // other half from the end.
        const size_t head = keep / 2;
        std::vector<std::string> cut =
            LimitMessageLines({parts.begin(), parts.begin() + ptrdiff_t(head) + 1}, head, width, widthOf, ellipsis);
        cut.insert(cut.end(), parts.end() - ptrdiff_t(keep - head), parts.end());
        parts = std::move(cut);
    }
    std::vector<std::string> out;
    for (std::vector<std::string>& parts : wrapped)
        for (std::string& part : parts)
            out.push_back(std::move(part));
    return LimitMessageLines(std::move(out), count, width, widthOf, ellipsis);
}

} // namespace os
