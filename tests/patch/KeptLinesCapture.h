#pragma once

#include <string>
#include <vector>

#include "os/DebugOutput.h"

namespace notara::test {

// Runs `load` and answers the "module settings kept but not played" lines it wrote to the debug
// output.
template <class Load>
std::vector<std::string> CaptureKeptLines(Load&& load)
{
    static std::vector<std::string>* sink = nullptr;
    std::vector<std::string> lines;
    sink = &lines;
    os::SetDebugOutputSink(
        [](const char* text, void*) {
            if (std::string(text).rfind("module settings kept but not played", 0) == 0)
                sink->emplace_back(text);
        },
        nullptr);
    load();
    os::SetDebugOutputSink(nullptr, nullptr);
    sink = nullptr;
    return lines;
}

} // namespace notara::test
