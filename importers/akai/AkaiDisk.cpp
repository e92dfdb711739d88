#include "importers/akai/AkaiDisk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kPartitionTableBlock = 2;
constexpr uint32_t kPartitionTableOffset = 1280;
constexpr uint32_t kMaxPartitions = 63;
constexpr uint32_t kVolumeDirectoryOffset = 202;
constexpr uint32_t kVolumeEntries = 128;
constexpr uint32_t kFileEntrySize = 24;
constexpr uint32_t kFileEntriesPerBlock = kAkaiBlockSize / kFileEntrySize; // 341
constexpr uint32_t kRunBlocks = 6;
constexpr uint32_t kBlockNumbers = 65536;

// The envelope coefficients.
constexpr double kAttackCoefficient = 8.4;
constexpr double kDecayCoefficient = 8.72;

uint16_t Read16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Read24(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}

uint32_t Read32(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// A 12-byte disc name into a 13-byte text; false when a byte has no character.
bool TakeName(char (&target)[13], const uint8_t* source)
{
    uint8_t text[13] = {};
    std::memcpy(text, source, 12);
    const bool valid = AkaiNameToAscii(text, 12, true);
    std::memcpy(target, text, 13);
    target[12] = 0;
    return valid;
}

uint32_t BlocksOf(uint32_t size)
{
    return (size + kAkaiBlockSize - 1) / kAkaiBlockSize;
}

} // namespace

uint32_t AkaiRecordSize(AkaiFileKind kind)
{
    switch (kind) {
    case ExtendedProgramFile: return 192;
    case ExtendedSampleFile: return 180;
    default: return 150;
    }
}

bool AkaiNameToAscii(uint8_t* text, size_t length, bool trim)
{
    bool valid = true;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t code = text[i];
        if (code <= 9)
            text[i] = static_cast<uint8_t>('0' + code);
        else if (code == 10)
            text[i] = ' ';
        else if (code <= 36)
            text[i] = static_cast<uint8_t>('A' + code - 11);
        else if (code <= 40)
            text[i] = static_cast<uint8_t>("#+-."[code - 37]);
        else
            valid = false;
    }
    if (trim) {
        size_t end = length;
        while (end > 0 && text[end - 1] == ' ')
            --end;
        text[end] = 0;
    }
    return valid;
}

bool ParseAkaiFileType(uint8_t& letter, bool& extended)
{
    static const char kLetters[] = "aobcydpsqtx";
    if (letter != 0 && std::strchr(kLetters, letter) != nullptr) {
        extended = false;
        return true;
    }
    const uint8_t plain = static_cast<uint8_t>(letter - 128);
    if (plain != 0 && std::strchr(kLetters, plain) != nullptr) {
        letter = plain;
        extended = true;
        return true;
    }
    return false;
}

long double AkaiAttackTime(int value)
{
    return std::exp(static_cast<double>(value * (kAttackCoefficient * 0.01) - 6.3));
}

long double AkaiDecayTime(int value)
{
    return std::exp(static_cast<double>(value * (kDecayCoefficient * 0.01) - 5.47));
}

long double AkaiReleaseTime(int value)
{
    return AkaiDecayTime(value);
}

int32_t FindFileAtBlock(const ChainedList<AkaiFileEntry>& files, uint32_t block)
{
    int32_t index = 0;
    for (const auto& file : files) {
        const uint32_t start = file->startBlock;
        if (block >= start && block < start + BlocksOf(file->size))
            return static_cast<int16_t>(index);
        ++index;
    }
    return -1;
}

bool NextFreeBlock(const ChainedList<AkaiFileEntry>& files, uint32_t block, uint32_t& freeBlock)
{
    // Block numbers are 16-bit: the search goes round them once, jumping over each file that
    // covers the candidate. Entries that cover every block number would otherwise make an
    // endless search.
    uint32_t candidate = block % kBlockNumbers;
    for (uint32_t travelled = 0; travelled < kBlockNumbers;) {
        const int32_t index = FindFileAtBlock(files, candidate);
        if (index == -1) {
            freeBlock = candidate;
            return true;
        }
        const AkaiFileEntry& file = files.At(index);
        const uint32_t next = file.startBlock + BlocksOf(file.size);
        travelled += next - candidate;
        candidate = next % kBlockNumbers;
    }
    return false;
}

