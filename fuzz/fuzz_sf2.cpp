// The SoundFont bank reader as an import and the sample pool use it: indexing, the preset and
// sample headers, and every sample named by a header loaded through the pool's sample reader.
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "importers/soundfont/TSf2Importer.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    notara::fuzz::StartProcess();
    const ContentPath bank =
        notara::fuzz::HostContentPath(notara::fuzz::WriteScratchFile("input.sf2", data, size));
    // A fresh reader per input: the modification time of the rewritten file may not change.
    TSf2Importer reader;
    if (!reader.ReadSf2SampleHeaders(bank))
        return 0;
    uint32_t sum = 0;
    for (int32_t i = 0; i < reader.PresetCount(); ++i)
        sum += uint32_t(reader.PresetBagEnd(i)) + reader.Preset(i).presetBagIndex;
    const auto headers = reader.SampleHeaders();
    for (size_t i = 0; i < headers.size() && i < 8; ++i) {
        ContentPath location;
        const HeapString partner(i + 1 < headers.size() ? headers[i + 1].name : "");
        if (!location.MakeSoundFontLocation(bank, HeapString(headers[i].name), partner, HeapString()))
            continue;
        SampleData sample;
        sample.soundFontState = &reader;
        sample.outputRate = i % 2 == 0 ? 0 : 48000;
        sum += uint32_t(sample.Load(location, true, 0));
    }
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
