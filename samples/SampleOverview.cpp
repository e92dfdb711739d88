#include "samples/SampleOverview.h"

#include <cstring>

#include "platform/files/DiskFile.h"
#include "platform/files/DiskFileFunctions.h"
#include "platform/text/ContentPath.h"

namespace {

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t FileTime(const ContentPath& path)
{
    uint32_t high = 0;
    uint32_t low = 0;
    GetDiskFileTime(path, high, low);
    return uint64_t(high) << 32 | low;
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameTextIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    }
    return *a == *b;
}

} // namespace

void SwapOverviewHeader(uint8_t* header)
{
    for (int word = 0; word < 7; ++word) {
        uint8_t* p = header + 4 * word;
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

bool SampleOverview::Read(const ContentPath& location, int64_t position)
{
    if (location.GetLocationKind() != kFileSystemLocation || position < 0)
        return false;
    ContentPath overviewPath(location);
    if (!overviewPath.ReplaceExtension("vov", 0) || overviewPath.IsEmpty())
        return false;
    if (!DiskFileExists(overviewPath))
        return false;
    if (FileTime(overviewPath) < FileTime(location))
        return false;

    DiskFile file;
    if (file.Open(overviewPath, false, false, false, 0) != kFileOk || file.Seek(position, false) != kFileOk)
        return false;
    uint8_t header[kHeaderSize];
    if (file.Read(header, sizeof header, 0) != sizeof header)
        return false;
    bool swapped = false;
    if (Le32(header) != kMagic) {
        SwapOverviewHeader(header);
        swapped = true;
        if (Le32(header) != kMagic)
            return false;
    }
    const uint32_t version = Le32(header + 4);
    if (version != 256 && version != 272)
        return false;
    char stored[8] = {};
    if (version == 272 && file.Read(stored, sizeof stored, 0) != sizeof stored)
        return false;

    for (int i = 0; i < 5; ++i)
        values[i] = int32_t(Le32(header + 8 + 4 * i));
    std::memset(extension, 0, sizeof extension);
    if (version == 272)
        std::memcpy(extension, stored, strnlen(stored, 7));
    elements.clear();

    const HeapString fileExtension = location.GetExtension();
    if (!SameTextIgnoringCase(extension, fileExtension.GetText() != nullptr ? fileExtension.GetText() : ""))
        return false;

    // The element count must be sound and its bytes must lie in the file before any allocation.
    const int64_t blockEnd = position + kHeaderSize + (version == 272 ? 8 : 0);
    const int64_t available = file.GetSize() - blockEnd;
    if (values[1] < 0 || values[2] < 0)
        return false;
    const uint64_t count = uint64_t(values[1]) * uint64_t(values[2]);
    if (available < 0 || count * 4 > uint64_t(available) || count * 4 > 0xFFFFFFFFu)
        return false;
    elements.resize(std::size_t(count));
    if (count > 0 && file.Read(elements.data(), uint32_t(count * 4), 0) != count * 4) {
        elements.clear();
        return false;
    }
    // Elements are little-endian in memory; a swapped block stores each 16-bit half byte-swapped.
    for (uint32_t& element : elements) {
        uint8_t b[4];
        std::memcpy(b, &element, 4);
        if (swapped) {
            std::swap(b[0], b[1]);
            std::swap(b[2], b[3]);
        }
        element = Le32(b);
    }
    valid = 1;
    return true;
}
