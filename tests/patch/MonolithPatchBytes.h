#pragma once

// A container whose root holds patch members (name, the patch file's bytes) in order.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "samples/MonolithDirectory.h"
#include "samples/MonolithKeys.h"

namespace notara::test {

inline std::string MonolithOfPatches(const std::vector<std::pair<std::string, std::string>>& members)
{
    auto put32 = [](std::string& bytes, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
    };
    const size_t entries = members.size();
    std::string bytes(size_t(kMonolithDirectoryHeaderSize) + entries * size_t(kMonolithEntrySize), '\0');
    put32(bytes, 0, kMonolithDirectoryMagic);
    put32(bytes, 14, uint32_t(entries));
    for (size_t i = 0; i < entries; ++i) {
        const size_t entry = size_t(kMonolithDirectoryHeaderSize) + i * size_t(kMonolithEntrySize);
        bytes.replace(entry, members[i].first.size(), members[i].first);
        put32(bytes, entry + kMonolithNameSize, uint32_t(bytes.size()) ^ kMonolithPositionXor);
        bytes[entry + kMonolithNameSize + 4] = char(kMonolithFileEntry);
        std::string header(size_t(kMonolithPatchHeaderSize), '\0');
        put32(header, 0, kMonolithPatchMagic);
        put32(header, 19, uint32_t(members[i].second.size()));
        bytes += header + members[i].second;
    }
    return bytes;
}

} // namespace notara::test
