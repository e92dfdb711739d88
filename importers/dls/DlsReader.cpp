#include "importers/dls/DlsReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "importers/records/ImportRecords.h"
#include "platform/files/DiskFile.h"
#include "platform/files/DiskFileFunctions.h"
#include "platform/pxl/FatalError.h"

const char* const DlsInfoIds[kDlsInfoIdCount] = {
    "IARL", "IART", "ICMS", "ICMT", "ICOP", "ICRD", "IENG", "IGNR", "IKEY",
    "IMED", "INAM", "IPRD", "ISBJ", "ISFT", "ISRC", "ISRF", "ITCH",
};

namespace {

// Diagnostics of a walk; the caller sees only the result.
constexpr const char* kWrongFileType = "Wrong file type.";
constexpr const char* kMissingDlsHeader = "Missing DLS header.";
constexpr const char* kMissingListHeader = "Missing LIST header.";
constexpr const char* kMissingInfoHeader = "Missing INFO header.";
constexpr const char* kMissingVersion = "Missing version header.";
constexpr const char* kMissingCollection = "Missing collection header.";
constexpr const char* kMissingDlid = "Missing DLID.";
constexpr const char* kUnsupportedTag = "File is corrupted or contains unsupported tags";
constexpr const char* kFileEndsEarly = "File ends inside an item.";

constexpr uint32_t kAnyType = FourCC("XXXX");

// Thrown by the reading primitives when the file ends inside an item; caught by the walk.
struct DlsShortRead {};

// Nominal stored bytes of one block of a plain wave.
constexpr uint32_t kPlainBlockBytes = 8194;

}  // namespace

// Buffered reading of the open file: the walk reads a few bytes at a time, so the file is read
// 64 KiB at a time and served from memory. Positions may run past the end (a skip by a size field
// that the file does not hold); reads there deliver nothing.
class DlsFileCursor
{
public:
    DlsFileCursor(DiskFile& file, int64_t size) : m_file(file), m_size(size) {}

    uint32_t Read(void* destination, uint32_t count)
    {
        auto* out = static_cast<uint8_t*>(destination);
        uint32_t done = 0;
        while (done < count && m_position < m_size) {
            if (m_position < m_bufferStart || m_position >= m_bufferStart + m_bufferLength) {
                if (!Fill())
                    break;
            }
            const int64_t offset = m_position - m_bufferStart;
            const uint32_t n = uint32_t(std::min<int64_t>(count - done, m_bufferLength - offset));
            std::memcpy(out + done, m_buffer.data() + offset, n);
            done += n;
            m_position += n;
        }
        return done;
    }
    void Seek(int64_t position) { m_position = std::max<int64_t>(position, 0); }
    int64_t Tell() const { return m_position; }
    bool AtEnd() const { return m_position >= m_size; }

private:
    bool Fill()
    {
        m_bufferStart = m_position;
        m_bufferLength = 0;
        if (m_file.Seek(m_position, false) != kFileOk)
            return false;
        m_bufferLength = m_file.Read(m_buffer.data(), uint32_t(m_buffer.size()), 0);
        return m_bufferLength > 0;
    }

    DiskFile& m_file;
    int64_t m_size;
    int64_t m_position = 0;
    int64_t m_bufferStart = 0;
    int64_t m_bufferLength = 0;
    std::array<uint8_t, 65536> m_buffer;
};

