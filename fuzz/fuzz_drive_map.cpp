// The drive map's variable, NOTARA_DRIVE_MAP, as the system reads it: what is wrong with it for
// messages, the map it gives, and paths translated through that map both ways. The input is the
// variable's text, then after a zero byte a stored (Windows) text, then after another a host path.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "os/HostPath.h"

namespace {

// The input's part `index` of those separated by zero bytes (empty when there are fewer).
std::string Part(const uint8_t* data, size_t size, int index)
{
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        while (start < size && data[start] != 0)
            ++start;
        if (start == size)
            return "";
        ++start;
    }
    size_t end = start;
    while (end < size && data[end] != 0)
        ++end;
    return std::string(reinterpret_cast<const char*>(data) + start, end - start);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string map = Part(data, size, 0);
    const std::string stored = Part(data, size, 1);
    const std::string host = Part(data, size, 2);
    setenv("NOTARA_DRIVE_MAP", map.c_str(), 1);
    os::ResetDriveMap();
    const std::string problem = os::DriveMapProblem();
    // A problem names the variable and its whole text.
    if (!problem.empty() && problem.rfind("NOTARA_DRIVE_MAP=\"" + map + "\" holds \"", 0) != 0)
        std::abort();
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        os::GetDriveRoot(letter);
    os::ToHostPathExact(stored.c_str());
    os::ToShownPath(stored.c_str());
    os::ToWindowsPath(host.c_str());
    return 0;
}
