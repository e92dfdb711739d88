#pragma once
// The host tests' way to run the tools: a shell command and its output.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace notara::host {

inline std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// The command's exit code, its output (stdout and stderr) in `output`.
inline int Shell(const std::string& command, std::string& output)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace notara::host
