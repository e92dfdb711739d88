// The WAV and AIFF readers: header chunks, data hand-over to the load finish, root key and loops.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/files/DiskFile.h"
#include "samples/LoopFit.h"
#include "samples/SampleData.h"
#include "samples/SampleFileRecords.h"

namespace {

// Frame counts above this would overflow the int32 frame arithmetic of the buffers (frames + 32
// guard samples) and of the renderers.
constexpr int64_t kMaxFrames = (int64_t(1) << 31) - 64;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The file a reader works on: a shared sample-file record that holds the location open (a
// container during a patch load), used in place and left open; else the reader's own file,
// opened here and closed on every way out. A record whose open failed holds its path with a
// closed file; reading through it would report a sound file as "not this format", so the reader
// opens the file itself then.
class ReaderFile
{
public:
    int Open(const ContentPath& location, const uint8_t* key)
    {
        SampleFileRecord* records = SampleFileCacheRecords();
        const int32_t index = FindSampleFileRecord(records, kSampleFileCacheSize, location);
        if (index >= 0 && records[index].file.IsOpen()) {
            m_file = &records[index].file;
        } else {
            if (m_own.Open(location, false, false, false, 0) != kFileOk)
                return 1;
            m_file = &m_own;
        }
        m_file->readKey = key;
        return 0;
    }
    Stream& Get() { return *m_file; }

private:
    DiskFile* m_file = nullptr;
    DiskFile m_own; // closes itself when the reader returns
};

// Bytes of the file from position on, 0 when it ends there or before.
int64_t BytesFrom(Stream& file, int64_t position)
{
    return std::max<int64_t>(file.GetSize() - position, 0);
}

// A chunk directly inside a RIFF chunk. Standard files pad odd chunks to an even size; files
// written without the pad byte are still read when the padded search finds nothing.
bool FindRiffChunk(Stream& file, ChunkInfo& chunk, const ChunkInfo& riff)
{
    return file.FindChunkWithin(chunk, riff, false, false, 2) ||
           file.FindChunkWithin(chunk, riff, false, false, 0);
}

// IFF bodies are always padded to an even size.
bool FindFormChunk(Stream& file, ChunkInfo& chunk, const ChunkInfo& form)
{
    return file.FindChunkWithin(chunk, form, true, false, 2);
}

// Truncates a position computed in double into an int32, saturating: loop positions scaled by a
// rate ratio can leave the int32 range of a hostile file.
int32_t SaturateToInt32(double value)
{
    if (!(value > double(INT32_MIN)))
        return INT32_MIN;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(value);
}

} // namespace

double ExtendedToDouble(const uint8_t* bytes)
{
    const bool negative = (bytes[0] & 0x80) != 0;
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    const uint32_t hi = Be32(bytes + 2); // holds the explicit integer bit
    const uint32_t lo = Be32(bytes + 6);
    if (hi == 0 && lo == 0 && exponent == 0 && !negative)
        return 0.0;
    // value = 2^(exponent - 16383) × (hi × 2^-31 + lo × 2^-63); ldexp scales exactly.
    double value = std::ldexp(double(lo), -63) + std::ldexp(double(hi), -31);
    value = std::ldexp(value, exponent - 16383);
    return negative ? -value : value;
}

int SampleData::ReadWav(const ContentPath& location, bool loadData, int64_t startOffset)
{
    ReaderFile reader;
    if (reader.Open(location, readKey) != 0)
        return 1;
    Stream& file = reader.Get();

    byteOrder = 0;
    ChunkInfo riff;
    riff.id = FourCC("RIFF");
    riff.type = FourCC("WAVE");
    if (file.Seek(startOffset, false) != kFileOk || !file.FindChunk(riff, false, 2))
        return 5;

    // "fmt ": u16 tag, u16 channels, u32 rate, u32 byte rate, u16 block align, u16 bits.
    ChunkInfo fmt;
    fmt.id = FourCC("fmt ");
    if (!FindRiffChunk(file, fmt, riff) || fmt.size < 16)
        return 2;
    uint8_t header[2048];
    const uint32_t fmtBytes = uint32_t(std::min<int32_t>(fmt.size, sizeof header));
    if (file.Read(header, fmtBytes, 0) != fmtBytes)
        return 2;
    const uint16_t tag = Le16(header);
    const uint16_t fileChannels = Le16(header + 2);
    const uint32_t rate = Le32(header + 4);
    const uint16_t bits = Le16(header + 14);
    if (fileChannels != 1 && fileChannels != 2)
        return 3;
    if (bits == 32 ? tag != 3 : (tag != 1 || (bits != 8 && bits != 16 && bits != 24)))
        return 3;

    ChunkInfo data;
    data.id = FourCC("data");
    if (!FindRiffChunk(file, data, riff) || data.size == 0)
        return 2;

    ReleaseBuffers();
    dataOffset = data.position;
    // The stored size is unsigned; a truncated file loads what it holds.
    const int64_t dataBytes = std::min<int64_t>(uint32_t(data.size), BytesFrom(file, dataOffset));
    const int64_t fileFrames = dataBytes / fileChannels / (bits / 8);
    if (fileFrames <= 0 || fileFrames > kMaxFrames)
        return 2;
    frames = int32_t(fileFrames);
    channels = fileChannels;
    fileRate = int32_t(std::min<uint32_t>(rate, INT32_MAX));
    bitsPerSample = bits;
    if (float(rate) < 1000.0f)
        return 2;
    fileKind = 1;

    if (loadData) {
        if (file.Seek(dataOffset, false) != kFileOk || FinishLoad(file, dataBytes, false, 0) != 0) {
            ReleaseBuffers();
            return 4;
        }
        if (frames == 0) {
            ReleaseBuffers();
            return 2;
        }
    }

    // "smpl": +12 u32 unity note, +28 i32 loop count, +36 loops of 24 bytes (cue id, type,
    // start, end, fraction, play count).
    ChunkInfo smpl;
    smpl.id = FourCC("smpl");
    if (!FindRiffChunk(file, smpl, riff))
        return 0;
    const int32_t wanted = std::min<int32_t>(smpl.size, sizeof header);
    if (wanted < 60)
        return 0;
    std::memset(header, 0, 60);
    const int32_t got = int32_t(file.Read(header, uint32_t(wanted), 0));
    if (got != wanted && got < 60)
        return 0;
    rootKey = uint16_t(Le32(header + 12));

    const int32_t declared = int32_t(Le32(header + 28));
    const int32_t present = (got - 36) / 24; // entries the read delivered whole
    const int32_t entries = std::max(0, std::min({declared, present, kLoopSlots}));
    const double f = 1.0 / rateRatio;
    int32_t slot = 0;
    for (int32_t i = 0; i < entries; ++i) {
        const uint8_t* entry = header + 36 + 24 * i;
        const uint32_t start = Le32(entry + 8);
        const uint32_t end = Le32(entry + 12);
        const uint32_t length = end - start + 1; // end is inclusive; wraps as stored files expect
        if (length < 4)
            continue;
        // In the frame grid of the loaded data: positions divided by the rate ratio.
        const double scaledStart = std::trunc(f * double(start));
        int64_t newStart = 0;
        int64_t newLength = 0;
        if (scaledStart <= double(frames)) {
            newStart = int64_t(scaledStart);
            newLength = int64_t(std::min(std::trunc(f * double(length)), double(INT32_MAX)));
            if (newStart + newLength >= frames)
                newLength = frames - newStart;
        }
        LoopRecord& loop = loops[slot++];
        loop.start = int32_t(newStart);
        loop.length = int32_t(newLength);
        loop.count = int32_t(Le32(entry + 20));
        loop.alternating = 0;
        loop.mode = 3; // until_end; the smpl loop type (backward, alternating) is not kept
        loop.tuning = 1.0f;
    }
    FitLoopsToSample(loops, 0, slot, frames);
    return 0;
}

int SampleData::ReadAiff(const ContentPath& location, bool loadData, int64_t startOffset)
{
    ReaderFile reader;
    if (reader.Open(location, readKey) != 0)
        return 1;
    Stream& file = reader.Get();

    byteOrder = 1;
    ChunkInfo form;
    form.id = FourCC("FORM");
    form.type = FourCC("AIFF");
    if (file.Seek(startOffset, false) != kFileOk || !file.FindChunk(form, true, 2))
        return 5;

    // "COMM": i16 channels, u32 frames, i16 sample size, 80-bit extended rate.
    ChunkInfo comm;
    comm.id = FourCC("COMM");
    if (!FindFormChunk(file, comm, form) || comm.size < 18)
        return 2;
    uint8_t header[20];
    if (file.Read(header, 18, 0) != 18)
        return 2;
    const int16_t fileChannels = int16_t(Be16(header));
    const uint32_t commFrames = Be32(header + 2);
    const int16_t sampleSize = int16_t(Be16(header + 6));
    if (fileChannels != 1 && fileChannels != 2)
        return 3;
    if (sampleSize != 8 && sampleSize != 16 && sampleSize != 24)
        return 3;
    // Converting a double outside the int32 range to an integer is undefined.
    const double rate = ExtendedToDouble(header + 8);
    if (!std::isfinite(rate) || rate >= 2147483648.0 || rate <= -2147483648.0)
        return 2;
    fileRate = int32_t(rate);
    if (fileRate < 1000)
        return 2;
    bitsPerSample = sampleSize;

    // "SSND": u32 offset, u32 block size, then offset bytes before the first sample byte.
    ChunkInfo ssnd;
    ssnd.id = FourCC("SSND");
    if (!FindFormChunk(file, ssnd, form))
        return 2;
    uint8_t ssndHeader[8];
    if (file.Read(ssndHeader, 8, 0) != 8)
        return 2;
    const int64_t skip = Be32(ssndHeader);
    const int64_t firstByte = ssnd.position + 8 + skip;
    // The frames that COMM declares, but no more than the SSND body and the file hold.
    const int64_t frameBytes = int64_t(sampleSize / 8) * fileChannels;
    const int64_t bodyBytes =
        std::min<int64_t>(int64_t(ssnd.size) - 8 - skip, BytesFrom(file, firstByte));
    const int64_t fileFrames = std::min<int64_t>(commFrames, std::max<int64_t>(bodyBytes, 0) / frameBytes);
    if (fileFrames <= 0 || fileFrames > kMaxFrames)
        return 2;

    ReleaseBuffers();
    frames = int32_t(fileFrames);
    channels = fileChannels;
    if (file.Seek(firstByte, false) != kFileOk)
        return 2;
    dataOffset = firstByte;
    fileKind = 2;

    if (loadData) {
        if (FinishLoad(file, fileFrames * frameBytes, true, 0) != 0) {
            ReleaseBuffers();
            return 4;
        }
        if (frames == 0) {
            ReleaseBuffers();
            return 2;
        }
    }

    // "INST": i8 base note, 7 bytes not used, sustain loop (i16 play mode, u16 begin marker id,
    // u16 end marker id), release loop (the same).
    ChunkInfo instChunk;
    instChunk.id = FourCC("INST");
    if (!FindFormChunk(file, instChunk, form))
        return 0;
    if (instChunk.size < 20 || file.Read(header, 20, 0) != 20)
        return 2;
    rootKey = uint16_t(int16_t(int8_t(header[0])));
    struct LoopMarkers
    {
        int16_t playMode;
        uint16_t begin;
        uint16_t end;
    };
    const LoopMarkers sustain{int16_t(Be16(header + 8)), Be16(header + 10), Be16(header + 12)};
    const LoopMarkers release{int16_t(Be16(header + 14)), Be16(header + 16), Be16(header + 18)};

    // "MARK": i16 count, then per marker u16 id, i32 position, a name length byte and the name.
    ChunkInfo markChunk;
    markChunk.id = FourCC("MARK");
    if (!FindFormChunk(file, markChunk, form))
        return 0;
    uint8_t countBytes[2];
    if (file.Read(countBytes, 2, 0) != 2)
        return 2;
    const int32_t count = std::min<int32_t>(int16_t(Be16(countBytes)), 8);

    // Writers disagree on whether a name of even length is followed by a pad byte. The first
    // pass assumes no name is padded, the second that every name is; a pass that does not end
    // exactly at the chunk's end fails, and the second pass keeps what it read.
    struct Marker
    {
        uint16_t id;
        int32_t position;
    };
    Marker markers[8];
    int32_t markersRead = 0;
    const int64_t markStart = file.Tell();
    for (int pad = 0; pad <= 1; ++pad) {
        if (pad == 1 && file.Seek(markStart, false) != kFileOk)
            break;
        int64_t remaining = int64_t(markChunk.size) - 2;
        markersRead = 0;
        bool failed = false;
        while (remaining != 0) {
            if (markersRead >= count || remaining < 7) {
                failed = true;
                break;
            }
            uint8_t entry[7];
            if (file.Read(entry, 7, 0) != 7)
                return 2;
            const int64_t skipBytes = int64_t(entry[6]) + pad;
            if (7 + skipBytes > remaining) {
                failed = true;
                break;
            }
            markers[markersRead].id = Be16(entry);
            markers[markersRead].position = int32_t(Be32(entry + 2));
            file.Seek(skipBytes, true);
            remaining -= 7 + skipBytes;
            ++markersRead;
        }
        if (!failed)
            break;
    }

    // A loop is stored only when it lies inside the sample and spans at least 4 frames.
    int32_t slot = 0;
    auto storeLoop = [&](const LoopMarkers& m, int8_t mode) {
        if (m.playMode < 1 || markersRead == 0)
            return;
        int64_t start = -1;
        int64_t end = -1;
        for (int32_t i = 0; i < markersRead; ++i) {
            const int64_t position = SaturateToInt32(std::trunc(double(markers[i].position) / rateRatio + 0.5));
            if (markers[i].id == m.begin)
                start = position;
            if (markers[i].id == m.end)
                end = position;
        }
        if (start < 0 || end < 5)
            return;
        end = std::min<int64_t>(end, frames);
        if (start + 4 > end)
            return;
        LoopRecord& loop = loops[slot++];
        loop.start = int32_t(start);
        loop.length = int32_t(end - start);
        loop.count = 0;
        loop.alternating = m.playMode == 2 ? 1 : 0;
        loop.mode = mode;
        loop.tuning = 1.0f;
    };
    storeLoop(sustain, 4); // until_release
    storeLoop(release, 3); // until_end
    FitLoopsToSample(loops, 0, slot, frames);
    return 0;
}
