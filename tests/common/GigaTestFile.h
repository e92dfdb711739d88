#pragma once

// Giga files composed byte by byte for tests: RIFF chunks and lists, the fixed prefix, and the
// chunks of instruments, regions, dimension tables and waves. Each helper returns the bytes of
// one item, so a damaged file is a good one with one item changed, left out or cut.
// Plain waves and compressed blocks are written as a Giga file holds them.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace notara::test {

std::string Le16(uint16_t value);
std::string Le32(uint32_t value);

// id, size, body and a zero pad byte when the size is odd (pad false leaves it out).
std::string RiffChunk(const char* id, const std::string& body, bool pad = true);
// "LIST", size, type, content.
std::string RiffList(const char* type, const std::string& content);
// INFO list of zero-terminated texts, each padded to an even size.
std::string InfoList(const std::vector<std::pair<std::string, std::string>>& texts);
// "RIFF", size, "DLS ", the collection INFO list, "vers" (of the given major version), "colh" and
// "dlid", then the content. riffSizeExtra is added to the true RIFF size.
std::string GigaFile(uint32_t instrumentCount, const std::string& content,
                     int64_t riffSizeExtra = 0, uint16_t version = 0);

std::string InshChunk(uint32_t regionCount, uint32_t bank, uint32_t program);
std::string RgnhChunk(uint16_t keyLow, uint16_t keyHigh, uint16_t velocityLow = 0,
                      uint16_t velocityHigh = 127);
// 20 bytes without a loop, 36 with one (start, length).
std::string WsmpChunk(uint16_t unityNote, int16_t fineTune, int32_t attenuation, bool loop,
                      uint32_t loopStart = 0, uint32_t loopLength = 0);
std::string WlnkChunk(uint32_t tableIndex);

struct GigaTestDimension {
    uint8_t type = 0;
    uint8_t bits = 0;
    int8_t startBit = 0;
    uint8_t mask = 0;
};
// A 172-byte "3lnk" body.
std::string LnkChunk(uint32_t count, const std::array<GigaTestDimension, 5>& dimensions,
                     const std::vector<uint32_t>& waveIndices);
// A 140-byte "3ewa" body with bytes set at their offsets.
using EwaBody = std::array<uint8_t, 140>;
void PutLe32(EwaBody& body, int offset, uint32_t value);
std::string EwaChunk(const EwaBody& body);

std::string FmtChunk(uint16_t channels, uint32_t rate, uint16_t bits);
// One loop of the given start and end (a stored loop count of loops).
std::string SmplChunk(uint32_t unityNote, uint32_t loopCount, uint32_t loopStart, uint32_t loopEnd);
std::string PtblChunk(uint32_t cueCount);
// A "wave" list: fmt, an ewav marker when compressed, data, smpl, 3gix and the name's INFO list.
std::string WaveList(const std::string& name, uint16_t channels, uint16_t bits,
                     const std::string& data, bool compressed = false, uint32_t groupIndex = 0);

// Compressed blocks of 16-bit stereo frames (interleaved left, right), one mode per block: the
// header word, the start values and the stored bytes. The frames must be smooth enough for the
// deltas to fit a byte (second differences within -128 .. 127); mode 0x0000 stores them plainly.
// Frames left over after the given blocks go into the last one's mode, block by block.
std::string CompressedBlocks(const std::vector<int16_t>& frames, const std::vector<uint16_t>& modes);
// Smooth stereo test frames: two slow sine waves.
std::vector<int16_t> SmoothStereoFrames(uint32_t frameCount);

}  // namespace notara::test
