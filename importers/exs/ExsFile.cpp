#include "importers/exs/ExsFile.h"

#include <algorithm>
#include <limits>

#include "importers/records/ImportRecords.h"
#include "platform/memory/MemoryBlock.h"
#include "platform/text/ContentPath.h"

namespace {

void SwapWords(uint8_t* raw, std::initializer_list<int> offsets)
{
    for (int offset : offsets) {
        std::swap(raw[offset], raw[offset + 3]);
        std::swap(raw[offset + 1], raw[offset + 2]);
    }
}

template <class Record>
void CopyExsRecord(Record& record, const MemoryBlock& image, int32_t position)
{
    CopyRecordAt(record.raw, image, position, Record::kSize);
}

const uint8_t* Bytes(const MemoryBlock& image)
{
    return static_cast<const uint8_t*>(image.GetData());
}

int32_t ImageSize(const MemoryBlock& image)
{
    return int32_t(std::min<size_t>(image.GetSize(), size_t(std::numeric_limits<int32_t>::max())));
}

constexpr bool IsUsedId(int id)
{
    switch (id) {
    case 3: case 5: case 7: case 15: case 20: case 28: case 29: case 30: case 44: case 45: case 46: case 47:
    case 48: case 49: case 52: case 53: case 54: case 55: case 58: case 59: case 60: case 61: case 62: case 63:
    case 64: case 70: case 71: case 72: case 73: case 76: case 77: case 78: case 79: case 80: case 81: case 82:
    case 83: case 84: case 85: case 89: case 90: case 91: case 93: case 94:
        return true;
    default:
        return false;
    }
}

// Copies the next record of a kind at the position and finds the magic after it: false when a
// required magic is missing. position becomes that magic's, or -1 after a last record that needs
// none.
template <class Record>
bool ReadRecords(const MemoryBlock& image, const ExsFile& file, const uint8_t magic[4], int32_t count,
                 bool lastNeedsNoMagic, std::vector<Record>& list, int32_t& position,
                 void (*swap)(Record&))
{
    for (int32_t i = 0; i < count; ++i) {
        Record record;
        CopyExsRecord(record, image, position);
        if (file.bigEndian)
            swap(record);
        list.push_back(record);
        position = FindExsMagic(image, position, magic);
        if (position < 0 && !(lastNeedsNoMagic && i == count - 1))
            return false;
    }
    return true;
}

} // namespace

void CopyExsInstrumentRecord(ExsInstrumentRecord& record, const MemoryBlock& image, int32_t position)
{
    CopyExsRecord(record, image, position);
}

void CopyExsZoneRecord(ExsZoneRecord& record, const MemoryBlock& image, int32_t position)
{
    CopyExsRecord(record, image, position);
}

void CopyExsGroupRecord(ExsGroupRecord& record, const MemoryBlock& image, int32_t position)
{
    CopyExsRecord(record, image, position);
}

void CopyExsSampleRecord(ExsSampleRecord& record, const MemoryBlock& image, int32_t position)
{
    CopyExsRecord(record, image, position);
}

void SwapExsInstrumentRecord(ExsInstrumentRecord& record)
{
    SwapWords(record.raw, {0, 68, 72, 76, 80, 84, 88, 96, 100, 104});
}

void SwapExsZoneRecord(ExsZoneRecord& record)
{
    SwapWords(record.raw, {0, 80, 84, 88, 92, 96, 152, 156, 160, 168, 172, 176});
}

void SwapExsGroupRecord(ExsGroupRecord& record)
{
    SwapWords(record.raw, {0, 124, 128, 132, 136, 144, 148, 152});
}

void SwapExsSampleRecord(ExsSampleRecord& record)
{
    SwapWords(record.raw, {0, 68, 72, 76, 80, 84, 88, 92, 100, 104, 408, 412, 416});
}

void SwapExsParameters(int16_t* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = int16_t(uint16_t(uint16_t(values[i]) << 8 | uint16_t(values[i]) >> 8));
}

