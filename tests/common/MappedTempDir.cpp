#include "tests/common/MappedTempDir.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "os/HostPath.h"

namespace notara::test {

namespace {

void ResetMap()
{
    unsetenv("NOTARA_DRIVE_MAP");
    os::ResetDriveMap();
}

} // namespace

MappedTempDir::MappedTempDir(char letter) : letter_(letter)
{
    ResetMap();
    os::SetDriveRoot(letter_, Path().c_str());
}

MappedTempDir::~MappedTempDir() { ResetMap(); }

std::string MappedTempDir::Text(const std::string& relative) const
{
    std::string text;
    text += letter_;
    text += ":\\";
    for (char c : relative)
        text += c == '/' ? '\\' : c;
    return text;
}

ContentPath MappedTempDir::ContentPathOf(const std::string& relative) const
{
    return ContentPathFromText(Text(relative));
}

ContentPath ContentPathFromText(const std::string& windowsText)
{
    ContentPath path;
    path.ParseNative(HeapString(windowsText.c_str()), kWindowsSyntax);
    return path;
}

std::string RunShell(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr)
            *status = -1;
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    int result = pclose(pipe);
    if (status != nullptr)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

bool HaveTool(const std::string& name)
{
    int status = 0;
    RunShell("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

std::string Python3()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

} // namespace notara::test
