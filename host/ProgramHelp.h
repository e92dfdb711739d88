#pragma once
// The programs' answer to -h and --help: the usage on stdout and exit 0 (wrong use keeps its
// usage on stderr and exit 2). A usage that cannot be written (a full disk, a closed pipe) is a
// failure: a message on stderr and exit 1.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace notara::host {

// True when -h or --help is one of the arguments (argv[0] is the program). The argument after
// one of valueOptions is that option's value, never a request for help ("--out -h" names the
// file -h); "--" ends the options.
inline bool AsksForHelp(int argc, const char* const* argv, std::initializer_list<const char*> valueOptions = {})
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return true;
        for (const char* option : valueOptions) {
            if (std::strcmp(argv[i], option) == 0) {
                ++i;
                break;
            }
        }
    }
    return false;
}

// When help is asked for: prints the usage on stdout and answers true (the caller exits 0).
// When the usage cannot be written, says so on stderr and ends the program with exit 1.
inline bool AnswerHelp(int argc, const char* const* argv, const char* usage,
                       std::initializer_list<const char*> valueOptions = {})
{
    if (!AsksForHelp(argc, argv, valueOptions))
        return false;
    errno = 0;
    const bool written = std::fputs(usage, stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written) {
        const int error = errno;
        const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "program";
        if (const char* slash = std::strrchr(program, '/'))
            program = slash + 1;
        std::fprintf(stderr, "%s: the usage cannot be written to stdout (%s)\n", program,
                     error != 0 ? std::strerror(error) : "write error");
        std::exit(1);
    }
    return true;
}

} // namespace notara::host
