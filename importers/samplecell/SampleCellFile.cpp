#include "importers/samplecell/SampleCellFile.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "importers/records/ImportRecords.h"
#include "platform/text/ContentPath.h"

namespace {

const uint8_t* Bytes(const MemoryBlock& image) { return static_cast<const uint8_t*>(image.GetData()); }

int64_t ImageSize(const MemoryBlock& image) { return image.GetData() != nullptr ? int64_t(image.GetSize()) : 0; }

// Copies up to size bytes at the position into a zeroed record; the bytes copied.
int64_t CopyClipped(uint8_t* record, std::size_t size, const MemoryBlock& image, int64_t position)
{
    std::memset(record, 0, size);
    const int64_t total = ImageSize(image);
    if (position < 0 || position >= total)
        return 0;
    const int64_t n = std::min<int64_t>(int64_t(size), total - position);
    std::memcpy(record, Bytes(image) + position, std::size_t(n));
    return n;
}

void Reverse16(uint8_t* p) { std::swap(p[0], p[1]); }
void Reverse32(uint8_t* p)
{
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

// Reverses the 16-bit fields from first (inclusive) to end (exclusive).
void Reverse16Run(uint8_t* record, std::size_t first, std::size_t end)
{
    for (std::size_t at = first; at + 2 <= end; at += 2)
        Reverse16(record + at);
}

void SwapSlot(uint8_t* r)
{
    for (std::size_t at : {0, 4, 10, 14, 50})
        Reverse32(r + at);
    for (std::size_t at : {8, 54, 56, 58, 60, 62})
        Reverse16(r + at);
}

void SwapLayer(uint8_t* r)
{
    Reverse32(r);
    Reverse32(r + 4);
    Reverse16Run(r, 8, 18);
}

// Record i at position + i x stride, read with the record's own size. Records are appended only
// while they start inside the image; a stride of 0 or below reads at most the first.
template <std::size_t Size>
void ReadFixedRecords(const MemoryBlock& image, int64_t position, int32_t count, int32_t stride, bool swap,
                      void (*swapRecord)(uint8_t*), std::vector<ImportRecord<Size>>& list)
{
    list.clear();
    const int32_t limit = stride > 0 ? std::min(count, kMaxImportListEntries) : std::min(count, 1);
    int64_t at = position;
    for (int32_t i = 0; i < limit; ++i, at += stride) {
        ImportRecord<Size> record;
        if (CopyClipped(record.bytes, Size, image, at) == 0)
            break;
        if (swap)
            swapRecord(record.bytes);
        list.push_back(record);
    }
}

template <std::size_t Size>
void SwapAll16(uint8_t* r)
{
    Reverse16Run(r, 0, Size);
}

uint32_t ReadWord(const uint8_t* p, bool big) { return big ? LoadBe32(p) : LoadLe32(p); }

// The head size a chunk must have whole in the image for the walk to take it.
int32_t HeadSize(uint32_t id)
{
    switch (id) {
    case FourCc("FILP"):
    case FourCc("InsP"):
        return 16;
    case FourCc("KeyS"):
        return 20;
    case FourCc("KeyP"):
        return 14;
    case FourCc("FVER"):
    case FourCc("LIST"):
    case FourCc("FPTH"):
    case FourCc("EnvP"):
    case FourCc("LFOP"):
    case FourCc("ModP"):
    case FourCc("TrkP"):
    case FourCc("Ramp"):
        return 12;
    default:
        return 8;
    }
}

// One chunk of a walk: its identifier, its position and its head in host order.
struct Chunk
{
    uint32_t id = 0;
    int64_t position = 0;
    uint8_t head[20] = {};

    uint32_t Word(std::size_t offset) const { return LoadLe32(head + offset); }
    int16_t Half(std::size_t offset) const { return int16_t(LoadLe16(head + offset)); }
};

// Walks the chunks from byte 12, calling visit for each one whose head lies whole in the image,
// until the image ends, a chunk's size does not move the walk forward or points past the image,
// or visit answers false. Head words are turned into host order: the 32-bit words from byte 4
// and, for the record-list heads, the 16-bit count and stride.
template <class Visit>
void WalkChunks(const MemoryBlock& image, const SampleCellByteOrder& order, Visit visit)
{
    const int64_t size = ImageSize(image);
    int64_t position = 12;
    while (position < size) {
        if (size - position < 4)
            return;
        Chunk chunk;
        chunk.position = position;
        chunk.id = ReadWord(Bytes(image) + position, order.bigIdentifiers);
        const int32_t headSize = HeadSize(chunk.id);
        if (size - position < headSize)
            return;
        std::memcpy(chunk.head, Bytes(image) + position, std::size_t(headSize));
        if (order.swap) {
            const bool halves = headSize == 12 && chunk.id != FourCc("FVER") && chunk.id != FourCc("LIST") &&
                                chunk.id != FourCc("FPTH");
            Reverse32(chunk.head + 4);
            if (headSize == 14 || halves) {
                Reverse16Run(chunk.head, 8, std::size_t(headSize));
            } else {
                for (int32_t at = 8; at + 4 <= headSize; at += 4)
                    Reverse32(chunk.head + at);
            }
        }
        if (!visit(chunk))
            return;
        const int64_t next = position + 8 + int64_t(chunk.Word(4));
        if (next <= position || next > size)
            return;
        position = next;
    }
}

// The records of an 'EnvP', 'LFOP', 'ModP', 'TrkP' or 'Ramp' chunk: 16-bit fields only, with the
// 16-bit count and stride of the 12-byte head.
template <std::size_t Size>
void ReadRecordListChunk(const MemoryBlock& image, const Chunk& chunk, bool swap, std::vector<ImportRecord<Size>>& list)
{
    ReadFixedRecords(image, chunk.position + 12, chunk.Half(8), chunk.Half(10), swap, &SwapAll16<Size>, list);
}

void ReadFilp(const MemoryBlock& image, const Chunk& chunk, bool swap, std::vector<ImportRecord68>& files)
{
    RecordList68 list;
    ReadRecordList68(image, int32_t(std::min<int64_t>(chunk.position + 16, std::numeric_limits<int32_t>::max())),
                     int32_t(chunk.Word(8)), int32_t(chunk.Word(12)), swap, list);
    files.clear();
    for (const RecordList68::Node* node = &list.Head(); node != nullptr && node->item != nullptr; node = node->next)
        files.push_back(*node->item);
    list.Release();
}

void ReadFpth(const MemoryBlock& image, const Chunk& chunk, bool swap, std::vector<HeapString>& paths)
{
    PathStringList list;
    ReadPathStringList(image, int32_t(std::min<int64_t>(chunk.position + 12, std::numeric_limits<int32_t>::max())),
                       int32_t(chunk.Word(8)), swap, list);
    paths.clear();
    for (const PathStringList::Node* node = &list.Head(); node != nullptr && node->item != nullptr; node = node->next)
        paths.push_back(*node->item);
    list.Release();
}

} // namespace

bool IsSampleCellInstrumentForm(uint32_t formType)
{
    return formType == FourCc("SCin") || formType == FourCc("SCsi") || formType == FourCc("SCsd") ||
           formType == FourCc("SCss");
}

bool IsSampleCellBankForm(uint32_t formType) { return formType == FourCc("MixD"); }

bool IsSampleCellFormHeader(const uint8_t (&header)[12], bool (*isFormType)(uint32_t))
{
    return LoadLe32(header) == FourCc("FORM") && isFormType(LoadLe32(header + 8));
}

bool IsSampleCellRiffHeader(uint8_t (&header)[12], bool (*isFormType)(uint32_t))
{
    SwapChunkHeader12(header);
    const bool riff = LoadLe32(header) == FourCc("RIFF") && isFormType(LoadLe32(header + 8));
    SwapChunkHeader12(header);
    return riff;
}

SampleCellByteOrder SampleCellVariant(const MemoryBlock& image, bool (*isFormType)(uint32_t))
{
    uint8_t header[12];
    CopyRecord12At(header, image, 0);
    if (IsSampleCellFormHeader(header, isFormType))
        return {1, false, false};
    SwapChunkHeader12(header);
    if (IsSampleCellFormHeader(header, isFormType))
        return {2, true, true};
    CopyRecord12At(header, image, 0);
    if (IsSampleCellRiffHeader(header, isFormType))
        return {3, false, true};
    SwapChunkHeader12(header);
    if (IsSampleCellRiffHeader(header, isFormType))
        return {4, true, true};
    return {};
}

int32_t ReadSampleCellImage(const ContentPath& location, MemoryBlock& image)
{
    return ReadFileImage(location, image) ? 0 : 10;
}

void ReadKeyEntries(const MemoryBlock& image, int64_t position, int32_t count, bool swap,
                    std::vector<SampleCellKeyEntry>& entries)
{
    entries.clear();
    int64_t at = position;
    for (int32_t e = 0; e < std::min(count, kMaxImportListEntries); ++e) {
        SampleCellKeyEntry entry;
        const int64_t copied = CopyClipped(entry.head.bytes, 6, image, at);
        if (copied == 0)
            return;
        at += copied;
        if (swap)
            Reverse16Run(entry.head.bytes, 0, 6);
        const int32_t layers = std::min<int32_t>(int16_t(entry.head.U16(4)), kMaxImportListEntries);
        for (int32_t l = 0; l < layers; ++l) {
            SampleCellLayer layer;
            const int64_t n = CopyClipped(layer.bytes, SampleCellLayer::kSize, image, at);
            if (n == 0)
                break;
            at += n;
            if (swap)
                SwapLayer(layer.bytes);
            entry.layers.push_back(layer);
        }
        entries.push_back(std::move(entry));
    }
}

int32_t ParseSampleCellInstrument(const MemoryBlock& image, SampleCellInstrumentFile& file)
{
    file = SampleCellInstrumentFile();
    file.order = SampleCellVariant(image, &IsSampleCellInstrumentForm);
    if (file.order.variant == 0)
        return 8;
    const bool swap = file.order.swap;
    WalkChunks(image, file.order, [&](const Chunk& chunk) {
        const int64_t body = chunk.position + HeadSize(chunk.id);
        switch (chunk.id) {
        case FourCc("FILA"):
            file.hasFila = true;
            return false;
        case FourCc("FILP"):
            file.hasFilp = true;
            ReadFilp(image, chunk, swap, file.files);
            break;
        case FourCc("FPTH"):
            file.hasFpth = true;
            ReadFpth(image, chunk, swap, file.paths);
            break;
        case FourCc("KeyS"):
            ReadFixedRecords(image, body, int32_t(chunk.Word(8)), int32_t(chunk.Word(12)), swap, &SwapSlot,
                             file.slots);
            break;
        case FourCc("KeyP"):
            ReadKeyEntries(image, body, chunk.Half(8), swap, file.keys);
            break;
        case FourCc("GenP"):
            file.hasGenP = true;
            CopyClipped(file.general.bytes, SampleCellGeneral::kSize, image, chunk.position);
            if (swap) {
                Reverse32(file.general.bytes);
                Reverse32(file.general.bytes + 4);
                Reverse16Run(file.general.bytes, 8, SampleCellGeneral::kSize);
            }
            break;
        case FourCc("EnvP"):
            ReadRecordListChunk(image, chunk, swap, file.envelopes);
            break;
        case FourCc("LFOP"):
            ReadRecordListChunk(image, chunk, swap, file.lfos);
            break;
        case FourCc("ModP"):
            ReadRecordListChunk(image, chunk, swap, file.modulations);
            break;
        case FourCc("TrkP"):
            ReadRecordListChunk(image, chunk, swap, file.tracking);
            break;
        case FourCc("Ramp"):
            ReadRecordListChunk(image, chunk, swap, file.ramps);
            break;
        default:
            break; // 'LIST' and everything else: skipped whole
        }
        return true;
    });
    return 0;
}

int32_t ParseSampleCellBank(const MemoryBlock& image, SampleCellBankFile& file)
{
    file = SampleCellBankFile();
    file.order = SampleCellVariant(image, &IsSampleCellBankForm);
    if (file.order.variant == 0)
        return 8;
    const bool swap = file.order.swap;
    WalkChunks(image, file.order, [&](const Chunk& chunk) {
        switch (chunk.id) {
        case FourCc("FILA"):
            file.hasFila = true;
            return false;
        case FourCc("InsP"): {
            RecordList18 list;
            ReadRecordList18(image, int32_t(std::min<int64_t>(chunk.position + 16, std::numeric_limits<int32_t>::max())),
                             int32_t(chunk.Word(8)), int32_t(chunk.Word(12)), swap, list);
            file.instruments.clear();
            for (const RecordList18::Node* node = &list.Head(); node != nullptr && node->item != nullptr;
                 node = node->next)
                file.instruments.push_back(*node->item);
            list.Release();
            break;
        }
        case FourCc("FILP"):
            file.hasFilp = true;
            ReadFilp(image, chunk, swap, file.files);
            break;
        case FourCc("FPTH"):
            file.hasFpth = true;
            ReadFpth(image, chunk, swap, file.paths);
            break;
        default:
            break;
        }
        return true;
    });
    return 0;
}
