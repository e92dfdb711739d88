// HALion program files: the chunk reader over the input in memory, then the whole import into a
// slot (the samples as Engine() loads them), played.
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "importers/halion/HalionFile.h"
#include "importers/halion/HalionImporter.h"
#include "platform/memory/MemoryBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    notara::fuzz::StartProcess();
    MemoryBlock image(true);
    if (!notara::fuzz::CopyToImage(data, size, image))
        return 0;
    HalionProgramFile file;
    if (ReadHalionImage(image, file) != 0)
        return 0;
    notara::fuzz::ImportScratchFile(&HalionImporter, "input.fxp", data, size);
    return 0;
}