const DlsReader::HookRow DlsReader::kChunkHooks[] = {
    {"lins", "List of Instruments", &DlsReader::HookLins},
    {"ins ", "Instrument", &DlsReader::HookIns},
    {"lrgn", "List of Regions", &DlsReader::HookLrgn},
    {"rgn ", "Region", &DlsReader::HookRgn},
    {"3prg", "GIG Program List", &DlsReader::Hook3prg},
    {"3ewl", "GIG Extended Wave List", &DlsReader::HookNone},
    {"3dnl", "GIG Dimension Name List", &DlsReader::Hook3dnl},
    {"lart", "List of Articulators", &DlsReader::HookLart},
    {"3gri", "GIG Group Information List", &DlsReader::Hook3gri},
    {"3gnl", "GIG Group Name List", &DlsReader::Hook3gnl},
    {"wvpl", "Wave Pool", &DlsReader::HookWvpl},
    {"wave", "Wave", &DlsReader::HookWave},
    {"vers", "Version Information", &DlsReader::HookVers},
    {"colh", "Collection Header", &DlsReader::HookColh},
    {"LIST", "List Header", &DlsReader::HookList},
    {"INFO", "Textual Information", &DlsReader::HookInfo},
    {"dlid", "DLID", &DlsReader::HookDlid},
    {"insh", "Instrument Header", &DlsReader::HookInsh},
    {"rgnh", "Region Header", &DlsReader::HookRgnh},
    {"wsmp", "Wave Sample", &DlsReader::HookWsmp},
    {"wlnk", "Wave Link", &DlsReader::HookWlnk},
    {"3lnk", "GIG Dimension Links", &DlsReader::Hook3lnk},
    {"3ewa", "GIG Wave Articulation", &DlsReader::Hook3ewa},
    {"3ddp", "GIG Dimension/Slot Association", &DlsReader::Hook3ddp},
    {"3ewg", "*GIG Articulators", &DlsReader::Hook3ewg},
    {"3gnm", "GIG Group Name", &DlsReader::Hook3gnm},
    {"ptbl", "Pool Table", &DlsReader::HookPtbl},
    {"fmt ", "Wave Data Format", &DlsReader::HookFmt},
    {"data", "Raw Wave Data", &DlsReader::HookData},
    {"smpl", "Sample Data", &DlsReader::HookSmpl},
    {"3gix", "GIG Group Index", &DlsReader::Hook3gix},
    {"einf", "*GIG Extended Information", &DlsReader::HookSkip},
    {"3crc", "*GIG crc", &DlsReader::HookSkip},
    {"ewav", "*GIG Extended Wave", &DlsReader::HookEwav},
    {"@#*!", "end of hook list", nullptr},
};

DlsReader::DlsReader() = default;
DlsReader::~DlsReader() = default;

int32_t DlsReader::Parse(const ContentPath& newPath)
{
    DiskFile file;
    const bool opened = file.Open(newPath, false, false, false, kAnyType) == kFileOk;
    uint32_t timeHigh = 0;
    uint32_t timeLow = 0;
    const int64_t size = opened ? file.GetSize() : 0;
    if (opened)
        GetDiskFileTime(newPath, timeHigh, timeLow);
    // The cache answers only for the same file, unchanged on disk since its parse.
    if (opened && !path.IsEmpty() && newPath.Equals(path, false) && size == fileSize &&
        timeHigh == fileTimeHigh && timeLow == fileTimeLow)
        return parsed ? kDlsParsed : laterVersion ? kDlsLaterGigaVersion : kDlsNotGiga;

    parsed = false;
    laterVersion = false;
    collection.reset();
    selectedWave = -1;
    blocks.clear();
    if (!opened) {
        // Forget the earlier file too, so that a later parse of it reads it again.
        path.Clear();
        return kDlsCannotOpen;
    }
    path = newPath;
    fileSize = size;
    fileTimeHigh = timeHigh;
    fileTimeLow = timeLow;
    collection = std::make_unique<DlsCollection>();
    // Every instrument and region needs at least its 12-byte list header in the file.
    listEntryBudget = size / 12;
    ++walkCount;

    int32_t result = kDlsNotGiga;
    if (size <= int64_t(UINT32_MAX)) {  // RIFF sizes are 32-bit
        DlsFileCursor fileCursor(file, size);
        result = Walk(fileCursor);
    }
    file.Close();
    parsed = result == kDlsParsed || result == kDlsStoppedAtUnknownId;
    laterVersion = result == kDlsLaterGigaVersion;
    return result;
}

