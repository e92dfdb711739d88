#include "os/gui/MessageLines.h"

#include "os/Utf8.h"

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
        // Spaces and separators are ASCII: a byte search never lands inside a character.
        size_t cut = fits;
        size_t resume = fits;
        if (const size_t space = line.find_last_of(' ', fits); space != std::string::npos && space > start) {
            cut = space;
            resume = space + 1;
        } else if (const size_t separator = line.find_last_of("/\\", fits - 1);
                   separator != std::string::npos && separator > start && separator + 1 < fits) {
            cut = resume = separator + 1;
        }
        out.push_back(line.substr(start, cut - start));
        start = resume;
        // A space that ended the line goes with it: no empty line after it.
        if (start >= line.size())
            return out;
    }
}

} // namespace os
