// The patch text (the XML of an instrument, a multi or a module preset) through the reader's
// in-memory entry: the input is framed as the writer frames it (the 36-byte header, then the text
// as one zlib stream) and read into slot 0 of the process's engine; a text with a bank element is
// read as a multi.
#include <zlib.h>

#include <cstdint>
#include <cstring>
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    notara::fuzz::StartProcess();
    notara::fuzz::Engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool multi = text.find("VuRU_Bank") != std::string_view::npos;

    static std::vector<uint8_t> framed;
    uLongf packed = compressBound(uLong(size));
    framed.assign(PatchTextReader::kHeaderSize + packed, 0);
    PutU32(&framed[0], multi ? PatchTextReader::kMultiMagic : PatchTextReader::kInstrumentMagic);
    PutU32(&framed[4], PatchTextReader::kHeaderSize);
    framed[8] = uint8_t(PatchTextReader::kHighestVersion);
    if (compress2(&framed[PatchTextReader::kHeaderSize], &packed, data, uLong(size), 1) != Z_OK)
        return 0;
    framed.resize(PatchTextReader::kHeaderSize + packed);

    SamplerEngine& engine = notara::fuzz::Engine();
    {
        PatchTextReader reader(&engine);
        reader.ReadFromMemory(framed.data(), int64_t(framed.size()), multi ? -1 : 0, true);
    }
    notara::fuzz::ResetEngine();
    return 0;
}