int32_t DlsReader::Walk(DlsFileCursor& fileCursor)
{
    cursor = &fileCursor;
    struct Reset {
        DlsFileCursor*& c;
        ~Reset() { c = nullptr; }
    } reset{cursor};

    uint32_t riffSize = 0;
    try {
        if (!ExpectId("RIFF", kWrongFileType))
            return kDlsNotGiga;
        riffSize = ReadU32();
        if (!ExpectId("DLS ", kMissingDlsHeader) || !ExpectId("LIST", kMissingListHeader))
            return kDlsNotGiga;
        ReadU32();
        if (!ExpectId("INFO", kMissingInfoHeader))
            return kDlsNotGiga;
        ReadCollectionInfo();
        if (!ExpectId("vers", kMissingVersion))
            return kDlsNotGiga;
        ReadU32();
        ReadU16();
        collection->fileVersion = ReadU16();
        ReadU32();
        if (!ExpectId("colh", kMissingCollection))
            return kDlsNotGiga;
        ReadU32();
        collection->instrumentCount = ReadU32();
        if (!ExpectId("dlid", kMissingDlid))
            return kDlsNotGiga;
        Skip(ReadU32());
    } catch (const DlsShortRead&) {
        VT::PXL::DebugPrintf("%s\n", kFileEndsEarly);
        // Cut after its version: what the version says is all that is known of the file.
        return collection->fileVersion >= 3 ? kDlsLaterGigaVersion : kDlsNotGiga;
    }
    collection->currentWave = -1;
    collection->currentInstrument = -1;
    laterLayout = false;

    const int64_t end = int64_t(riffSize) + 8;
    try {
        while (cursor->Tell() < end && !cursor->AtEnd()) {
            char id[4];
            scratch.fill(0);
            ReadId(id);
            if (std::memcmp(id, "INFO", 4) == 0) {
                ReadInfoTexts(collection->currentInstrument == -1 ? 0
                              : collection->currentWave == -1   ? 1
                                                                : 2);
                continue;
            }
            const HookRow* row = kChunkHooks;
            while (row->hook != nullptr && std::memcmp(row->id, id, 4) != 0)
                ++row;
            if (row->hook == nullptr) {
                VT::PXL::DebugPrintf("%s: '%.4s' at %lld\n", kUnsupportedTag, id,
                                     static_cast<long long>(cursor->Tell() - 4));
                return StoppedEarly();
            }
            (this->*row->hook)();
            if (laterLayout)
                return kDlsLaterGigaVersion;
        }
    } catch (const DlsShortRead&) {
        VT::PXL::DebugPrintf("%s\n", kFileEndsEarly);
        return StoppedEarly();
    }
    // The file ends before its RIFF size says, at an item's boundary: taken as read, unless its
    // version says the later layout, whose dimension tables the walk has then not met.
    if (cursor->Tell() < end && collection->fileVersion >= 3)
        return kDlsLaterGigaVersion;
    return kDlsParsed;
}

int32_t DlsReader::StoppedEarly() const
{
    // A walk that stops before a dimension table has told the layout: a file whose version says
    // the later layout is one (cut, or with an item only that layout has), not a damaged one of
    // the older layout. Every dimension table of such a file ends the walk where it is met.
    return collection->fileVersion >= 3 ? kDlsLaterGigaVersion : kDlsStoppedAtUnknownId;
}

bool DlsReader::ExpectId(const char* id, const char* diagnostic)
{
    char read[4];
    scratch.fill(0);
    ReadId(read);
    if (std::memcmp(read, id, 4) == 0)
        return true;
    VT::PXL::DebugPrintf("%s\n", diagnostic);
    return false;
}

void DlsReader::ReadExactly(void* buffer, uint32_t n)
{
    if (cursor->Read(buffer, n) != n)
        throw DlsShortRead{};
}

void DlsReader::ReadId(char id[4]) { ReadExactly(id, 4); }

uint32_t DlsReader::ReadU32()
{
    ReadExactly(scratch.data(), 4);
    return LoadLe32(scratch.data());
}

