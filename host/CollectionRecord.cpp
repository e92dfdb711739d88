#include "host/CollectionRecord.h"

#include <cstdlib>

namespace notara::host {

bool ParseCollectionNumber(const std::string& text, int32_t& value)
{
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || parsed < 1 || parsed > 1000000000)
        return false;
    value = int32_t(parsed);
    return true;
}

std::map<int32_t, std::string> ReadSourceRecordLines(std::istream& in)
{
    std::map<int32_t, std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        int32_t number = 0;
        if (tab != std::string::npos && ParseCollectionNumber(line.substr(0, tab), number))
            lines[number] = line.substr(tab + 1);
    }
    return lines;
}

} // namespace notara::host
