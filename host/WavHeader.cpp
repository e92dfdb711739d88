// RIFF/WAVE header reading: "RIFF", u32 size, "WAVE", then chunks of a 4-byte id, a u32 length
// (little-endian) and the body, padded to an even length. "fmt " holds u16 tag, u16 channels,
// u32 rate, u32 byte rate, u16 block align, u16 bits. FORM/AIFF likewise with big-endian values:
// "COMM" holds u16 channels, u32 frames, u16 bits and an 80-bit rate; "SSND" u32 offset, u32 block
// size, then the samples.
#include "host/WavHeader.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace notara::host {
namespace {

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

uint16_t Be16(const uint8_t* p)
{
    return uint16_t(p[1] | p[0] << 8);
}

// The 80-bit extended value (sign, 15-bit exponent biased by 16383, 64-bit mantissa with its
// integer bit) as a whole rate; 0 for values that are no rate.
uint32_t ExtendedToRate(const uint8_t* p)
{
    if ((p[0] & 0x80) != 0)
        return 0;
    const int exponent = int(Be16(p) & 0x7FFF) - 16383;
    const uint64_t mantissa = uint64_t(Be32(p + 2)) << 32 | Be32(p + 6);
    if (exponent < 0 || exponent > 31)
        return 0;
    return uint32_t(mantissa >> (63 - exponent));
}

using HeaderReader = bool (*)(const uint8_t*, size_t, WavInfo&, std::string&, uint64_t);

// Reads the first 64 KiB of the file (where the chunk headers sit) with the reader; the file's
// size bounds the data chunk.
bool ReadHeaderFile(const std::string& path, WavInfo& info, std::string& error, HeaderReader reader)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    in.seekg(0, std::ios::end);
    const uint64_t fileSize = uint64_t(in.tellg());
    in.seekg(0);
    std::vector<uint8_t> bytes(size_t(fileSize < 65536 ? fileSize : 65536));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    if (!reader(bytes.data(), bytes.size(), info, error, fileSize)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

enum class ChunkStep
{
    kNext,
    kFound,
    kFailed
};

// Walks the chunks from offset 12 (a 4-byte id, a u32 length in the file's byte order, the body
// padded to an even length) while their headers lie in the bytes; visit(chunk, length, bytes of
// the body in data, bytes of the body in the file) decides. True when a visit found what it
// looked for; false when one failed or the chunks ran out.
template <class Visit>
bool WalkChunks(const uint8_t* data, size_t size, uint64_t fileSize, bool bigEndian, Visit visit)
{
    size_t pos = 12;
    while (size - pos >= 8) {
        const uint8_t* chunk = data + pos;
        const uint32_t length = bigEndian ? Be32(chunk + 4) : Le32(chunk + 4);
        const size_t available = size - pos - 8;
        switch (visit(chunk, length, available, fileSize - pos - 8)) {
        case ChunkStep::kFound: return true;
        case ChunkStep::kFailed: return false;
        case ChunkStep::kNext: break;
        }
        if (length > available)
            break;
        pos += 8 + size_t(length) + (length & 1u);
        if (pos > size)
            break;
    }
    return false;
}

} // namespace

bool ReadWavHeader(const uint8_t* data, size_t size, WavInfo& info, std::string& error,
                   uint64_t fileSize)
{
    if (fileSize < size)
        fileSize = size;
    info = WavInfo{};
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false;
    bool failed = false;
    const bool found = WalkChunks(data, size, fileSize, false, [&](const uint8_t* chunk, uint32_t length,
                                                                   size_t available, uint64_t inFile) {
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || available < 16) {
                error = "a short fmt chunk";
                failed = true;
                return ChunkStep::kFailed;
            }
            info.formatTag = Le16(chunk + 8);
            info.channels = Le16(chunk + 10);
            info.sampleRate = Le32(chunk + 12);
            info.blockAlign = Le16(chunk + 20);
            info.bitsPerSample = Le16(chunk + 22);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = "a data chunk before the fmt chunk";
                failed = true;
                return ChunkStep::kFailed;
            }
            info.dataBytes = length <= inFile ? length : uint32_t(inFile);
            return ChunkStep::kFound;
        }
        return ChunkStep::kNext;
    });
    if (!found && !failed)
        error = haveFormat ? "no data chunk" : "no fmt chunk";
    return found;
}

bool ReadWavFileHeader(const std::string& path, WavInfo& info, std::string& error)
{
    return ReadHeaderFile(path, info, error, ReadWavHeader);
}

bool ReadAiffHeader(const uint8_t* data, size_t size, WavInfo& info, std::string& error, uint64_t fileSize)
{
    if (fileSize < size)
        fileSize = size;
    info = WavInfo{};
    if (size < 12 || std::memcmp(data, "FORM", 4) != 0 || std::memcmp(data + 8, "AIFF", 4) != 0) {
        error = "not a FORM/AIFF file";
        return false;
    }
    bool haveCommon = false;
    bool failed = false;
    uint32_t frames = 0;
    auto fail = [&](const char* text) {
        error = text;
        failed = true;
        return ChunkStep::kFailed;
    };
    const bool found = WalkChunks(data, size, fileSize, true, [&](const uint8_t* chunk, uint32_t length,
                                                                  size_t available, uint64_t inFile) {
        if (std::memcmp(chunk, "COMM", 4) == 0) {
            if (length < 18 || available < 18)
                return fail("a short COMM chunk");
            info.channels = Be16(chunk + 8);
            frames = Be32(chunk + 10);
            info.bitsPerSample = Be16(chunk + 14);
            info.sampleRate = ExtendedToRate(chunk + 16);
            info.blockAlign = uint16_t(info.channels * ((info.bitsPerSample + 7u) / 8u));
            haveCommon = true;
        } else if (std::memcmp(chunk, "SSND", 4) == 0) {
            if (!haveCommon)
                return fail("an SSND chunk before the COMM chunk");
            if (length < 8 || available < 8)
                return fail("a short SSND chunk");
            const uint64_t offset = Be32(chunk + 8);
            if (length > inFile || offset > length - 8u)
                return fail("an SSND chunk longer than the file");
            if (uint64_t(frames) * info.blockAlign > length - 8u - offset)
                return fail("more frames in COMM than the file holds");
            info.dataBytes = frames * uint32_t(info.blockAlign);
            return ChunkStep::kFound;
        }
        return ChunkStep::kNext;
    });
    if (!found && !failed)
        error = haveCommon ? "no SSND chunk" : "no COMM chunk";
    return found;
}

bool ReadAiffFileHeader(const std::string& path, WavInfo& info, std::string& error)
{
    return ReadHeaderFile(path, info, error, ReadAiffHeader);
}

} // namespace notara::host
