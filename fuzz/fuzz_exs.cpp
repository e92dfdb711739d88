// EXS files: the record reader over the input in memory, then the whole import into a slot (the
// samples as Engine() loads them), played.
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "importers/exs/ExsFile.h"
#include "importers/exs/ExsImporter.h"
#include "platform/memory/MemoryBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    notara::fuzz::StartProcess();
    MemoryBlock image(true);
    if (!notara::fuzz::CopyToImage(data, size, image))
        return 0;
    ExsFile file;
    if (ReadExsImage(image, file) != 0)
        return 0;
    notara::fuzz::ImportScratchFile(&ExsImporter, "input.exs", data, size);
    return 0;
}
