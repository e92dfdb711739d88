// Waves of a Giga file loaded as samples the way the pool loads them: the pool's Giga reader, the
// sample reader's format checks and loops, and the load finish, as stored and converted to float
// at another rate.
#include "fuzz/FuzzSupport.h"
#include "importers/dls/DlsReader.h"
#include "samples/SampleData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    notara::fuzz::StartProcess();
    const ContentPath file =
        notara::fuzz::HostContentPath(notara::fuzz::WriteScratchFile("input.gig", data, size));
    // A fresh reader per input: the rewritten file may keep its size and modification time.
    DlsReader reader;
    const int32_t parsed = reader.Parse(file);
    if (parsed != kDlsParsed && parsed != kDlsStoppedAtUnknownId)
        return 0;
    const DlsCollection& model = *reader.GetCollection();
    const int32_t waves = model.waves ? int32_t(model.waves->size()) : 0;
    int32_t sum = 0;
    for (int32_t i = 0; i < waves && i < 4; ++i) {
        ContentPath location;
        if (!location.MakeGigaLocation(file, (*model.waves)[size_t(i)].name, HeapString(), i, -1))
            continue;
        for (const int32_t outputRate : {0, 48000}) {
            SampleData sample;
            sample.gigaState = static_cast<GigaWaveReader*>(&reader);
            sample.outputRate = outputRate;
            sample.toFloat = outputRate != 0;
            sum += sample.ReadGiga(location, true) + sample.frames;
            for (const LoopRecord& loop : sample.loops)
                sum += loop.start + loop.length;
        }
    }
    return sum == -1 ? 1 : 0;
}
