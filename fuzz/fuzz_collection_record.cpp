// The record of the files a collection's instruments were made from (".sources" in its folder),
// as notara-collection reads it: and what it writes of the lines it read reads back the same.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "host/CollectionRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const auto lines = notara::host::ReadSourceRecordLines(in);
    std::string written;
    for (const auto& [number, line] : lines) {
        if (number < 1 || number > 1000000000)
            std::abort();
        written += std::to_string(number) + "\t" + line + "\n";
    }
    std::istringstream again(written);
    if (notara::host::ReadSourceRecordLines(again) != lines)
        std::abort();
    return 0;
}
