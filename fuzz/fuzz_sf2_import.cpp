// A SoundFont bank's presets imported into a slot: the preset, instrument, bag and generator
// records walked into groups and zones (the samples read from the input itself), and played. The
// first presets of the input are imported one after the other.
#include <cstdint>

#include "engine/core/SamplerEngine.h"
#include "fuzz/FuzzSupport.h"
#include "importers/soundfont/TSf2Importer.h"
#include "platform/text/HeapString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ContentPath bank =
        notara::fuzz::HostContentPath(notara::fuzz::WriteScratchFile("input.sf2", data, size));
    // A fresh reader per input for the names: the rewritten file may keep its size and time. The
    // engine's pool has no bank reader, so each import indexes the bank anew as well.
    TSf2Importer reader;
    if (!reader.OpenFile(bank))
        return 0;
    SamplerEngine& engine = notara::fuzz::Engine();
    for (int32_t i = 0; i < reader.PresetCount() && i < 3; ++i) {
        ContentPath location;
        if (location.MakeSoundFontLocation(bank, HeapString(), HeapString(), HeapString(reader.Preset(i).name)))
            SoundFontPathImport(engine, i % 2, location);
    }
    notara::fuzz::PlayLoadedInstruments();
    notara::fuzz::ResetEngine();
    return 0;
}