int32_t FindExsMagic(const MemoryBlock& image, int32_t position, const uint8_t magic[4])
{
    const uint8_t* data = Bytes(image);
    const int64_t last = int64_t(ImageSize(image)) - 5;
    for (int64_t p = int64_t(position) + 4; p <= last; ++p) {
        if (p >= 0 && std::memcmp(data + p, magic, 4) == 0)
            return int32_t(p);
    }
    return -1;
}

void DecodeExsParameters(const uint8_t* ids, const int16_t* values, int32_t count, ExsParameters& parameters)
{
    for (int32_t i = 0; i < count; ++i) {
        if (IsUsedId(ids[i]))
            parameters.value[ids[i]] = values[i];
    }
}

int32_t ReadExsImage(const MemoryBlock& image, ExsFile& file)
{
    file = ExsFile();
    const int32_t size = ImageSize(image);
    if (size < 1 || image.GetData() == nullptr)
        return 10;
    CopyRecordAt(file.chunkHeader, image, 0, 16);
    file.bigEndian = file.chunkHeader[0] == 0;
    if (file.bigEndian)
        SwapExsChunkHeader(file.chunkHeader);
    static const uint8_t kLittle[4] = {'T', 'B', 'O', 'S'};
    static const uint8_t kBig[4] = {'S', 'O', 'B', 'T'};
    const uint8_t* magic = file.bigEndian ? kBig : kLittle;

    int32_t position = FindExsMagic(image, 0, magic);
    if (position < 0)
        return 8;
    CopyExsInstrumentRecord(file.instrument, image, position);
    if (file.bigEndian)
        SwapExsInstrumentRecord(file.instrument);
    const int32_t zoneCount = std::max(file.instrument.zoneCount(), 0);
    const int32_t groupCount = std::max(file.instrument.groupCount(), 0);
    const int32_t sampleCount = std::max(file.instrument.sampleCount(), 0);
    // Records may overlap, so the size of the data does not bound a count.
    if (zoneCount > kMaxExsRecords || groupCount > kMaxExsRecords || sampleCount > kMaxExsRecords)
        return 8;
    position = FindExsMagic(image, position, magic);
    if (position < 0)
        return 8;
    if (!ReadRecords(image, file, magic, zoneCount, false, file.zones, position, &SwapExsZoneRecord) ||
        !ReadRecords(image, file, magic, groupCount, false, file.groups, position, &SwapExsGroupRecord) ||
        !ReadRecords(image, file, magic, sampleCount, true, file.samples, position, &SwapExsSampleRecord)) {
        file = ExsFile();
        return 8;
    }
    // Without a magic after the last sample record there is no parameter record to read.
    if (file.instrument.parameterRecordCount() >= 1 && position >= 0) {
        const uint8_t* data = Bytes(image);
        int32_t count = 0;
        if (int64_t(position) + 72 <= size) {
            uint8_t word[4];
            std::memcpy(word, data + position + 68, 4);
            if (file.bigEndian)
                std::reverse(word, word + 4);
            std::memcpy(&count, word, 4);
        }
        // Only the ids and values that lie wholly inside the data.
        const int64_t room = std::max<int64_t>(int64_t(size) - position - 72, 0);
        count = int32_t(std::clamp<int64_t>(count, 0, room / 3));
        std::vector<int16_t> values(size_t(count), 0);
        if (count > 0)
            std::memcpy(values.data(), data + position + 72 + count, size_t(count) * 2);
        if (file.bigEndian)
            SwapExsParameters(values.data(), count);
        DecodeExsParameters(data + position + 72, values.data(), count, file.parameters);
        file.hasParameters = true;
    }
    return 0;
}

int32_t ReadExsFile(const ContentPath& location, ExsFile& file)
{
    file = ExsFile();
    MemoryBlock image(true);
    if (!ReadFileImage(location, image))
        return 10;
    return ReadExsImage(image, file);
}
