#pragma once
// The programs' answer to -h and --help: the usage on stdout and exit 0 (wrong use keeps its
// usage on stderr and exit 2).

#include <cstdio>
#include <cstring>

namespace notara::host {

// True when -h or --help is one of the arguments (argv[0] is the program).
inline bool AsksForHelp(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return true;
    return false;
}

// When help is asked for: prints the usage on stdout and answers true (the caller exits 0).
inline bool AnswerHelp(int argc, const char* const* argv, const char* usage)
{
    if (!AsksForHelp(argc, argv))
        return false;
    std::fputs(usage, stdout);
    return true;
}

} // namespace notara::host
