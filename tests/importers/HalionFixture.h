#pragma once

// HALion program files written from a small description: the VST program header, program chunks,
// sample chunks (head, optional 70-byte reference block, two texts, the 1320-byte parameter
// block) and foreign chunks, every number big-endian and any chunk size overridable.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace notara::test {

inline void PutBe32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(v >> (24 - 8 * i)));
}

inline void PutBeAt(std::string& out, size_t offset, const void* value, size_t width)
{
    const auto* p = static_cast<const uint8_t*>(value);
    for (size_t i = 0; i < width; ++i)
        out[offset + i] = char(p[width - 1 - i]);
}

// The parameter block, filled field by field at its byte offsets.
struct HalionBlockDesc
{
    std::string bytes = std::string(1320, '\0');

    HalionBlockDesc()
    {
        Double(0x248, 1.0);  // zone volume
        Double(0x250, 0.5);  // zone pan
        Float(0x268, 0.5f);  // fine tune: none
        Float(0x270, 1.0f);  // cutoff open
        Float(0x278, 0.5f);  // no filter envelope
        Int(0x2b0, 127);     // highest key
        Int(0x2b8, 127);     // highest velocity
        Int(0x2c8, 60);      // root key
    }
    HalionBlockDesc& Int(size_t offset, int32_t v) { PutBeAt(bytes, offset, &v, 4); return *this; }
    HalionBlockDesc& Float(size_t offset, float v) { PutBeAt(bytes, offset, &v, 4); return *this; }
    HalionBlockDesc& Double(size_t offset, double v) { PutBeAt(bytes, offset, &v, 8); return *this; }
    // Envelope 1 (filter) at 0x0c0, 2 (amplitude) at 0x160.
    HalionBlockDesc& EnvelopePoint(int envelope, int point, double time, double level)
    {
        const size_t base = envelope == 1 ? 0x0c0 : 0x160;
        Double(base + 0x10 + 16 * size_t(point), time);
        return Double(base + 0x18 + 16 * size_t(point), level);
    }
    HalionBlockDesc& EnvelopeCounts(int envelope, int32_t points, int32_t sustain)
    {
        const size_t base = envelope == 1 ? 0x0c0 : 0x160;
        Int(base + 0x04, points);
        return Int(base + 0x90, sustain);
    }
    HalionBlockDesc& Slope(int envelope, int stage, double value)
    {
        return Double((envelope == 1 ? 0x46c : 0x4ac) + 8 * size_t(stage), value);
    }
    HalionBlockDesc& Row(int row, int32_t source, int32_t parameter, int32_t destination)
    {
        const size_t base = row < 6 ? 0x200 + 12 * size_t(row) : 0x3c0 + 12 * size_t(row - 6);
        Int(base, source);
        Int(base + 4, parameter);
        return Int(base + 8, destination);
    }
    HalionBlockDesc& Depth(int32_t parameter, float value)
    {
        return Float(parameter <= 25 ? 0x284 + 4 * size_t(parameter) : 0x338 + 4 * size_t(parameter), value);
    }
    // Loop 0 or 1: start, end, mode, crossfade.
    HalionBlockDesc& Loop(int loop, double start, double end, int32_t mode, int32_t crossfade = 0)
    {
        const size_t base = 0x30 * size_t(loop);
        Double(base, start);
        Double(base + 8, end);
        Int(base + 0x28, crossfade);
        return Int(base + 0x2c, mode);
    }
};

struct HalionChunkDesc
{
    std::string id = "HaSm";
    // A sample chunk: texts and block; other identifiers: the body as given.
    std::string path = "a.wav";
    std::string secondText = "x";
    bool referenceBlock = false;
    uint8_t firstByte = 0; // the byte at offset 16 when there is no reference block and it is not 0
    HalionBlockDesc block;
    std::string body;
    // The size written instead of the real one, when set.
    bool overrideSize = false;
    uint32_t size = 0;
    // Bytes of the body cut off the end (to make a damaged chunk at the file's end).
    size_t cut = 0;
    // Program chunks: the sample count, the voice counts and the name.
    int32_t count = 0;
    int32_t voices[16] = {};
    std::string name;
};

inline HalionChunkDesc HalionProgramChunk(int32_t count, const std::string& name = "Prog")
{
    HalionChunkDesc c;
    c.id = "HaPa";
    c.count = count;
    c.name = name;
    return c;
}

inline HalionChunkDesc HalionSampleChunk(const std::string& path, const HalionBlockDesc& block = HalionBlockDesc())
{
    HalionChunkDesc c;
    c.path = path;
    c.block = block;
    return c;
}

inline std::string HalionChunkBytes(const HalionChunkDesc& c)
{
    std::string body;
    if (c.id == "HaPa") {
        body = std::string(1240, '\0');
        PutBeAt(body, 8, &c.count, 4);
        for (int i = 0; i < 16; ++i)
            PutBeAt(body, 296 + 4 * size_t(i), &c.voices[i], 4);
        std::memcpy(&body[360], c.name.data(), std::min<size_t>(c.name.size(), 880));
    } else if (c.id == "HaSm") {
        body = std::string(8, '\0');
        if (c.referenceBlock)
            body += std::string(1, char(0xFF)) + std::string(69, 'r');
        if (c.firstByte != 0 && !c.referenceBlock)
            body += std::string(1, char(c.firstByte));
        body += c.path;
        body.push_back('\0');
        body += c.secondText;
        body.push_back('\0');
        body += c.block.bytes;
    } else {
        body = c.body;
    }
    std::string out = c.id;
    PutBe32(out, c.overrideSize ? c.size : uint32_t(body.size()));
    out += body.substr(0, body.size() - std::min(c.cut, body.size()));
    return out;
}

inline std::string HalionHeader(const std::string& plugin = "VsSr")
{
    std::string out = "CcnK";
    PutBe32(out, 0);
    out += "FPCh";
    PutBe32(out, 1);
    out += plugin;
    PutBe32(out, 1);
    PutBe32(out, 1);
    out += std::string(28, '\0');
    PutBe32(out, 0);
    return out;
}

inline std::string WriteHalion(const std::vector<HalionChunkDesc>& chunks, const std::string& plugin = "VsSr")
{
    std::string out = HalionHeader(plugin);
    for (const HalionChunkDesc& c : chunks)
        out += HalionChunkBytes(c);
    return out;
}

// A program chunk followed by one sample chunk per block.
inline std::string WriteHalionProgram(const std::vector<HalionBlockDesc>& blocks, const std::string& name = "Prog",
                                      const std::vector<std::string>& paths = {})
{
    std::vector<HalionChunkDesc> chunks{HalionProgramChunk(int32_t(blocks.size()), name)};
    for (size_t i = 0; i < blocks.size(); ++i)
        chunks.push_back(HalionSampleChunk(i < paths.size() ? paths[i] : "s" + std::to_string(i) + ".wav", blocks[i]));
    return WriteHalion(chunks);
}

} // namespace notara::test
