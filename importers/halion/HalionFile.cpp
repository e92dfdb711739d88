#include "importers/halion/HalionFile.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "importers/records/ByteOrder.h"
#include "importers/records/ImportRecords.h"
#include "platform/memory/MemoryBlock.h"

namespace {

constexpr uint32_t kCcnK = 0x43636E4B;
constexpr uint32_t kFPCh = 0x46504368;
constexpr uint32_t kVsSr = 0x56735372;
constexpr uint32_t kHaPa = 0x48615061;
constexpr uint32_t kHaSm = 0x4861536D;
constexpr int32_t kHeaderSize = 60;
constexpr int32_t kChunkHeadSize = 8;

void Swap32At(uint8_t* p)
{
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

void Swap64At(uint8_t* p)
{
    std::reverse(p, p + 8);
}

// The words of [first, last] (inclusive, both 4-byte aligned to first).
void SwapWordRange(uint8_t* p, int first, int last)
{
    for (int offset = first; offset <= last; offset += 4)
        Swap32At(p + offset);
}

void SwapDoubleRange(uint8_t* p, int first, int last)
{
    for (int offset = first; offset <= last; offset += 8)
        Swap64At(p + offset);
}

void SwapHalionLoopBlock(uint8_t* p)
{
    for (int offset : {0x00, 0x08, 0x30, 0x38})
        Swap64At(p + offset);
    for (int offset : {0x10, 0x14, 0x28, 0x2c, 0x40, 0x44, 0x58, 0x5c})
        Swap32At(p + offset);
}

void SwapHalionEnvelope(uint8_t* p)
{
    for (int offset : {0x00, 0x04, 0x08, 0x0c, 0x90})
        Swap32At(p + offset);
    SwapDoubleRange(p, 0x10, 0x78);
}

void SwapHalionMainBlock(uint8_t* block)
{
    for (int offset : {0x248, 0x250, 0x288, 0x290})
        Swap64At(block + offset);
    SwapWordRange(block, 0x268, 0x284);
    SwapWordRange(block, 0x298, 0x340);
    SwapWordRange(block, 0x3a0, 0x3bc);
}

void SwapHalionCurve(uint8_t* p) { SwapDoubleRange(p, 0, 56); }

void SwapHalionTailBlock(uint8_t* block)
{
    SwapWordRange(block, 0x4ec, 0x50c);
    SwapWordRange(block, 0x51c, 0x524);
}

int64_t ImageSize(const MemoryBlock& image)
{
    return image.GetData() != nullptr ? int64_t(image.GetSize()) : 0;
}

const uint8_t* ImageBytes(const MemoryBlock& image) { return static_cast<const uint8_t*>(image.GetData()); }

// Whether the 8-byte head of a chunk at the position lies wholly inside the image.
bool HeadInside(const MemoryBlock& image, int64_t position)
{
    return position >= 0 && position + kChunkHeadSize <= ImageSize(image);
}

// The identifier of the chunk at the position, whose head lies inside the image.
uint32_t ChunkIdAt(const MemoryBlock& image, int64_t position)
{
    return LoadBe32(ImageBytes(image) + position);
}

// The position after the chunk at the position whose size field holds size; -1 when the walk
// must end there (a size that does not move forward, or a chunk reaching past the image).
int64_t NextChunk(const MemoryBlock& image, int64_t position, int32_t size)
{
    const int64_t next = position + kChunkHeadSize + int64_t(size);
    if (next <= position || next > ImageSize(image))
        return -1;
    return next;
}

void ReadProgramRecord(HalionProgramRecord& record, const MemoryBlock& image, int64_t position)
{
    std::memset(record.bytes, 0, sizeof record.bytes);
    CopyRecordAt(record.bytes, image, int32_t(position), HalionProgramRecord::kSize);
    SwapHalionProgramRecord(record.bytes);
}

// A text from the offset up to its zero byte; false when the image ends first.
bool ReadText(const MemoryBlock& image, int64_t offset, std::string& text)
{
    const int64_t size = ImageSize(image);
    if (offset < 0 || offset >= size)
        return false;
    const uint8_t* begin = ImageBytes(image) + offset;
    const void* zero = std::memchr(begin, 0, size_t(size - offset));
    if (zero == nullptr)
        return false;
    text.assign(reinterpret_cast<const char*>(begin), static_cast<const uint8_t*>(zero) - begin);
    return true;
}

} // namespace

HalionEnvelopeRecord HalionParameterBlock::Envelope(int envelope) const
{
    HalionEnvelopeRecord record;
    std::memcpy(record.bytes, bytes + (envelope == 1 ? 0x0c0 : 0x160), sizeof record.bytes);
    return record;
}

HalionCurveRecord HalionParameterBlock::Curve(int envelope) const
{
    HalionCurveRecord record;
    std::memcpy(record.values, bytes + (envelope == 1 ? 0x46c : 0x4ac), sizeof record.values);
    return record;
}

HalionModRow HalionParameterBlock::Row(int row) const
{
    const int offset = row < 6 ? 0x200 + 12 * row : 0x3c0 + 12 * (row - 6);
    return {Int(offset), Int(offset + 4), Int(offset + 8)};
}

float HalionParameterBlock::DepthParameterValue(int32_t parameter) const
{
    if (parameter >= 22 && parameter <= 25)
        return Float(0x284 + 4 * parameter);
    if (parameter >= 26 && parameter <= 33)
        return Float(0x338 + 4 * parameter);
    return 0.0f;
}

std::string HalionProgramRecord::name() const
{
    const char* begin = reinterpret_cast<const char*>(bytes + 368);
    const void* zero = std::memchr(begin, 0, kSize - 368);
    return std::string(begin, zero != nullptr ? static_cast<const char*>(zero) - begin : kSize - 368);
}

uint32_t HalionSampleRecord::identifier() const
{
    uint32_t v;
    std::memcpy(&v, head, 4);
    return v;
}

int32_t HalionSampleRecord::size() const
{
    int32_t v;
    std::memcpy(&v, head + 4, 4);
    return v;
}

void SwapFxpHeader(uint8_t* header)
{
    SwapWordRange(header, 0, 24);
    Swap32At(header + 56);
}

void SwapHalionProgramRecord(uint8_t* record)
{
    SwapWordRange(record, 0, 16);
    SwapWordRange(record, 304, 364);
}

void SwapHalionSampleHead(uint8_t* head) { SwapChunkHeader16(head); }

void SwapHalionParameterBlock(uint8_t* block)
{
    SwapHalionLoopBlock(block);
    SwapHalionEnvelope(block + 0x0c0);
    SwapHalionEnvelope(block + 0x160);
    SwapWordRange(block, 0x200, 0x244);
    SwapHalionMainBlock(block);
    SwapWordRange(block, 0x3c0, 0x404);
    Swap32At(block + 0x408);
    SwapHalionCurve(block + 0x46c);
    SwapHalionCurve(block + 0x4ac);
    SwapHalionTailBlock(block);
}

int32_t CopyHalionParameterBlock(uint8_t* block, const MemoryBlock& image, int32_t offset, int32_t size)
{
    std::memset(block, 0, HalionParameterBlock::kSize);
    const int32_t want = size > 0 ? std::min(size, int32_t(HalionParameterBlock::kSize)) : HalionParameterBlock::kSize;
    return CopyRecordAt(block, image, offset, want);
}

int32_t ReadHalionSampleChunk(HalionSampleRecord& record, const MemoryBlock& image, int32_t offset)
{
    int64_t n = CopyRecordAt(record.head, image, offset);
    SwapHalionSampleHead(record.head);
    const int64_t size = ImageSize(image);
    if (offset + n < size && ImageBytes(image)[offset + n] >= 0xE1)
        n += 70;
    std::string text;
    if (!ReadText(image, offset + n, text))
        return int32_t(n);
    record.path = text;
    record.hasPath = true;
    n += int64_t(text.size()) + 1;
    if (!ReadText(image, offset + n, text))
        return int32_t(n);
    record.secondText = text;
    record.hasSecondText = true;
    n += int64_t(text.size()) + 1;
    // The texts end inside the image, so the block's offset still fits 32 bits.
    n += CopyHalionParameterBlock(record.block.bytes, image, int32_t(offset + n));
    SwapHalionParameterBlock(record.block.bytes);
    return int32_t(n);
}

int32_t ReadHalionImage(const MemoryBlock& image, HalionProgramFile& file)
{
    file.samples.clear();
    file.program = HalionProgramRecord();
    const int64_t imageSize = ImageSize(image);
    if (imageSize < kHeaderSize || imageSize > std::numeric_limits<int32_t>::max())
        return kHalionNotAProgram;
    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, ImageBytes(image), kHeaderSize);
    SwapFxpHeader(header);
    uint32_t magic, format, plugin;
    std::memcpy(&magic, header, 4);
    std::memcpy(&format, header + 8, 4);
    std::memcpy(&plugin, header + 16, 4);
    if (magic != kCcnK || format != kFPCh || plugin != kVsSr)
        return kHalionNotAProgram;
    ReadProgramRecord(file.program, image, kHeaderSize);
    if (file.program.identifier() != kHaPa)
        return kHalionNotAProgram;