uint16_t DlsReader::ReadU16()
{
    ReadExactly(scratch.data(), 2);
    return LoadLe16(scratch.data());
}

int8_t DlsReader::ReadS8()
{
    ReadExactly(scratch.data(), 1);
    return int8_t(scratch[0]);
}

const uint8_t* DlsReader::ReadBytes(uint32_t n)
{
    scratch.fill(0);
    const uint32_t kept = std::min<uint32_t>(n, uint32_t(scratch.size() - 1));
    ReadExactly(scratch.data(), kept);
    Skip(int64_t(n) - kept);
    return scratch.data();
}

void DlsReader::Skip(int64_t n) { cursor->Seek(cursor->Tell() + n); }
void DlsReader::SeekTo(int64_t offset) { cursor->Seek(offset); }

void DlsReader::SkipChunk()
{
    const uint32_t size = ReadU32();
    Skip(std::max<uint32_t>(size, 4));
    if (size > 4)
        SkipPadByte(size);
}

void DlsReader::SkipPadByte(uint32_t chunkSize)
{
    if ((chunkSize & 1) == 0)
        return;
    // A chunk id never starts with a zero byte, so a file written without the pad reads the same.
    uint8_t pad = 0;
    if (cursor->Read(&pad, 1) == 1 && pad != 0)
        Skip(-1);
}

// target: 0 the collection, 1 the current instrument, 2 the current wave.
void DlsReader::ReadInfoTexts(int target)
{
    for (;;) {
        char id[4];
        scratch.fill(0);
        const uint32_t got = cursor->Read(id, 4);
        if (got == 0)
            return;  // the file ends after the list
        if (got < 4)
            throw DlsShortRead{};
        int index = 0;
        while (index < kDlsInfoIdCount && std::memcmp(DlsInfoIds[index], id, 4) != 0)
            ++index;
        if (index == kDlsInfoIdCount) {
            Skip(-4);
            return;
        }
        const uint32_t size = ReadU32();
        const char* text = reinterpret_cast<const char*>(ReadBytes(size));
        if (target == 0) {
            collection->info[size_t(index)] = text;
        } else if (target == 1) {
            if (DlsInstrument* instrument = CurrentInstrument()) {
                if (std::memcmp(id, "INAM", 4) == 0)
                    instrument->name = text;
                else if (std::memcmp(id, "ISFT", 4) == 0)
                    instrument->software = text;
            }
        } else if (DlsWave* wave = CurrentWave()) {
            if (std::memcmp(id, "INAM", 4) == 0)
                wave->name = text;
        }
        // Zero bytes after the text are padding, whatever the size field said.
        uint8_t byte = 0;
        while (cursor->Read(&byte, 1) == 1) {
            if (byte != 0) {
                Skip(-1);
                break;
            }
        }
    }
}

DlsInstrument* DlsReader::CurrentInstrument()
{
    auto& instruments = collection->instruments;
    const int32_t i = collection->currentInstrument;
    if (!instruments || i < 0 || size_t(i) >= instruments->size())
        return nullptr;
    return &(*instruments)[size_t(i)];
}

DlsRegion* DlsReader::CurrentRegion()
{
    DlsInstrument* instrument = CurrentInstrument();
    const int32_t i = collection->currentRegion;
    if (instrument == nullptr || !instrument->regions || i < 0 ||
        size_t(i) >= instrument->regions->size())
        return nullptr;
    return &(*instrument->regions)[size_t(i)];
}

DlsWave* DlsReader::CurrentWave()
{
    auto& waves = collection->waves;
    const int32_t i = collection->currentWave;
    if (!waves || i < 0 || size_t(i) >= waves->size())
        return nullptr;
    return &(*waves)[size_t(i)];
}

GigaDimensionRegion* DlsReader::CurrentDimensionRegion(DlsRegion& region)
{
    const int32_t i = region.currentDimensionRegion;
    if (!region.dimensionRegions || i < 0 || size_t(i) >= region.dimensionRegions->size())
        return nullptr;
    return &(*region.dimensionRegions)[size_t(i)];
}

