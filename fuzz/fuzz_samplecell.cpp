// SampleCell instruments and banks: the chunk reader over the input in memory, then the whole
// instrument import into a slot, or the bank import into the multi (samples as Engine() loads
// them, instrument files named by a bank are mostly missing and asked for), played.
#include <cstdint>
#include <cstring>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "fuzz/FuzzSupport.h"
#include "importers/samplecell/SampleCellFile.h"
#include "importers/samplecell/SampleCellImporter.h"
#include "platform/memory/MemoryBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    notara::fuzz::StartProcess();
    MemoryBlock image(true);
    if (image.Alloc(size, false) != kMemoryOk)
        return 0;
    if (size > 0)
        std::memcpy(image.GetData(), data, size);
    SampleCellInstrumentFile instrument;
    SampleCellBankFile bank;
    const bool isInstrument = ParseSampleCellInstrument(image, instrument) == 0;
    const bool isBank = ParseSampleCellBank(image, bank) == 0;
    if (!isInstrument && !isBank)
        return 0;
    const ContentPath location =
        notara::fuzz::HostContentPath(notara::fuzz::WriteScratchFile(isBank ? "input.bnk" : "input.ins", data, size));
    if (isInstrument)
        SampleCellImporter(notara::fuzz::Engine(), 0, location, ImportArgs());
    else
        SampleCellBankImporter(notara::fuzz::Engine(), location);
    notara::fuzz::PlayLoadedInstruments();
    notara::fuzz::ResetEngine();
    return 0;
}
