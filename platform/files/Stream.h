#pragma once

#include <cstdint>

class ContentPath;

// Result codes of the file layer, shared by the disk files, the compressed streams and the
// folder listing.
enum FileResult : int
{
    kFileOk = 0,
    kFileNotFileSystemPath = 1, // also: a listing that was already started
    kFileNoMoreEntries = 2,
    kFileFailure = 3,
    kFileSeekFailed = 4, // also: a folder that was not created
    kFileAlreadyOpen = 7,
    kFileNotSupported = 9,
    kFileIoFailure = 11
};

// A RIFF or IFF chunk to look for (id and type, set by the caller) and where it was found (size
// and position, set by the search). Ids and types are four-character codes whose first byte in
// the file is the most significant byte of the value ("RIFF" is 0x52494646). The size stays a
// signed 32-bit value, as stored; the position is a 64-bit file position.
struct ChunkInfo
{
    uint32_t id = 0;
    uint32_t type = 0;
    int32_t size = 0;
    int64_t position = 0;
};

// Four-character code from its text, first character most significant.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// The byte-stream interface of the file layer. Positions, sizes and offsets are 64-bit (monolith
// containers exceed 2 GiB); counts of one read or write are 32-bit. Nothing here throws: failures
// are result codes, short reads and writes.
class Stream
{
public:
    // Kinds: 0 the base, 1 disk-backed streams, 2 AKAI sample sources, 3 DLS sample files.
    explicit Stream(int32_t kind = 0) : m_kind(kind) {}
    virtual ~Stream() = default;

    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    virtual int Open(const ContentPath& path, bool forWrite, bool create, bool randomAccess,
                     uint32_t typeCode) = 0;
    virtual bool IsOpen() const = 0;
    // -1 when the position cannot be had.
    virtual int64_t Tell() = 0;
    // From the start, or from the current position when relative; 0 or 4.
    virtual int Seek(int64_t offset, bool relative) = 0;
    virtual int64_t GetSize() = 0;
    virtual int Close() = 0;
    virtual bool AtEnd() = 0;
    virtual uint32_t Read(void* buffer, uint32_t count, int flag) = 0;
    virtual uint32_t Write(const void* buffer, uint32_t count) = 0;

    int32_t GetKind() const { return m_kind; }

    // Searches from the current position for a chunk "id size type" whose id and type equal the
    // info's. The size is read little-endian, or big-endian with swapSize (AIFF). On a match the
    // info holds the position just after the type word and the size less those 4 bytes. Chunks
    // that do not match are skipped by their size, padded up to the alignment when it is above 0.
    // False at the end, on a short read or a negative size.
    bool FindChunk(ChunkInfo& info, bool swapSize, int32_t alignment);
    // Searches the body of a parent found before for a chunk "id size" (with hasType "id size
    // type", the size then counting 4 bytes less). A match is the id alone, or id and type with
    // hasType; the stream is left at the match's body. False when nothing in the parent's extent
    // matches, on a short read or a negative size.
    bool FindChunkWithin(ChunkInfo& info, const ChunkInfo& parent, bool swapSize, bool hasType,
                         int32_t alignment);

private:
    // Reads count words of a chunk header (id, size, type).
    bool ReadHeader(uint32_t words[3], int count, bool swapSize);

    int32_t m_kind;
};