uint32_t DlsReader::TakeListEntries(uint32_t count)
{
    const uint32_t taken = uint32_t(std::min<int64_t>(count, listEntryBudget));
    listEntryBudget -= taken;
    return taken;
}

uint32_t DlsReader::BytesLeft() const
{
    return uint32_t(std::clamp<int64_t>(fileSize - cursor->Tell(), 0, UINT32_MAX));
}

void DlsReader::HookLins()
{
    collection->currentInstrument = -1;
    if (!collection->instruments)
        collection->instruments.emplace(TakeListEntries(collection->instrumentCount));
}

void DlsReader::HookIns() { ++collection->currentInstrument; }

void DlsReader::HookLrgn()
{
    collection->currentRegion = -1;
    if (DlsInstrument* instrument = CurrentInstrument()) {
        if (!instrument->regions)
            instrument->regions.emplace();
        const size_t held = instrument->regions->size();
        if (instrument->regionCount > held)
            instrument->regions->resize(held + TakeListEntries(uint32_t(instrument->regionCount - held)));
        else
            instrument->regions->resize(instrument->regionCount);
    }
}

void DlsReader::HookRgn() { ++collection->currentRegion; }

void DlsReader::HookWvpl()
{
    collection->currentWave = -1;
    if (!collection->waves)
        collection->waves.emplace(collection->poolTable ? collection->poolTable->cueCount : 0);
}

void DlsReader::HookWave()
{
    ++collection->currentWave;
    if (DlsWave* wave = CurrentWave())
        wave->compressed = false;
}

void DlsReader::HookVers()
{
    ReadU32();
    ReadU16();
    ReadU16();
    ReadU32();
}

void DlsReader::HookColh()
{
    ReadU32();
    collection->instrumentCount = ReadU32();
}

void DlsReader::HookList() { ReadU32(); }

void DlsReader::HookDlid() { Skip(ReadU32()); }

void DlsReader::HookInsh()
{
    ReadU32();
    const uint32_t regionCount = ReadU32();
    const uint32_t bank = ReadU32();
    const uint32_t program = ReadU32();
    if (DlsInstrument* instrument = CurrentInstrument()) {
        if (!instrument->regions)
            instrument->regions.emplace();
        instrument->regionCount = regionCount;
        instrument->bank = bank;
        instrument->program = program;
    }
}

void DlsReader::HookRgnh()
{
    ReadU32();
    uint32_t values[6];
    for (uint32_t& value : values)
        value = ReadU16();
    if (DlsRegion* region = CurrentRegion()) {
        region->keyLow = values[0];
        region->keyHigh = values[1];
        region->velocityLow = values[2];
        region->velocityHigh = values[3];
        region->options = values[4];
        region->keyGroup = values[5];
        if (!region->sample)
            region->sample.emplace();
        if (!region->loop)
            region->loop.emplace();
    }
}

void DlsReader::HookWsmp()
{
    const uint32_t chunkSize = ReadU32();
    DlsWaveSample read;
    read.size = ReadU32();
    read.unityNote = ReadU16();
    read.fineTune = ReadU16();
    read.attenuation = int32_t(ReadU32());
    for (int32_t& point : read.crossfade)
        point = ReadS8();
    read.loopCount = ReadU32();
    std::optional<DlsWaveLoop> loop;
    if (chunkSize == 36) {
        loop.emplace();
        loop->size = ReadU32();
        loop->type = ReadU32();
        loop->start = ReadU32();
        loop->length = ReadU32();
    }

    DlsRegion* region = CurrentRegion();
    if (region == nullptr)
        return;
    std::optional<DlsWaveSample>* sample = &region->sample;
    std::optional<DlsWaveLoop>* target = &region->loop;
    if (region->dimensionRegions) {
        GigaDimensionRegion* dimensionRegion = CurrentDimensionRegion(*region);
        if (dimensionRegion == nullptr)
            return;
        if (!dimensionRegion->sample)
            dimensionRegion->sample.emplace();
        if (!dimensionRegion->loop)
            dimensionRegion->loop.emplace();
        sample = &dimensionRegion->sample;
        target = &dimensionRegion->loop;
    }
    if (!*sample || !*target)
        return;  // "wsmp" before the region's "rgnh"
    // Only the DLS fields: the Giga values of a dimension region's sample come from its "3ewa".
    DlsWaveSample& s = **sample;
    s.size = read.size;
    s.unityNote = read.unityNote;
    s.fineTune = read.fineTune;
    s.attenuation = read.attenuation;
    s.crossfade = read.crossfade;
    s.loopCount = read.loopCount;
    if (loop)
        **target = *loop;
}

