#include "importers/records/ImportRecords.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/files/DiskFile.h"
#include "platform/text/ContentPath.h"

namespace {

// The bytes of the image from offset on, at most want; 0 for a negative offset or one at or
// beyond the end. In 64-bit, so no sum of file values wraps.
int64_t BytesAvailable(const MemoryBlock& image, int64_t offset, int64_t want)
{
    const int64_t size = image.GetData() != nullptr ? int64_t(image.GetSize()) : 0;
    if (offset < 0 || offset >= size || want <= 0)
        return 0;
    return std::min(want, size - offset);
}

const uint8_t* ImageBytes(const MemoryBlock& image)
{
    return static_cast<const uint8_t*>(image.GetData());
}

int32_t CopyClipped(void* destination, int32_t defaultSize, const MemoryBlock& image,
                    int32_t offset, int32_t size)
{
    std::memset(destination, 0, size_t(defaultSize));
    const int64_t n = BytesAvailable(image, offset, size != 0 ? size : defaultSize);
    if (n > 0)
        std::memcpy(destination, ImageBytes(image) + offset, size_t(n));
    return int32_t(n);
}

void Swap32At(uint8_t* p)
{
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

void SwapWords(void* record, int first, int count)
{
    auto* bytes = static_cast<uint8_t*>(record);
    for (int i = 0; i < count; ++i)
        Swap32At(bytes + 4 * (first + i));
}

template <class Record, class Swap>
void ReadFixedList(const MemoryBlock& image, int32_t offset, int32_t count, int32_t stride,
                   bool swap, ImportList<Record>& list, Swap swapRecord)
{
    list.Release();
    int64_t at = offset;
    const int32_t limit = stride > 0 ? std::min(count, kMaxImportListEntries) : std::min(count, 1);
    for (int32_t i = 0; i < limit; ++i, at += stride) {
        const int64_t n = BytesAvailable(image, at, int64_t(Record::kSize));
        if (n == 0)
            break;  // this entry and every later one lie outside the image
        auto* record = new Record;
        std::memcpy(record->bytes, ImageBytes(image) + at, size_t(n));
        if (swap)
            swapRecord(*record);
        list.Append(record);
    }
}

}  // namespace

int32_t CopyRecordAt(void* destination, const MemoryBlock& image, int32_t offset, int32_t size)
{
    return CopyClipped(destination, 16, image, offset, size);
}

int32_t CopyRecord8At(void* destination, const MemoryBlock& image, int32_t offset, int32_t size)
{
    return CopyClipped(destination, 8, image, offset, size);
}

int32_t CopyRecord12At(void* destination, const MemoryBlock& image, int32_t offset, int32_t size)
{
    return CopyClipped(destination, 12, image, offset, size);
}

void SwapChunkHeader8(void* record) { SwapWords(record, 0, 2); }
void SwapChunkHeader12(void* record) { SwapWords(record, 0, 3); }
void SwapChunkHeader16(void* record) { SwapWords(record, 0, 4); }
void SwapExsChunkHeader(void* record) { SwapWords(record, 1, 3); }

void ReadRecordList18(const MemoryBlock& image, int32_t offset, int32_t count, int32_t stride,
                      bool swap, RecordList18& list)
{
    ReadFixedList(image, offset, count, stride, swap, list, [](ImportRecord18& record) {
        for (std::size_t field = 0; field < 18; field += 2)
            std::swap(record.bytes[field], record.bytes[field + 1]);
    });
}

void ReadRecordList68(const MemoryBlock& image, int32_t offset, int32_t count, int32_t stride,
                      bool swap, RecordList68& list)
{
    ReadFixedList(image, offset, count, stride, swap, list,
                  [](ImportRecord68& record) { Swap32At(record.bytes + 64); });
}

void ReadPathStringList(const MemoryBlock& image, int32_t offset, int32_t count, bool swap,
                        PathStringList& list)
{
    list.Release();
    int64_t at = offset;
    for (int32_t i = 0; i < std::min(count, kMaxImportListEntries); ++i) {
        if (BytesAvailable(image, at, 4) < 4)
            break;
        const uint8_t* bytes = ImageBytes(image);
        const uint32_t length = swap ? LoadBe32(bytes + at) : LoadLe32(bytes + at);
        at += 4;
        if (length > 0 && BytesAvailable(image, at, length) < int64_t(length))
            break;  // the text runs past the end of the image
        char text[256] = {};
        std::memcpy(text, bytes + at, std::min<std::size_t>(length, 255));
        list.Append(new HeapString(text));
        at += length;
    }
}

bool ReadFileImage(const ContentPath& location, MemoryBlock& image)
{
    DiskFile disk;
    if (disk.Open(location, false, false, false, 0) != 0)
        return false;
    const int64_t size = disk.GetSize();
    if (size < 1 || size > int64_t(std::numeric_limits<int32_t>::max()))
        return false;
    if (image.Alloc(size_t(size), true) != 0)
        return false;
    const bool read = disk.Read(image.GetData(), uint32_t(size), 0) == uint32_t(size);
    disk.Close();
    return read;
}
