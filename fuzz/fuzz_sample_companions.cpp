// The small files that come with samples: the first byte chooses the reader, the rest is the
// file. 0: an overview file (blocks at offsets 0 and 8); 1: the QuickSearch database (every
// candidate it yields); 2: an AIFF file with a REX slice chunk, its slices imported into a zone;
// 3: an analysis cache.
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "model/ZoneSliceImport.h"
#include "platform/files/DiskFile.h"
#include "samples/QuickSearchDb.h"
#include "samples/RexLibrary.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "samples/SampleOverview.h"
#include "settings/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace notara::fuzz;
    if (size < 1)
        return 0;
    const uint8_t kind = data[0] % 4;
    ++data;
    --size;
    switch (kind) {
    case 0: {
        // The owner first, so that the overview is not older than it.
        const ContentPath owner = HostContentPath(WriteScratchFile("owner.vps", nullptr, 0));
        WriteScratchFile("owner.vov", data, size);
        for (const int64_t position : {0, 8}) {
            SampleOverview overview;
            overview.Read(owner, position);
        }
        break;
    }
    case 1: {
        const std::string folder = ScratchFolder();
        std::snprintf(InstallDir, kPreferenceTextSize, "C:%s", folder.c_str());
        for (char& c : InstallDir) {
            if (c == '/')
                c = '\\';
        }
        WriteScratchFile("QuickSearch.db", data, size);
        WriteScratchFile("a.wav", reinterpret_cast<const uint8_t*>("RIFF"), 4);
        const ContentPath wanted = HostContentPath(folder + "/missing/a.wav");
        DiskFile stream;
        ContentPath hit = TQuickSearchDb::Open(stream, wanted, {});
        for (int i = 0; i < 16 && !hit.IsEmpty(); ++i)
            hit = TQuickSearchDb::Search(stream, wanted, {});
        break;
    }
    case 2: {
        const ContentPath location = HostContentPath(WriteScratchFile("input.aif", data, size));
        SampleData sample;
        sample.ReadAiff(location, false, 0);
        std::vector<RexAiffSlice> slices;
        ReadRexSlicesFromAiff(sample, slices, location);
        // The zone's sample loader's road: the records' lengths become the zone's slices, fitted
        // to the sample, at the loaded rate and at a converted one.
        for (const double ratio : {1.0, 0.5}) {
            sample.rateRatio = ratio;
            std::vector<uint32_t> lengths;
            for (const RexAiffSlice& slice : slices)
                lengths.push_back(slice.w0);
            Zone zone;
            ImportZoneSlices(zone, sample, lengths);
            FitZoneSlices(zone, sample.frames, nullptr);
        }
        sample.rateRatio = 1.0;
        sample.frames = 0x7FFFFFFF;
        ReadRexSlicesFromAiff(sample, slices, location);
        break;
    }
    default: {
        WriteScratchFile("input.vac", data, size);
        SampleData sample;
        sample.location = HostContentPath(ScratchFolder() + "/input.wav");
        sample.rateRatio = 48000.0 / 44100.0;
        if (AnalysisCacheFile::Read(sample))
            IsSampleAnalysisValid(sample);
        break;
    }
    }
    return 0;
}
