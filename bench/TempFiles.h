// Temporary files of a benchmark program: made in the temporary folder (TMPDIR, else /tmp) under
// names no one can take first, and removed when the program exits.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace benchtemp {

// A mkstemp/mkdtemp pattern in the temporary folder: "<folder>/<stem>XXXXXX".
inline std::string Pattern(const char* stem)
{
    std::error_code ignored;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ignored);
    if (folder.empty())
        folder = "/tmp";
    return (folder / (std::string(stem) + "XXXXXX")).string();
}

// Removes the file at exit. The names are kept in plain arrays, which outlive every exit handler
// (a static string is destroyed before a handler registered while it was being built runs).
inline void RemoveAtExit(const std::string& path)
{
    static std::array<std::array<char, 4096>, 8> names{};
    static size_t count = 0;
    if (count == names.size() || path.size() >= names[0].size())
        return;
    std::memcpy(names[count].data(), path.c_str(), path.size() + 1);
    if (count++ == 0)
        std::atexit([] {
            for (const auto& name : names)
                if (name[0] != '\0')
                    unlink(name.data());
        });
}

} // namespace benchtemp
