// A whole instrument (.vpi) or multi (.vpm) file through the engine's patch load: the input is
// written to one reused file of the scratch folder, named as a multi when it starts with a multi
// magic (either byte order) and as an instrument otherwise, and loaded into the first free slot.
#include <cstdint>

#include "engine/core/SamplerEngine.h"
#include "fuzz/FuzzSupport.h"
#include "patch/PatchTextReader.h"

namespace {

bool StartsWithMultiMagic(const uint8_t* data, size_t size)
{
    if (size < 4)
        return false;
    const uint32_t little = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                            uint32_t(data[3]) << 24;
    const uint32_t big = __builtin_bswap32(little);
    for (uint32_t magic : {PatchTextReader::kMultiMagic, PatchTextReader::kMultiMagicAlt})
        if (little == magic || big == magic)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* name = StartsWithMultiMagic(data, size) ? "input.vpm" : "input.vpi";
    const ContentPath path =
        notara::fuzz::HostContentPath(notara::fuzz::WriteScratchFile(name, data, size));
    notara::fuzz::Engine().LoadPatch(-1, path, false, false, true, true);
    notara::fuzz::PlayLoadedInstruments();
    notara::fuzz::ResetEngine();
    return 0;
}
