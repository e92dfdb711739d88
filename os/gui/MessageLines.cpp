#include "os/gui/MessageLines.h"

#include "os/Utf8.h"

#include <algorithm>

namespace os {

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

} // namespace os
