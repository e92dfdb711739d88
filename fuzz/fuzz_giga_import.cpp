// A Giga file's instruments imported into a slot: the parse through the pool's own reader, then
// regions, dimension links and articulations walked into groups, zones, start criteria, modulator
// slots and routing (the waves read from the input itself), and played. The
// first instruments of the input are imported one after the other, with the filter bypass taken
// from the input's size so that both forms of the filter mapping run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/SamplerEngine.h"
#include "fuzz/FuzzSupport.h"
#include "importers/Importers.h"
#include "importers/dls/DlsReader.h"
#include "importers/dls/GigaImporter.h"
#include "settings/Preferences.h"

namespace {

SamplerEngine& GigaEngine()
{
    // The pool makes its Giga reader when the engine is made, so the readers come first.
    static SamplerEngine& engine = [] () -> SamplerEngine& {
        RegisterImporters();
        // The patch + samples mode asks for a save dialog; the plain import is what is fuzzed.
        activateQBSOnLoad_Giga = false;
        return notara::fuzz::Engine();
    }();
    return engine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SamplerEngine& engine = GigaEngine();
    // A new name per input: the pool's reader answers a path whose size and modification time
    // are unchanged from its cache, and a rewritten scratch file may keep both.
    static uint64_t serial = 0;
    static std::string previous;
    if (!previous.empty())
        std::remove(previous.c_str());
    const std::string name = "input" + std::to_string(serial++) + ".gig";
    previous = notara::fuzz::WriteScratchFile(name.c_str(), data, size);
    const ContentPath file = notara::fuzz::HostContentPath(previous);
    // The importer parses through the same reader and finds this parse in its cache.
    auto* reader = dynamic_cast<DlsReader*>(engine.voicePool.gigaState);
    if (reader == nullptr)
        std::abort();
    const int32_t parsed = reader->Parse(file);
    if (parsed != kDlsParsed && parsed != kDlsStoppedAtUnknownId)
        return 0;
    const DlsCollection& model = *reader->GetCollection();
    const int32_t instruments = model.instruments ? int32_t(model.instruments->size()) : 0;
    bypassFilterGiga = (size & 1) != 0;
    for (int32_t i = 0; i < instruments && i < 3; ++i) {
        ContentPath location;
        if (location.MakeGigaLocation(file, HeapString(), HeapString("Program"), 0, i))
            engine.LoadPatch(i % 2, location, false, false, true, true);
    }
    notara::fuzz::PlayLoadedInstruments();
    notara::fuzz::ResetEngine();
    return 0;
}
