// The patch text (the XML of an instrument, a multi, a module preset or a drum kit) through the reader's
// in-memory entry: the input is framed as the writer frames it (the 36-byte header, then the text
// as one zlib stream) and read into slot 0 of the process's engine; a text with a bank element is
// read as a multi.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "fuzz/FuzzSupport.h"
#include "patch/PatchTextReader.h"

namespace {

void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// The text as one zlib stream of stored blocks: as valid as the writer's, without the cost of
// setting up a compressor for every input.
void AppendStored(std::vector<uint8_t>& out, const uint8_t* data, size_t size)
{
    out.push_back(0x78);
    out.push_back(0x01);
    size_t at = 0;
    do {
        const size_t length = std::min<size_t>(size - at, 65535);
        const bool last = at + length == size;
        out.push_back(last ? 1 : 0);
        out.push_back(uint8_t(length));
        out.push_back(uint8_t(length >> 8));
        out.push_back(uint8_t(~length));
        out.push_back(uint8_t(~length >> 8));
        out.insert(out.end(), data + at, data + at + length);
        at += length;
    } while (at < size);
    const uLong check = adler32(adler32(0, nullptr, 0), data, uInt(size));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(check >> shift));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool multi = text.find("VuRU_Bank") != std::string_view::npos;

    static std::vector<uint8_t> framed;
    framed.assign(PatchTextReader::kHeaderSize, 0);
    PutU32(&framed[0], multi ? PatchTextReader::kMultiMagic : PatchTextReader::kInstrumentMagic);
    PutU32(&framed[4], PatchTextReader::kHeaderSize);
    framed[8] = uint8_t(PatchTextReader::kHighestVersion);
    AppendStored(framed, data, size);

    SamplerEngine& engine = notara::fuzz::Engine();
    {
        PatchTextReader reader(&engine);
        reader.ReadFromMemory(framed.data(), int64_t(framed.size()), multi ? -1 : 0, true);
    }
    notara::fuzz::PlayLoadedInstruments();
    notara::fuzz::ResetEngine();
    return 0;
}