void DlsReader::HookWlnk()
{
    ReadU32();
    DlsWaveLink link;
    link.options = ReadU16();
    link.phaseGroup = ReadU16();
    link.channel = ReadU32();
    link.tableIndex = ReadU32();
    if (DlsRegion* region = CurrentRegion())
        region->link = link;
}

void DlsReader::HookPtbl()
{
    const uint32_t chunkSize = ReadU32();
    if (!collection->poolTable)
        collection->poolTable.emplace();
    DlsPoolTable& table = *collection->poolTable;
    table.size = ReadU32();
    const uint32_t stored = ReadU32();
    // No more offsets than the chunk holds.
    const uint32_t room = std::min(chunkSize >= 8 ? (chunkSize - 8) / 4 : 0, BytesLeft() / 4);
    table.cueCount = std::min(stored, room);
    table.cueOffsets.assign(table.cueCount, 0);
    for (uint32_t& offset : table.cueOffsets)
        offset = ReadU32();
}

void DlsReader::HookFmt()
{
    ReadU32();
    DlsWave read;
    read.formatTag = ReadU16();
    read.channels = ReadU16();
    read.sampleRate = ReadU32();
    read.bytesPerSecond = ReadU32();
    read.blockAlign = ReadU16();
    read.bitsPerSample = ReadU16();
    if (DlsWave* wave = CurrentWave()) {
        wave->formatTag = read.formatTag;
        wave->channels = read.channels;
        wave->sampleRate = read.sampleRate;
        wave->bytesPerSecond = read.bytesPerSecond;
        wave->blockAlign = read.blockAlign;
        wave->bitsPerSample = read.bitsPerSample;
    }
}

void DlsReader::HookData()
{
    const uint32_t size = ReadU32();
    if (DlsWave* wave = CurrentWave()) {
        // A size beyond the end of the file keeps only the bytes the file holds, so that the
        // frame count never asks for more than can be read.
        wave->dataSize = std::min(size, BytesLeft());
        wave->dataOffset = uint32_t(cursor->Tell());
    }
    Skip(size);
    SkipPadByte(size);
}

void DlsReader::HookSmpl()
{
    const uint32_t chunkSize = ReadU32();
    uint32_t values[9];
    for (uint32_t& value : values)
        value = ReadU32();
    // A stored count of 0 still gives one loop record; no more records are kept than one, or
    // than the chunk holds, and records the chunk has no room for stay zero and are not read.
    const uint32_t room = std::min(chunkSize >= 36 ? (chunkSize - 36) / 24 : 0, BytesLeft() / 24);
    const uint32_t records = std::max<uint32_t>(1, std::min(std::max<uint32_t>(values[7], 1), room));
    std::vector<DlsSampleLoop> loops(records);
    for (uint32_t i = 0; i < std::min(records, room); ++i) {
        DlsSampleLoop& loop = loops[i];
        loop.cueId = ReadU32();
        loop.type = ReadU32();
        loop.start = ReadU32();
        loop.end = ReadU32();
        loop.fraction = ReadU32();
        loop.playCount = ReadU32();
    }
    if (DlsWave* wave = CurrentWave()) {
        wave->manufacturer = values[0];
        wave->product = values[1];
        wave->samplePeriod = values[2];
        wave->unityNote = values[3] & 0x7F;
        wave->pitchFraction = values[4];
        wave->smpteFormat = values[5];
        wave->smpteOffset = values[6];
        wave->loopCount = records;
        wave->samplerDataSize = values[8];
        wave->loops = std::move(loops);
    }
}

