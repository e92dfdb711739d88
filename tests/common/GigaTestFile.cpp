#include "tests/common/GigaTestFile.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace notara::test {

std::string Le16(uint16_t value)
{
    return std::string{char(value & 0xFF), char(value >> 8)};
}

std::string Le32(uint32_t value)
{
    return Le16(uint16_t(value)) + Le16(uint16_t(value >> 16));
}

std::string RiffChunk(const char* id, const std::string& body, bool pad)
{
    std::string bytes = std::string(id, 4) + Le32(uint32_t(body.size())) + body;
    if (pad && body.size() % 2 == 1)
        bytes += '\0';
    return bytes;
}

std::string RiffList(const char* type, const std::string& content)
{
    return std::string("LIST") + Le32(uint32_t(content.size() + 4)) + std::string(type, 4) + content;
}

std::string InfoList(const std::vector<std::pair<std::string, std::string>>& texts)
{
    std::string content;
    for (const auto& [id, text] : texts)
        content += RiffChunk(id.c_str(), text + '\0');
    return RiffList("INFO", content);
}

std::string GigaFile(uint32_t instrumentCount, const std::string& content, int64_t riffSizeExtra,
                     uint16_t version)
{
    // The version's most significant word: the minor version, then the major one.
    std::string body = "DLS " + InfoList({{"INAM", "Test collection"}, {"ISFT", "tests"}}) +
                       RiffChunk("vers", Le16(1) + Le16(version) + Le32(3)) +
                       RiffChunk("colh", Le32(instrumentCount)) +
                       RiffChunk("dlid", std::string(16, '\x11')) + content;
    return "RIFF" + Le32(uint32_t(int64_t(body.size()) + riffSizeExtra)) + body;
}

std::string InshChunk(uint32_t regionCount, uint32_t bank, uint32_t program)
{
    return RiffChunk("insh", Le32(regionCount) + Le32(bank) + Le32(program));
}

std::string RgnhChunk(uint16_t keyLow, uint16_t keyHigh, uint16_t velocityLow, uint16_t velocityHigh)
{
    return RiffChunk("rgnh", Le16(keyLow) + Le16(keyHigh) + Le16(velocityLow) + Le16(velocityHigh) +
                                 Le16(1) + Le16(0));
}

std::string WsmpChunk(uint16_t unityNote, int16_t fineTune, int32_t attenuation, bool loop,
                      uint32_t loopStart, uint32_t loopLength)
{
    std::string body = Le32(20) + Le16(unityNote) + Le16(uint16_t(fineTune)) +
                       Le32(uint32_t(attenuation)) + Le32(0) + Le32(loop ? 1 : 0);
    if (loop)
        body += Le32(16) + Le32(0) + Le32(loopStart) + Le32(loopLength);
    return RiffChunk("wsmp", body);
}

std::string WlnkChunk(uint32_t tableIndex)
{
    return RiffChunk("wlnk", Le16(0) + Le16(0) + Le32(1) + Le32(tableIndex));
}

std::string LnkChunk(uint32_t count, const std::array<GigaTestDimension, 5>& dimensions,
                     const std::vector<uint32_t>& waveIndices)
{
    std::string body = Le32(count);
    for (const GigaTestDimension& d : dimensions)
        body += std::string{char(d.type), char(d.bits), char(d.startBit), char(d.mask)} + Le32(0);
    for (size_t i = 0; i < 32; ++i)
        body += Le32(i < waveIndices.size() ? waveIndices[i] : 0);
    return RiffChunk("3lnk", body);
}

void PutLe32(EwaBody& body, int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        body[size_t(offset + i)] = uint8_t(value >> (8 * i));
}

std::string EwaChunk(const EwaBody& body)
{
    return RiffChunk("3ewa", std::string(reinterpret_cast<const char*>(body.data()), body.size()));
}

std::string FmtChunk(uint16_t channels, uint32_t rate, uint16_t bits)
{
    const uint16_t align = uint16_t(channels * ((bits + 7) / 8));
    return RiffChunk("fmt ", Le16(1) + Le16(channels) + Le32(rate) + Le32(rate * align) +
                                 Le16(align) + Le16(bits));
}

