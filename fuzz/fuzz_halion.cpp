// HALion program files: the chunk reader over the input in memory, then the whole import into a
// slot (the samples come from memory).
#include <cstdint>
#include <cstring>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "fuzz/FuzzSupport.h"
#include "importers/halion/HalionFile.h"
#include "importers/halion/HalionImporter.h"
#include "platform/memory/MemoryBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    notara::fuzz::StartProcess();
    MemoryBlock image(true);
    if (image.Alloc(size, false) != kMemoryOk)
        return 0;
    if (size > 0)
        std::memcpy(image.GetData(), data, size);
    HalionProgramFile file;
    if (ReadHalionImage(image, file) != 0)
        return 0;
    const ContentPath location =
        notara::fuzz::HostContentPath(notara::fuzz::WriteScratchFile("input.fxp", data, size));
    HalionImporter(notara::fuzz::Engine(), 0, location, ImportArgs());
    notara::fuzz::ResetEngine();
    return 0;
}
