#include "importers/soundfont/TSf2Importer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "importers/soundfont/Sf2Bytes.h"
#include "platform/files/DiskFile.h"
#include "platform/files/DiskFileFunctions.h"

namespace {

// A chunk is used only when its content lies inside its parent's and inside the file.
bool LiesInside(const ChunkInfo& chunk, int64_t parentStart, int64_t parentEnd)
{
    const int64_t end = chunk.position + int64_t(chunk.size);
    return chunk.size >= 0 && chunk.position >= parentStart && end <= parentEnd;
}

bool FindInside(Stream& file, ChunkInfo& chunk, const ChunkInfo& parent, bool isList, int64_t fileSize)
{
    if (!file.FindChunkWithin(chunk, parent, false, isList, 0))
        return false;
    const int64_t parentEnd = std::min<int64_t>(parent.position + int64_t(parent.size), fileSize);
    return LiesInside(chunk, parent.position, parentEnd);
}

ChunkInfo Wanted(const char (&id)[5], const char (&type)[5])
{
    ChunkInfo info;
    info.id = FourCC(id);
    info.type = FourCC(type);
    return info;
}

ChunkInfo Wanted(const char (&id)[5])
{
    ChunkInfo info;
    info.id = FourCC(id);
    return info;
}

Sf2SampleHeader ParseSampleHeader(const uint8_t* bytes)
{
    Sf2SampleHeader h;
    std::memcpy(h.name, bytes, 20);
    h.start = Sf2Le32(bytes + 20);
    h.end = Sf2Le32(bytes + 24);
    h.loopStart = Sf2Le32(bytes + 28);
    h.loopEnd = Sf2Le32(bytes + 32);
    h.sampleRate = Sf2Le32(bytes + 36);
    h.rootKey = bytes[40];
    h.pitchCorrection = int8_t(bytes[41]);
    h.sampleLink = Sf2Le16(bytes + 42);
    h.sampleType = Sf2Le16(bytes + 44);
    return h;
}

} // namespace

bool TSf2Importer::OpenFile(const ContentPath& path)
{
    uint32_t high = 0;
    uint32_t low = 0;
    GetDiskFileTime(path, high, low);
    DiskFile file;
    if (file.Open(path, false, false, false, 0) != kFileOk) {
        CloseFile();
        return false;
    }
    const int64_t size = file.GetSize();
    if (IsIndexed() && filePath.Equals(path, true) && size == fileSize && high == fileTimeHigh &&
        low == fileTimeLow)
        return true;

    ForgetSampleHeaders();
    filePath.Assign(path);
    fileSize = size;
    fileTimeHigh = high;
    fileTimeLow = low;
    ++indexCount;
    if (!IndexFile(file)) {
        file.Close();
        CloseFile();
        return false;
    }
    return true;
}

bool TSf2Importer::IndexFile(Stream& file)
{
    riffChunk = Wanted("RIFF", "sfbk");
    if (file.Seek(0, false) != kFileOk || !file.FindChunk(riffChunk, false, 0) ||
        !LiesInside(riffChunk, 0, fileSize))
        return false;

    infoList = Wanted("LIST", "INFO");
    ChunkInfo ifil = Wanted("ifil");
    if (!FindInside(file, infoList, riffChunk, true, fileSize) ||
        !FindInside(file, ifil, infoList, false, fileSize) || ifil.size < 4)
        return false;
    uint8_t version[4];
    if (file.Read(version, 4, 0) != 4 || Sf2Le16(version) < 2)
        return false;
    formatVersion = Sf2Le16(version);

    sdtaList = Wanted("LIST", "sdta");
    pdtaList = Wanted("LIST", "pdta");
    smplChunk = Wanted("smpl");
    if (!FindInside(file, sdtaList, riffChunk, true, fileSize) ||
        !FindInside(file, pdtaList, riffChunk, true, fileSize) ||
        !FindInside(file, smplChunk, sdtaList, false, fileSize))
        return false;
    struct Listed
    {
        ChunkInfo* chunk;
        uint32_t id;
    };
    const Listed listed[] = {{&shdrChunk, FourCC("shdr")}, {&phdrChunk, FourCC("phdr")},
                             {&igenChunk, FourCC("igen")}, {&pgenChunk, FourCC("pgen")},
                             {&ibagChunk, FourCC("ibag")}, {&pbagChunk, FourCC("pbag")},
                             {&instChunk, FourCC("inst")}};
    for (const Listed& entry : listed) {
        *entry.chunk = ChunkInfo();
        entry.chunk->id = entry.id;
        if (!FindInside(file, *entry.chunk, pdtaList, false, fileSize))
            return false;
    }

    // One preset and the terminal record at least.
    presetCount = phdrChunk.size / Sf2PresetHeader::kRecordBytes;
    if (presetCount < 2)
        return false;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(phdrChunk.size)]);
    if (file.Seek(phdrChunk.position, false) != kFileOk ||
        file.Read(bytes.get(), uint32_t(phdrChunk.size), 0) != uint32_t(phdrChunk.size))
        return false;
    presetHeaders.clear();
    presetHeaders.reserve(size_t(presetCount));
    for (int32_t i = 0; i < presetCount; ++i)
        presetHeaders.push_back(ParsePresetHeader(bytes.get() + size_t(i) * Sf2PresetHeader::kRecordBytes));
    file.Close();
    return true;
}

void TSf2Importer::CloseFile()
{
    filePath.Clear();
    fileSize = 0;
    fileTimeHigh = 0;
    fileTimeLow = 0;
    ForgetSampleHeaders();
    presetHeaders.clear();
    presetCount = 0;
    formatVersion = 0;
}

void TSf2Importer::ForgetSampleHeaders()
{
    sampleHeaders.clear();
    sampleHeadersRead = false;
}

bool TSf2Importer::ReadSf2SampleHeaders(const ContentPath& bank)
{
    if (!OpenFile(bank))
        return false;
    if (sampleHeadersRead)
        return true;
    DiskFile file;
    if (file.Open(bank, false, false, false, 0) != kFileOk)
        return false;
    sampleDataOffset = smplChunk.position;
    ForgetSampleHeaders();

    // At most the chunk's records; the list ends at the terminal record "EOS" or with the chunk.
    // A record of start and end 0 is an empty sample, whose zones are left out when they load: it
    // ends nothing, or every sample after it would be lost.
    const int64_t records = shdrChunk.size / Sf2SampleHeader::kRecordBytes;
    const uint32_t bytes = uint32_t(records * Sf2SampleHeader::kRecordBytes);
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes > 0 ? bytes : 1]);
    if (file.Seek(shdrChunk.position, false) != kFileOk || file.Read(data.get(), bytes, 0) != bytes)
        return false;
    sampleHeaders.reserve(size_t(records));
    for (int64_t i = 0; i < records; ++i) {
        const Sf2SampleHeader header = ParseSampleHeader(data.get() + i * Sf2SampleHeader::kRecordBytes);
        if (std::strcmp(header.name, "EOS") == 0)
            break;
        sampleHeaders.push_back(header);
    }
    sampleHeadersRead = true;
    return true;
}
