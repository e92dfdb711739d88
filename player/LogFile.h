#pragma once

#include <cstdio>

// The library's log file, NotaraLibLog.txt. It is created (or emptied) at every start and the
// library's entry and exit lines are formatted and handed to Write, which drops them: the file
// stays empty. Diagnostics go to the debug output (DebugPrintf) instead.
class LogFile
{
public:
    // Creates or empties the file at the stored (Windows-form) path; a file that cannot be
    // created leaves the handle empty. A handle of an earlier start is closed first.
    static void Open(const char* path);
    // Discards the line.
    static void Write(const char* line);
    static bool IsOpen() { return handle != nullptr; }

private:
    static std::FILE* handle;
};
