#include "os/SymbolicLink.h"

#include <sys/stat.h>

#include <string>

#include "os/HostPath.h"

namespace os {

bool IsSymbolicLink(const char* windowsText)
{
    std::string host = ToHostPath(windowsText);
    // "link/" would name the link's target: the trailing separator goes.
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    if (host.empty())
        return false;
    struct stat status;
    if (::lstat(host.c_str(), &status) != 0)
        return false;
    return S_ISLNK(status.st_mode);
}

} // namespace os