bool IsFileStartBlock(const ChainedList<AkaiFileEntry>& files, uint32_t block)
{
    for (const auto& file : files) {
        if (file->startBlock == block)
            return true;
    }
    return false;
}

bool AkaiBlockReader::ReadBlock(uint32_t block)
{
    std::fill(block_.begin(), block_.end(), 0);
    const uint64_t position = uint64_t{block} * kAkaiBlockSize;
    if (position > UINT32_MAX)
        return false;
    return device_.ReadBytes(block_.data(), kAkaiBlockSize, static_cast<uint32_t>(position));
}

bool AkaiBlockReader::ReadBlockRun(uint32_t first, uint32_t count)
{
    // The buffer grows with the blocks read, so that a run that fails early on a damaged medium
    // never fills megabytes it does not use.
    file_.clear();
    uint32_t done = 0;
    while (done < count) {
        const uint32_t k = std::min(count - done, kRunBlocks);
        const uint64_t position = (uint64_t{first} + done) * kAkaiBlockSize;
        if (position > UINT32_MAX)
            return false;
        file_.resize(size_t{done + k} * kAkaiBlockSize);
        if (!device_.ReadBytes(file_.data() + size_t{done} * kAkaiBlockSize, k * kAkaiBlockSize,
                               static_cast<uint32_t>(position)))
            return false;
        done += k;
    }
    return true;
}

bool AkaiBlockReader::ReadFileBlocks(const ChainedList<AkaiFileEntry>& files, uint32_t first, uint32_t count,
                                     uint32_t partitionStart)
{
    file_.clear();
    uint32_t b = first;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) {
            const uint32_t r = (b - partitionStart) % kBlockNumbers;
            if (IsFileStartBlock(files, r)) {
                uint32_t freeBlock = 0;
                if (!NextFreeBlock(files, r, freeBlock))
                    return false;
                b = partitionStart + freeBlock % kBlockNumbers;
            }
        }
        if (!ReadBlock(b))
            return false;
        file_.insert(file_.end(), block_.begin(), block_.end());
        ++b;
    }
    return true;
}

bool AkaiVolume::ReadDirectory()
{
    files.Clear();
    if (reader == nullptr || !reader->ReadBlock(partitionStart + directoryBlock))
        return false;
    const uint8_t* block = reader->BlockBuffer();
    // At most the 341 entries that fit in the block.
    for (uint32_t i = 0; i < kFileEntriesPerBlock; ++i) {
        const uint8_t* entry = block + i * kFileEntrySize;
        if (Read16(entry + 22) == 0)
            break;
        uint8_t letter = entry[16];
        bool extended = false;
        if (!ParseAkaiFileType(letter, extended))
            break;
        if (letter != 'p' && letter != 's')
            continue;
        auto file = std::make_unique<AkaiFileEntry>();
        file->size = Read24(entry + 17);
        if (!TakeName(file->name, entry))
            break;
        file->startBlock = Read16(entry + 20);
        file->kind = letter == 'p' ? (extended ? ExtendedProgramFile : ProgramFile)
                                   : (extended ? ExtendedSampleFile : SampleFile);
        files.Append(std::move(file));
    }
    return true;
}

const ChainedList<AkaiFileEntry>& AkaiVolume::GetFiles()
{
    if (files.Empty())
        ReadDirectory();
    return files;
}

bool AkaiPartition::ReadVolumes(AkaiBlockReader& reader)
{
    volumes.Clear();
    if (!reader.ReadBlock(startBlock))
        return false;
    const uint8_t* block = reader.BlockBuffer();
    for (uint32_t i = 0; i < kVolumeEntries; ++i) {
        const uint8_t* entry = block + kVolumeDirectoryOffset + 16 * i;
        if (Read16(entry + 12) == 0)
            break;
        auto volume = std::make_unique<AkaiVolume>();
        if (!TakeName(volume->name, entry)) {
            volumes.Clear();
            return false;
        }
        volume->directoryBlock = Read16(entry + 14);
        volumes.Append(std::move(volume));
    }
    for (const auto& volume : volumes) {
        volume->partitionStart = startBlock;
        volume->reader = &reader;
    }
    return true;
}