std::string SmplChunk(uint32_t unityNote, uint32_t loopCount, uint32_t loopStart, uint32_t loopEnd)
{
    std::string body = Le32(0) + Le32(0) + Le32(22675) + Le32(unityNote) + Le32(0) + Le32(0) +
                       Le32(0) + Le32(loopCount) + Le32(0);
    if (loopCount > 0)
        body += Le32(0) + Le32(0) + Le32(loopStart) + Le32(loopEnd) + Le32(0) + Le32(0);
    return RiffChunk("smpl", body);
}

std::string PtblChunk(uint32_t cueCount)
{
    std::string body = Le32(8) + Le32(cueCount);
    for (uint32_t i = 0; i < cueCount; ++i)
        body += Le32(0);
    return RiffChunk("ptbl", body);
}

std::string WaveList(const std::string& name, uint16_t channels, uint16_t bits,
                     const std::string& data, bool compressed, uint32_t groupIndex)
{
    std::string content = FmtChunk(channels, 44100, bits);
    if (compressed)
        content += RiffChunk("ewav", std::string(12, '\0'));
    content += RiffChunk("data", data) + SmplChunk(60, 1, 0, 0) +
               RiffChunk("3gix", Le32(groupIndex)) + InfoList({{"INAM", name}});
    return RiffList("wave", content);
}

namespace {

// Encodes one channel's samples as deltas of the block's predictor (step -= d; value -= step).
struct Predictor {
    int32_t value = 0;
    int32_t step = 0;
    char Encode(int16_t sample)
    {
        const int32_t newStep = value - sample;
        const int32_t delta = step - newStep;
        if (delta < -128 || delta > 127)
            throw std::runtime_error("frames too steep for a delta byte");
        step = newStep;
        value = sample;
        return char(int8_t(delta));
    }
};

}  // namespace

std::string CompressedBlocks(const std::vector<int16_t>& frames, const std::vector<uint16_t>& modes)
{
    std::string out;
    const size_t frameCount = frames.size() / 2;
    size_t frame = 0;
    for (size_t b = 0; frame < frameCount; ++b) {
        const uint16_t mode = modes[std::min(b, modes.size() - 1)];
        // Every mode's nominal block holds 2048 frames.
        const size_t n = std::min<size_t>(2048, frameCount - frame);
        Predictor left{frames[2 * frame], 0};
        Predictor right{frames[2 * frame + 1], 0};
        out += Le16(mode);
        if (mode == 0x0001 || mode == 0x0101)
            out += Le16(uint16_t(left.value)) + Le16(uint16_t(left.step));
        if (mode == 0x0100 || mode == 0x0101)
            out += Le16(uint16_t(right.value)) + Le16(uint16_t(right.step));
        for (size_t i = 0; i < n; ++i, ++frame) {
            const int16_t l = frames[2 * frame];
            const int16_t r = frames[2 * frame + 1];
            switch (mode) {
            case 0x0000: out += Le16(uint16_t(l)) + Le16(uint16_t(r)); break;
            case 0x0001: out += left.Encode(l) + Le16(uint16_t(r)); break;
            case 0x0100: out += Le16(uint16_t(l)) + right.Encode(r); break;
            case 0x0101: out += std::string{left.Encode(l), right.Encode(r)}; break;
            default: throw std::runtime_error("unknown block mode");
            }
        }
    }
    return out;
}

std::vector<int16_t> SmoothStereoFrames(uint32_t frameCount)
{
    std::vector<int16_t> frames(2 * size_t(frameCount));
    for (uint32_t i = 0; i < frameCount; ++i) {
        frames[2 * i] = int16_t(std::lround(9000.0 * std::sin(i * 0.01)));
        frames[2 * i + 1] = int16_t(std::lround(-7000.0 * std::sin(i * 0.013 + 0.5)));
    }
    return frames;
}

}  // namespace notara::test
