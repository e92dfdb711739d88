// Speed of reading drum kits: a generated kit of 64 drum slots with 4 sample layers each, every
// slot with envelopes, routing, inserts and a loop, read from a file into one slot. Every sample
// location answers with one shared sample, so this measures the text and the import, not sample
// files.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bench/PatchBenchSetup.h"
#include "bench/TempFiles.h"
#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "patch/PatchTextReader.h"
#include "platform/text/ContentPath.h"

namespace {

constexpr int kSlots = 64;
constexpr int kLayers = 4;

std::string KitText()
{
    std::string text = "<?xml version=\"1.0\"?>\n<TamboraPatch name=\"Bench\" volume=\"0.8\" version=\"3.3\">\n";
    for (int s = 0; s < kSlots; ++s) {
        const std::string key = std::to_string(24 + s);
        text += "  <SampleSlot index=\"" + std::to_string(s) + "\" label=\"Slot " + std::to_string(s) +
                "\" volume=\"0.7\" pan=\"0.4\" pitch=\"1.0\" output=\"0\" muteGroup=\"" + std::to_string(s % 8) +
                "\" midiChannel=\"9\" rootKey=\"" + key + "\" lowKey=\"" + key + "\" highKey=\"" + key +
                "\" status=\"7528\" vattack=\"3\" vhold=\"10\" vdecay=\"90\" vsustain=\"80\" vrelease=\"40\" "
                "pdecay1=\"20\" pdecay2=\"60\" pbreak=\"1.5\" pamount=\"0.8\" fxstart=\"100\" fxlength=\"2000\" "
                "fxcount=\"4\" sstart=\"10\" modSrc0=\"1\" modDest0=\"1\" modAmt0=\"50\" modSrc1=\"7\" "
                "modDest1=\"8\" modAmt1=\"20\" waveshaper=\"6\" bitreduction=\"12\">\n";
        for (int l = 0; l < kLayers; ++l) {
            text += "    <Sample file=\"Slot " + std::to_string(s) + "\\Layer " + std::to_string(l) +
                    ".wav\" lowVelo=\"" + std::to_string(l * 32) + "\" highVelo=\"" + std::to_string(l * 32 + 40) +
                    "\" layerVolume=\"0.9\"/>\n";
        }
        text += "  </SampleSlot>\n";
    }
    return text + "</TamboraPatch>\n";
}

// The kit written once to a temporary file for the whole run.
struct KitFile
{
    KitFile()
    {
        std::string folder = benchtemp::Pattern("kit_bench");
        if (mkdtemp(folder.data()) == nullptr)
            return;
        hostPath = std::string(folder) + "/Bench.kit";
        if (FILE* file = std::fopen(hostPath.c_str(), "wb")) {
            const std::string text = KitText();
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
            size = static_cast<int64_t>(text.size());
        }
        // Drive C is the host's root unless a drive map says otherwise.
        location.SetFromText(HeapString(("C:" + hostPath).c_str()), kSlashSyntax);
    }
    ~KitFile()
    {
        if (!hostPath.empty()) {
            std::remove(hostPath.c_str());
            rmdir(hostPath.substr(0, hostPath.rfind('/')).c_str());
        }
    }

    std::string hostPath;
    ContentPath location;
    int64_t size = 0;
    patch_bench::SharedSampleProvider provider{44100};
};

void BM_ReadKit(benchmark::State& state)
{
    KitFile& kit = patch_bench::PersistentWorkload<KitFile>();
    SamplerEngine target;
    target.samplePool = &kit.provider;
    for (auto _ : state) {
        PatchTextReader reader(&target);
        const int32_t result = reader.ReadFromFile(kit.location, false, 0, false);
        const Instrument* instrument = target.multi.GetInstrument(0);
        if (result != 0 || instrument == nullptr || instrument->zoneCount != kSlots * kLayers) {
            state.SkipWithError("the benchmark kit does not load");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kit.size);
    state.counters["kits"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadKit)->Unit(benchmark::kMillisecond);

} // namespace
