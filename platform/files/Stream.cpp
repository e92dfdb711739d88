#include "platform/files/Stream.h"

namespace {

// Skip distance of a chunk body: its size raised to the next multiple of the alignment. Done in
// 64 bits so that hostile sizes near 2^31 cannot wrap.
int64_t PaddedSize(int64_t size, int32_t alignment)
{
    if (alignment > 0)
        size = (size + alignment - 1) / alignment * alignment;
    return size;
}

} // namespace

bool Stream::ReadWord(uint32_t& value, bool littleEndian)
{
    uint8_t b[4];
    if (Read(b, 4, 0) != 4)
        return false;
    if (littleEndian)
        value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    else
        value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    return true;
}

bool Stream::FindChunk(ChunkInfo& info, bool swapSize, int32_t alignment)
{
    if (AtEnd())
        return false;
    for (;;) {
        uint32_t id = 0;
        uint32_t rawSize = 0;
        uint32_t type = 0;
        if (!ReadWord(id, false) || !ReadWord(rawSize, !swapSize) || !ReadWord(type, false))
            return false;
        // The type word belongs to the body.
        int64_t size = int64_t(int32_t(rawSize)) - 4;
        if (size < 0)
            return false;
        int64_t position = Tell();
        if (position < 0)
            return false;
        info.position = position;
        info.size = int32_t(size);
        if (id == info.id && type == info.type)
            return true;
        Seek(PaddedSize(size, alignment), true);
        if (AtEnd())
            return false;
    }
}

bool Stream::FindChunkWithin(ChunkInfo& info, const ChunkInfo& parent, bool swapSize, bool hasType,
                             int32_t alignment)
{
    Seek(parent.position, false);
    if (AtEnd())
        return false;
    const int64_t end = parent.position + int64_t(parent.size);
    for (;;) {
        int64_t here = Tell();
        if (here < 0 || here >= end)
            return false;
        uint32_t id = 0;
        uint32_t rawSize = 0;
        uint32_t type = 0;
        if (!ReadWord(id, false) || !ReadWord(rawSize, !swapSize))
            return false;
        int64_t size = int32_t(rawSize);
        if (hasType) {
            if (!ReadWord(type, false))
                return false;
            size -= 4;
        }
        if (size < 0)
            return false;
        int64_t position = Tell();
        if (position < 0)
            return false;
        info.position = position;
        info.size = int32_t(size);
        if (id == info.id && (!hasType || type == info.type))
            return true;
        Seek(PaddedSize(size, alignment), true);
        if (AtEnd())
            return false;
    }
}
