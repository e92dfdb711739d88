// The Giga file reader as the sample pool and the importer use it: the walk over the file, the
// block index and frame count of the first waves, and their data read through the sample stream
// in requests of varying sizes, with a move back to the middle of each wave.
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "importers/dls/DlsReader.h"
#include "importers/dls/DlsSampleFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    notara::fuzz::StartProcess();
    const ContentPath file =
        notara::fuzz::HostContentPath(notara::fuzz::WriteScratchFile("input.gig", data, size));
    // A fresh reader per input: the rewritten file may keep its size and modification time.
    DlsReader reader;
    const int32_t result = reader.Parse(file);
    if (result != kDlsParsed && result != kDlsStoppedAtUnknownId)
        return 0;
    const DlsCollection& model = *reader.GetCollection();
    uint32_t sum = 0;
    const int32_t waves = model.waves ? int32_t(model.waves->size()) : 0;
    std::vector<uint8_t> buffer(65536);
    for (int32_t i = 0; i < waves && i < 4; ++i) {
        sum += reader.GetWaveFrameCount(i);
        ContentPath location;
        if (!location.MakeGigaLocation(file, (*model.waves)[size_t(i)].name, HeapString(), i, -1))
            continue;
        DlsSampleFile stream(&reader);
        if (stream.Open(location, false, false, false, 0) != 0)
            continue;
        // At most 1 MiB per wave, in requests of 1 to 65536 bytes.
        uint32_t request = 1 + (i * 7919u) % 4096;
        uint32_t total = 0;
        for (int n = 0; n < 64 && total < (1u << 20); ++n) {
            const uint32_t got = stream.Read(buffer.data(), request, 0);
            sum += got;
            total += got;
            if (got == 0)
                break;
            request = 1 + (request * 31 + got) % uint32_t(buffer.size());
        }
        stream.Seek(total / 2, false);
        sum += stream.Read(buffer.data(), 4096, 0);
        stream.Seek(-6, true);
        sum += stream.Read(buffer.data(), 3, 0);
        stream.Close();
    }
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
