#pragma once

// Reads a foreign file's bytes through a reader of in-memory images, as the importers read a
// whole file: the bytes are copied into an image on the private heap first.

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/memory/MemoryBlock.h"
#include "tests/common/PrivateHeapScope.h"

namespace notara::test {

// The reader's answer for an image holding `bytes` (none when empty); −1 when the image cannot
// be allocated.
template <typename File, typename Reader>
int32_t ReadImageBytes(const std::string& bytes, File& file, Reader read)
{
    PrivateHeapScope heap;
    MemoryBlock image(true);
    if (!bytes.empty()) {
        if (image.Alloc(bytes.size(), false) != kMemoryOk)
            return -1;
        std::memcpy(image.GetData(), bytes.data(), bytes.size());
    }
    return read(image, file);
}

} // namespace notara::test
