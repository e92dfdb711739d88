// What is wrong with the drive map's variable, for messages. Apart from HostPath.cpp, so that the
// host programs that drive the library through its exports alone can say it too.
#include <cstdlib>
#include <string>

#include "os/HostPath.h"

namespace os {

std::string DriveMapProblem()
{
    const char* text = std::getenv("NOTARA_DRIVE_MAP");
    if (text == nullptr)
        return "";
    const std::string entries = text;
    for (size_t start = 0; start <= entries.size();) {
        size_t end = entries.find(';', start);
        if (end == std::string::npos)
            end = entries.size();
        const std::string entry = entries.substr(start, end - start);
        const char letter = entry.empty() ? 0 : entry[0];
        const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
        if (!entry.empty() && (entry.size() < 2 || entry[1] != '=' || !isLetter))
            return "NOTARA_DRIVE_MAP=\"" + entries + "\" holds \"" + entry +
                   "\", which is no drive (a letter, '=' and a folder, as in C=/;D=/media/cdrom): it is passed over";
        start = end + 1;
    }
    return "";
}

} // namespace os
