#pragma once

// Output of a shell command, standard error included, for the outside checkers.

#include <cstdio>
#include <memory>
#include <string>

namespace notara::test {

inline std::string CommandOutput(const std::string& command)
{
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        output.append(buffer, n);
    return output;
}

}  // namespace notara::test