bool ReadAkaiPartitionTable(ChainedList<AkaiPartition>& partitions, AkaiBlockReader& reader)
{
    partitions.Clear();
    if (!reader.ReadBlock(kPartitionTableBlock))
        return false;
    uint8_t table[128];
    std::memcpy(table, reader.BlockBuffer() + kPartitionTableOffset, sizeof table);
    // Only 63 sizes follow the count in the bytes taken.
    const uint32_t count = std::min<uint32_t>(table[0], kMaxPartitions);

    ScsiDriveList& device = reader.Device();
    const int32_t noPrompt = device.noPrompt;
    device.noPrompt = 1;
    uint32_t start = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t size = Read16(table + 2 + 2 * i);
        if (reader.ReadBlock(start)) {
            auto partition = std::make_unique<AkaiPartition>();
            partition->startBlock = static_cast<uint16_t>(start);
            partition->blockCount = size;
            partitions.Append(std::move(partition));
        }
        start = (start + size) % kBlockNumbers;
    }
    device.noPrompt = noPrompt;

    for (const auto& partition : partitions)
        partition->ReadVolumes(reader);
    return true;
}

bool ParseAkaiSampleHeader(AkaiSampleHeader& header, const uint8_t* block)
{
    header.rateFlag = block[1];
    header.rootKey = block[2];
    if (!TakeName(header.name, block + 3))
        return false;
    const uint32_t startMarker = Read32(block + 30);
    const uint32_t endMarker = Read32(block + 34);
    // An end marker below the start marker would wrap the frame count.
    if (endMarker < startMarker)
        return false;
    header.loopCount = std::min<uint8_t>(block[16], 8);
    header.fineTune = block[20];
    header.semitoneTune = block[21];
    header.startMarker = startMarker;
    header.endMarker = endMarker;
    header.frameCount = endMarker - startMarker + 1;
    for (AkaiSampleLoop& loop : header.loops)
        loop = AkaiSampleLoop();
    header.loopMode = block[19];
    for (uint32_t i = 0; i < header.loopCount; ++i) {
        const uint8_t* entry = block + 38 + 12 * i;
        const uint32_t point = Read32(entry);
        if (point <= startMarker)
            continue;
        AkaiSampleLoop& loop = header.loops[i];
        loop.fineLength = Read16(entry + 4);
        loop.length = Read32(entry + 6);
        loop.time = Read16(entry + 10);
        loop.position = (point & ~uint32_t{0x3F}) + 1 - startMarker;
    }
    header.headerRate = Read16(block + 138);
    return true;
}

void AkaiSampleHeader::FindLoop(uint32_t& start, uint32_t& length) const
{
    const uint32_t none = frameCount + 1;
    uint32_t best = none;
    for (const AkaiSampleLoop& loop : loops) {
        if (loop.length == 0 && loop.position == 0)
            break;
        if (loop.time != 0 && loop.position - loop.length < best)
            best = loop.position - loop.length;
    }
    start = 0;
    length = 0;
    if (best == none)
        return;
    for (const AkaiSampleLoop& loop : loops) {
        if (loop.position - loop.length == best) {
            start = best;
            length = loop.length;
            return;
        }
    }
}

bool ParseAkaiProgram(AkaiProgramHeader& program, const uint8_t* file, size_t fileSize, uint32_t recordSize)
{
    if (fileSize < 72 || recordSize < 150 || !TakeName(program.name, file + 3))
        return false;
    std::memcpy(program.parametersA, file + 15, 28);
    std::memcpy(program.parametersB, file + 44, 28);
    const uint32_t count = file[42];
    size_t offset = recordSize;
    uint32_t i = 0;
    while (offset + recordSize <= fileSize) {
        const uint8_t* record = file + offset;
        auto keygroup = std::make_unique<AkaiKeygroup>();
        std::memcpy(keygroup->parameters, record + 3, 29);
        for (uint32_t z = 0; z < 4; ++z) {
            char name[13];
            if (!TakeName(name, record + 34 + 24 * z) || name[0] == 0)
                continue;
            AkaiZone& zone = keygroup->zones[keygroup->zoneCount++];
            std::memcpy(zone.sampleName, name, sizeof name);
            std::memcpy(zone.parameters, record + 46 + 24 * z, 8);
            zone.byte132 = record[132 + z];
            zone.byte136 = record[136 + z];
            zone.word140 = Read16(record + 140 + 2 * z);
        }
        keygroup->tail[0] = record[130];
        keygroup->tail[1] = record[131];
        keygroup->tail[2] = record[148];
        program.keygroups.Append(std::move(keygroup));
        ++i;
        offset += recordSize;
        if (i >= count)
            break;
        if (offset < fileSize && file[offset] != 2) {
            program.parametersA[27] = static_cast<uint8_t>(i);
            break;
        }
    }
    return true;
}

