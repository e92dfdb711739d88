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

// Records where the body of the chunk just read starts (the stream's position) and its size.
// False for a negative size or an unknown position.
bool PlaceChunkBody(Stream& stream, ChunkInfo& info, int64_t size)
{
    if (size < 0)
        return false;
    const int64_t position = stream.Tell();
    if (position < 0)
        return false;
    info.position = position;
    info.size = int32_t(size);
    return true;
}

} // namespace

bool Stream::ReadHeader(uint32_t words[3], int count, bool swapSize)
{
    // One read for the whole header: each word is as good as three separate reads, and a short
    // read of any of them fails the search either way.
    uint8_t b[12];
    uint32_t bytes = uint32_t(count) * 4;
    if (Read(b, bytes, 0) != bytes)
        return false;
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = b + 4 * i;
        // Ids and types are taken first byte most significant; the size (word 1) as stored,
        // little-endian, unless swapSize says the file is big-endian.
        if (i == 1 && !swapSize)
            words[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        else
            words[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }
    return true;
}

bool Stream::FindChunk(ChunkInfo& info, bool swapSize, int32_t alignment)
{
    if (AtEnd())
        return false;
    for (;;) {
        uint32_t words[3];
        if (!ReadHeader(words, 3, swapSize))
            return false;
        const uint32_t id = words[0];
        const uint32_t type = words[2];
        // The type word belongs to the body.
        int64_t size = int64_t(int32_t(words[1])) - 4;
        if (!PlaceChunkBody(*this, info, size))
            return false;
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
        uint32_t words[3] = {0, 0, 0};
        if (!ReadHeader(words, hasType ? 3 : 2, swapSize))
            return false;
        const uint32_t id = words[0];
        const uint32_t type = words[2];
        int64_t size = int32_t(words[1]);
        if (hasType)
            size -= 4;
        if (!PlaceChunkBody(*this, info, size))
            return false;
        if (id == info.id && (!hasType || type == info.type))
            return true;
        Seek(PaddedSize(size, alignment), true);
        if (AtEnd())
            return false;
    }
}