    int64_t position = NextChunk(image, kHeaderSize, file.program.size());
    int32_t count = file.program.sampleCount();
    while (HeadInside(image, position)) {
        const uint32_t id = ChunkIdAt(image, position);
        if (id == kHaPa) {
            HalionProgramRecord further;
            ReadProgramRecord(further, image, position);
            count = further.sampleCount();
            position = NextChunk(image, position, further.size());
        } else if (id != kHaSm) {
            break;
        }
        for (int32_t i = 0; i < count && position >= 0 && position < imageSize;) {
            if (!HeadInside(image, position)) {
                position = -1;
                break;
            }
            HalionSampleRecord record;
            ReadHalionSampleChunk(record, image, int32_t(position));
            position = NextChunk(image, position, record.size());
            if (record.identifier() == kHaSm) {
                file.samples.push_back(std::move(record));
                ++i;
            }
        }
        if (id != kHaPa || position >= imageSize)
            break;
    }
    return kHalionRead;
}

int32_t ReadHalionProgramFile(const ContentPath& location, HalionProgramFile& file)
{
    file.samples.clear();
    MemoryBlock image(true);
    if (!ReadFileImage(location, image))
        return kHalionCannotRead;
    const int32_t result = ReadHalionImage(image, file);
    file.folder = location.GetFolder();
    return result;
}
