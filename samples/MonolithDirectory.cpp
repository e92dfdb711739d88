#include "samples/MonolithDirectory.h"

#include <cstring>
#include <vector>

#include "platform/files/Stream.h"
#include "platform/text/ContentPath.h"
#include "samples/MonolithKeys.h"

namespace {

uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// A stored name (at most 129 bytes, ending at its first NUL) against a path element's name.
// Only ASCII letters fold; other bytes compare exactly.
bool NameEquals(const uint8_t* stored, const HeapString& wanted)
{
    const char* text = wanted.GetText() != nullptr ? wanted.GetText() : "";
    const std::size_t storedLength = strnlen(reinterpret_cast<const char*>(stored), kMonolithNameSize);
    const std::size_t wantedLength = std::strlen(text);
    if (storedLength != wantedLength)
        return false;
    for (std::size_t i = 0; i < storedLength; ++i) {
        if (AsciiLower(char(stored[i])) != AsciiLower(text[i]))
            return false;
    }
    return true;
}

struct Entry
{
    const uint8_t* name;
    uint32_t position;
    uint16_t type;
};

Entry EntryAt(const std::vector<uint8_t>& entries, uint32_t i)
{
    const uint8_t* p = entries.data() + std::size_t(i) * kMonolithEntrySize;
    return {p, Le32(p + kMonolithNameSize), Le16(p + kMonolithNameSize + 4)};
}

// Reads a block's count entries in one read; false on a short read.
bool ReadEntries(Stream& stream, uint32_t count, std::vector<uint8_t>& entries)
{
    const uint64_t bytes = uint64_t(count) * kMonolithEntrySize;
    entries.resize(std::size_t(bytes));
    return stream.Read(entries.data(), uint32_t(bytes), 0) == bytes;
}

} // namespace

uint32_t TMonolithDirectory::ReadBlockHeader(Stream& stream, int64_t position)
{
    if (++m_blockReads > kMonolithMaxBlockReads)
        return 0;
    uint8_t header[kMonolithDirectoryHeaderSize];
    if (position < 0 || stream.Read(header, sizeof header, 0) != sizeof header)
        return 0;
    const uint32_t count = Le32(header + 14);
    if (Le32(header) != kMonolithDirectoryMagic || Le16(header + 4) > kMonolithMaxVersion || count == 0)
        return 0;
    // The entries must lie inside the file (and inside one read) before anything is allocated.
    const uint64_t bytes = uint64_t(count) * kMonolithEntrySize;
    const int64_t size = stream.GetSize();
    if (bytes > 0x7FFFFFFFu ||
        uint64_t(position) + uint64_t(kMonolithDirectoryHeaderSize) + bytes > uint64_t(size < 0 ? 0 : size))
        return 0;
    return count;
}

bool TMonolithDirectory::LocateMonolithEntry(Stream& stream, const ContentPath& path, int64_t* position)
{
    m_blockReads = 0;
    return Locate(stream, path, 0, position);
}

bool TMonolithDirectory::Locate(Stream& stream, const ContentPath& path, int32_t first, int64_t* position)
{
    const int64_t here = stream.Tell();
    const uint32_t count = ReadBlockHeader(stream, here);
    if (count == 0)
        return false;
    const int32_t n = path.GetCount() - first;
    if (n <= 0) {
        *position = here;
        return true;
    }
    std::vector<uint8_t> entries;
    if (!ReadEntries(stream, count, entries))
        return false;
    const HeapString name = path.GetElementName(first);
    for (uint32_t i = 0; i < count; ++i) {
        const Entry entry = EntryAt(entries, i);
        if (!NameEquals(entry.name, name))
            continue;
        if (n == 1) {
            *position = entry.type == kMonolithFileEntry ? int64_t(entry.position ^ kMonolithPositionXor)
                                                         : int64_t(entry.position);
            return true;
        }
        if (entry.type != kMonolithFolderEntry)
            continue;
        if (m_blockReads >= kMonolithMaxBlockReads)
            return false;
        if (stream.Seek(int64_t(entry.position), false) == kFileOk &&
            Locate(stream, path, first + 1, position))
            return true;
    }
    return false;
}

bool TMonolithDirectory::LocateFromRoot(Stream& stream, const ContentPath& path, int64_t* position)
{
    return stream.Seek(0, false) == kFileOk && LocateMonolithEntry(stream, path, position);
}

bool TMonolithDirectory::ReadMemberHeader(Stream& stream, const ContentPath& innerPath, uint8_t* bytes,
                                          uint32_t size, int64_t* position)
{
    return !innerPath.IsEmpty() && LocateFromRoot(stream, innerPath, position) &&
           stream.Seek(*position, false) == kFileOk && stream.Read(bytes, size, 0) == size;
}

bool TMonolithDirectory::FindMonolithMember(Stream& stream, const ContentPath& innerPath,
                                            int64_t* dataPosition)
{
    int64_t position = 0;
    uint8_t bytes[kMonolithSampleHeaderSize];
    if (!ReadMemberHeader(stream, innerPath, bytes, sizeof bytes, &position))
        return false;
    sampleHeader.magic = Le32(bytes);
    sampleHeader.version = Le16(bytes + 4);
    sampleHeader.keyIndex = Le32(bytes + 10);
    sampleHeader.format = bytes[14];
    sampleHeader.audioLength = Le32(bytes + 19);
    sampleHeader.overviewLength = Le32(bytes + 23);
    sampleHeader.analysisLength = Le32(bytes + 27);
    if (sampleHeader.magic != kMonolithSampleMagic || sampleHeader.version > kMonolithMaxVersion)
        return false;
    *dataPosition = position + kMonolithSampleHeaderSize;
    return true;
}

bool TMonolithDirectory::FindMonolithPatch(Stream& stream, const ContentPath& innerPath,
                                           int64_t* dataPosition)
{
    int64_t position = 0;
    uint8_t bytes[kMonolithPatchHeaderSize];
    if (!ReadMemberHeader(stream, innerPath, bytes, sizeof bytes, &position))
        return false;
    patchHeader.magic = Le32(bytes);
    patchHeader.version = Le16(bytes + 4);
    patchHeader.patchLength = Le32(bytes + 19);
    if (patchHeader.magic != kMonolithPatchMagic || patchHeader.version > kMonolithMaxVersion)
        return false;
    *dataPosition = position + kMonolithPatchHeaderSize;
    return true;
}

void TMonolithDirectory::ListMonolithEntries(Stream& stream, const ContentPath& folderPath, uint16_t type,
                                             HeapStringChainNode& chain)
{
    int64_t position = 0;
    if (type == 0 || !LocateFromRoot(stream, folderPath, &position))
        return;
    if (stream.Seek(position, false) != kFileOk)
        return;
    const uint32_t count = ReadBlockHeader(stream, position);
    std::vector<uint8_t> entries;
    if (count == 0 || !ReadEntries(stream, count, entries))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const Entry entry = EntryAt(entries, i);
        if (entry.type != type)
            continue;
        const std::size_t length = strnlen(reinterpret_cast<const char*>(entry.name), kMonolithNameSize);
        auto* name = new HeapString;
        char* text = new char[length + 1];
        std::memcpy(text, entry.name, length);
        text[length] = '\0';
        name->Attach(text);
        chain.Append(name);
    }
}