bool DlsReader::SelectWave(int32_t wave)
{
    if (path.IsEmpty() || !collection)
        return false;
    if (wave == selectedWave)
        return true;
    blocks.clear();
    selectedWave = -1;
    if (!collection->waves || wave < 0 || size_t(wave) >= collection->waves->size())
        return false;
    const DlsWave& w = (*collection->waves)[size_t(wave)];
    // Every compressed mode carries a left and a right 16-bit channel.
    if (w.compressed && (w.channels != 2 || w.bitsPerSample != 16))
        return false;

    DiskFile file;
    if (file.Open(path, false, false, false, kAnyType) != kFileOk)
        return false;
    const int64_t size = file.GetSize();
    DlsFileCursor fileCursor(file, size);
    // Blocks end with the data, and with the file when the data claims more than it holds.
    const int64_t end = std::min<int64_t>(int64_t(w.dataOffset) + w.dataSize, size);
    int64_t position = w.dataOffset;
    DlsWaveBlock block;
    bool readable = true;
    while (position < end) {
        uint32_t nominal = kPlainBlockBytes;
        block.mode = 0;
        if (w.compressed) {
            fileCursor.Seek(position);
            uint8_t header[10];
            if (fileCursor.Read(header, 2) != 2)
                break;
            block.mode = LoadLe16(header);
            uint32_t starts = 0;
            switch (block.mode) {
            case 0x0000: nominal = 8192; break;
            case 0x0001:
            case 0x0100: nominal = 6144; starts = 2; break;
            case 0x0101: nominal = 4096; starts = 4; break;
            default: readable = false; break;
            }
            if (!readable || fileCursor.Read(header + 2, 2 * starts) != 2 * starts)
                break;
            const auto start = [&](int i) { return int16_t(LoadLe16(header + 2 + 2 * i)); };
            if (block.mode == 0x0001 || block.mode == 0x0101) {
                block.leftValue = start(0);
                block.leftStep = start(1);
            }
            if (block.mode == 0x0100) {
                block.rightValue = start(0);
                block.rightStep = start(1);
            } else if (block.mode == 0x0101) {
                block.rightValue = start(2);
                block.rightStep = start(3);
            }
            position += 2 + 2 * starts;
        }
        const int64_t left = end - position;
        if (left <= 0)
            break;
        block.size = uint32_t(std::min<int64_t>(nominal, left));
        switch (block.mode) {
        case 0x0001:
        case 0x0100: block.sampleCount = block.size / 3 * 2; break;
        case 0x0101: block.sampleCount = block.size; break;
        default: block.sampleCount = block.size / 2; break;
        }
        block.fileOffset = uint32_t(position);
        position += block.size;
        blocks.push_back(block);
    }
    file.Close();
    if (!readable) {
        blocks.clear();
        return false;
    }
    selectedWave = wave;
    return true;
}

uint32_t DlsReader::GetWaveFrameCount(int32_t wave)
{
    if (!SelectWave(wave))
        return 0;
    const DlsWave& w = (*collection->waves)[size_t(wave)];
    if (w.channels == 0)
        return 0;
    if (!w.compressed)
        return w.blockAlign == 0 ? 0 : w.dataSize / w.blockAlign;
    uint64_t samples = 0;
    for (const DlsWaveBlock& block : blocks)
        samples += block.sampleCount;
    return uint32_t(samples / 2);
}

double DlsCentsToFactor(int32_t value)
{
    return std::pow(2.0, double(value) * (1.0 / 78643200.0));
}

double GigaCutoffCurve(int32_t value)
{
    return std::log(1.0 + 2.0 * (double(value) * (1.0 / 127.0))) * 10.0 / 17.0;
}
