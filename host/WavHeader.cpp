// RIFF/WAVE header reading: "RIFF", u32 size, "WAVE", then chunks of a 4-byte id, a u32 length
// (little-endian) and the body, padded to an even length. "fmt " holds u16 tag, u16 channels,
// u32 rate, u32 byte rate, u16 block align, u16 bits.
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
    size_t pos = 12;
    while (size - pos >= 8) {
        const uint8_t* chunk = data + pos;
        const uint32_t length = Le32(chunk + 4);
        const size_t available = size - pos - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || available < 16) {
                error = "a short fmt chunk";
                return false;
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
                return false;
            }
            const uint64_t inFile = fileSize - pos - 8;
            info.dataBytes = length <= inFile ? length : uint32_t(inFile);
            return true;
        }
        if (length > available)
            break;
        pos += 8 + size_t(length) + (length & 1u);
        if (pos > size)
            break;
    }
    error = haveFormat ? "no data chunk" : "no fmt chunk";
    return false;
}

bool ReadWavFileHeader(const std::string& path, WavInfo& info, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    // The chunk headers sit at the front; the file size bounds the data chunk.
    in.seekg(0, std::ios::end);
    const uint64_t fileSize = uint64_t(in.tellg());
    in.seekg(0);
    std::vector<uint8_t> bytes(size_t(fileSize < 65536 ? fileSize : 65536));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!in || !ReadWavHeader(bytes.data(), bytes.size(), info, error, fileSize)) {
        if (!in)
            error = "cannot be read";
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace notara::host
