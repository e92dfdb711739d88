// Drum kit scripts: the field readers over the input as text, then the whole import into a slot
// (the samples as Engine() loads them), played.
#include <cstdint>
#include <string>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "fuzz/FuzzSupport.h"
#include "importers/lm4/LM4Importer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    notara::fuzz::StartProcess();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* cursor = text.c_str();
    ReadTextField(&cursor);
    LM4PadList pads;
    ReadLM4Pads(&cursor, pads);
    const ContentPath location =
        notara::fuzz::HostContentPath(notara::fuzz::WriteScratchFile("input.txt", data, size));
    LM4Importer(notara::fuzz::Engine(), 0, location, ImportArgs());
    notara::fuzz::PlayLoadedInstruments();
    notara::fuzz::ResetEngine();
    return 0;
}