AkaiContext::AkaiContext() = default;

bool AkaiContext::Refresh()
{
    if (drives.DriveChanged()) {
        partitions.Clear();
        drives.MarkDriveRead();
    }
    if (!partitions.Empty())
        return true;
    return ReadAkaiPartitionTable(partitions, reader);
}

const AkaiFileEntry* AkaiContext::LookUp(AkaiVolume& volume, const char* name, bool sample, bool& noFiles)
{
    const ChainedList<AkaiFileEntry>& files = volume.GetFiles();
    noFiles = files.Empty();
    if (noFiles || name == nullptr)
        return nullptr;
    for (const auto& file : files) {
        const bool isSample = file->kind == SampleFile || file->kind == ExtendedSampleFile;
        if (isSample == sample && std::strncmp(file->name, name, sizeof file->name) == 0)
            return file.get();
    }
    return nullptr;
}

int AkaiContext::LoadSampleHeader(AkaiVolume& volume, uint16_t partitionStart, const char* name)
{
    bool noFiles = false;
    const AkaiFileEntry* file = LookUp(volume, name, true, noFiles);
    if (noFiles)
        return 1;
    if (file == nullptr)
        return 3;
    if (!reader.ReadBlockRun(uint32_t{partitionStart} + file->startBlock, 1))
        return 1;
    const uint8_t* block = reader.FileBuffer().data();
    const bool valid = Read32(block + 26) != 0 && ParseAkaiSampleHeader(sampleHeader, block);
    reader.ReleaseFileBuffer();
    return valid ? 0 : 1;
}

int AkaiContext::ReadSampleFrames(AkaiVolume& volume, uint16_t partitionStart, const char* name, void* buffer,
                                  uint32_t byteOffset, uint32_t* byteCount)
{
    bool noFiles = false;
    const AkaiFileEntry* file = LookUp(volume, name, true, noFiles);
    if (noFiles)
        return 1;
    if (file == nullptr)
        return 3;
    const uint64_t recordSize = AkaiRecordSize(file->kind);
    const uint64_t dataStart = recordSize + uint64_t{sampleHeader.startMarker} * 2;
    // The frames must lie in the sample's own file.
    if (dataStart >= file->size)
        return 3;
    const uint64_t total = std::min<uint64_t>(uint64_t{sampleHeader.frameCount} * 2, file->size - dataStart);
    uint64_t n = byteCount != nullptr ? *byteCount : total;
    if (byteOffset >= total)
        n = 0;
    else if (byteOffset + n > total)
        n = total - byteOffset;
    if (byteCount != nullptr)
        *byteCount = static_cast<uint32_t>(n);
    if (n == 0)
        return 0;
    const uint64_t position = (uint64_t{partitionStart} + file->startBlock) * kAkaiBlockSize + dataStart + byteOffset;
    if (position > UINT32_MAX || n > UINT32_MAX)
        return 3;
    return drives.ReadBytes(buffer, static_cast<uint32_t>(n), static_cast<uint32_t>(position)) ? 0 : 3;
}

bool AkaiContext::LoadProgram(AkaiVolume& volume, uint16_t partitionStart, const char* name)
{
    bool noFiles = false;
    const AkaiFileEntry* file = LookUp(volume, name, false, noFiles);
    if (file == nullptr)
        return false;
    const uint32_t recordSize = AkaiRecordSize(file->kind);
    const uint32_t blocks = BlocksOf(file->size);
    if (!reader.ReadFileBlocks(volume.files, uint32_t{partitionStart} + file->startBlock, blocks, partitionStart))
        return false;
    programHeader.keygroups.Clear();
    const std::vector<uint8_t>& data = reader.FileBuffer();
    if (data.size() < 72 || data[42] == 0)
        return false;
    const bool parsed = ParseAkaiProgram(programHeader, data.data(), data.size(), recordSize);
    reader.ReleaseFileBuffer();
    return parsed;
}
