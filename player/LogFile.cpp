#include "player/LogFile.h"

#include <ctime>
#include <string>

#include "os/HostPath.h"

constinit std::FILE* LogFile::handle = nullptr;

void LogFile::Open(const char* path)
{
    if (handle != nullptr) {
        std::fclose(handle);
        handle = nullptr;
    }
    const std::string hostPath = os::ToHostPath(path);
    if (!hostPath.empty())
        handle = std::fopen(hostPath.c_str(), "w");

    Write("");
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[64] = "";
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y\n", &local);
    std::string line = ">>> LOG OPEN, ";
    line += stamp;
    Write(line.c_str());
}

void LogFile::Write(const char*)
{
}
