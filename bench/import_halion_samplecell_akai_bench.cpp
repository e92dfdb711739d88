// HALion, SampleCell and AKAI import into slots. Except for AKAI, the engine's sample pool is
// answered from memory (one small sample per location), so that what is timed is the import
// itself: the walk over the chunks, the groups built and their matching (zones/s; the time of one
// import is the benchmark's time).
//   HALion: a program of 1000 sample chunks.
//   SampleCell: an instrument of 4096 layers (128 key entries × 32 layers), each layer on a sample
//   of its own with alternating settings, or every layer equal on one sample (the merging cost);
//   a bank of 32 instruments of 64 layers. The files are written once, untimed, by the tests'
//   writer.
//   AKAI: a program of 255 keygroups × 4 zones on a written disc image, the samples loaded from
//   the image through the engine's own pool on every import (each keygroup read reloads the
//   program, so that cost shows).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ImportBenchSetup.h"
#include "model/Instrument.h"
#include "settings/Preferences.h"
#include "tests/common/TempDir.h"
#include "tests/importers/AkaiProgramFixture.h"
#include "tests/importers/HalionFixture.h"
#include "tests/importers/SampleCellFixture.h"

using namespace notara::test;
using namespace import_bench;

namespace {

const TempDir& Folder()
{
    static const TempDir folder;
    return folder;
}

// The sum of `count` over the instruments of the first `slots` slots.
int32_t SumOverSlots(const SamplerEngine& engine, int32_t slots, int32_t Instrument::*count)
{
    int32_t sum = 0;
    for (int32_t slot = 0; slot < slots; ++slot)
        if (const Instrument* instrument = engine.multi.GetInstrument(slot))
            sum += instrument->*count;
    return sum;
}

// Loads `location` into slot 0 (a bank: into its slots) in the timed loop; the zones of an untimed
// first load are the count every timed one must make. zones/s and the groups made are reported.
void TimeLoads(benchmark::State& state, ImportEngine& importer, const ContentPath& location, int32_t slots,
               const char* failure)
{
    auto load = [&]() {
        if (importer.engine->LoadPatch(0, location, false, false, true, true) != 0)
            return 0;
        return SumOverSlots(*importer.engine, slots, &Instrument::zoneCount);
    };
    const int32_t expected = load();
    if (expected == 0) {
        state.SkipWithError(failure);
        return;
    }
    int64_t zones = 0;
    for (auto _ : state) {
        const int32_t made = load();
        if (made != expected) {
            state.SkipWithError((std::string(failure) + " (" + std::to_string(made) + ")").c_str());
            return;
        }
        zones += made;
    }
    state.counters["zones/s"] = benchmark::Counter(double(zones), benchmark::Counter::kIsRate);
    state.counters["zones"] = double(expected);
    state.counters["groups"] = double(SumOverSlots(*importer.engine, slots, &Instrument::groupCount));
}

void BM_HalionImport(benchmark::State& state)
{
    std::vector<HalionBlockDesc> blocks(1000);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const int32_t key = int32_t(i % 128);
        blocks[i].Int(0x2ac, key).Int(0x2b0, key).Int(0x2c8, key).Float(0x270, float(1 + i % 8) / 8.0f);
    }
    const std::string file = Folder().File("large.fxp");
    WriteFileBytes(file, WriteHalionProgram(blocks, "Large"));
    ImportEngine importer(false);
    TimeLoads(state, importer, HostFile(file), 1, "the generated HALion program did not import");
}
BENCHMARK(BM_HalionImport)->Unit(benchmark::kMillisecond);

// An instrument of `entries` key entries of `layers` layers: each layer on a sample of its own,
// reversed every other one, or (allEqual) every layer the same on sample 0. Sample names start
// with `prefix`.
std::string SampleCellInstrument(int entries, int layers, bool allEqual, const std::string& prefix)
{
    const int samples = allEqual ? 1 : entries * layers;
    std::string files = R"({"id": "FILP", "files": [)";
    std::string slots = R"({"id": "KeyS", "slots": [)";
    for (int s = 0; s < samples; ++s) {
        files += std::string(s > 0 ? "," : "") + R"({"name": ")" + prefix + std::to_string(s) + R"(.wav"})";
        slots += std::string(s > 0 ? "," : "") + R"({"file": )" + std::to_string(s) + R"(, "end": 60})";
    }
    std::string keys = R"({"id": "KeyP", "entries": [)";
    for (int e = 0; e < entries; ++e) {
        keys += std::string(e > 0 ? "," : "") + R"({"high": )" + std::to_string(e * 128 / entries + 127 / entries) +
                R"(, "layers": [)";
        for (int l = 0; l < layers; ++l) {
            const int sample = allEqual ? 0 : e * layers + l;
            keys += std::string(l > 0 ? "," : "") + R"({"s0": )" + std::to_string(sample) + R"(, "lo": )" +
                    std::to_string(l * 16 / layers) + R"(, "reverse": )" +
                    std::to_string(allEqual ? 0 : l % 2) + "}";
        }
        keys += "]}";
    }
    keys += "]}";
    return R"({"form": "SCin", "chunks": [{"id": "GenP", "g": {"10": 1, "14": 127, "54": 99, "66": 255}},)" +
           files + "]}," + slots + "]}," + keys + "]}";
}

// range(0): 1 every layer equal.
void BM_SampleCellImport(benchmark::State& state)
{
    const bool allEqual = state.range(0) != 0;
    const std::string file =
        WriteSampleCell(Folder(), allEqual ? "Equal.ins" : "Different.ins",
                        SampleCellInstrument(128, 32, allEqual, allEqual ? "same" : "layer"));
    ImportEngine importer(false);
    TimeLoads(state, importer, HostFile(file), 1, "the generated SampleCell instrument did not import");
}
BENCHMARK(BM_SampleCellImport)->ArgNames({"equal"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 32 instruments of 64 layers (8 key entries × 8 layers), each on samples of its own.
void BM_SampleCellBank(benchmark::State& state)
{
    constexpr int kInstruments = 32;
    std::string entries = R"({"id": "InsP", "entries": [)";
    std::string names = R"({"id": "FILP", "files": [)";
    for (int i = 0; i < kInstruments; ++i) {
        const std::string name = "Part" + std::to_string(i) + ".ins";
        WriteSampleCell(Folder(), name, SampleCellInstrument(8, 8, false, "part" + std::to_string(i) + "-"));
        entries += std::string(i > 0 ? "," : "") + "[99, 0, 0, 0, 1, 0, 127, 0, 0]";
        names += std::string(i > 0 ? "," : "") + R"({"name": ")" + name + R"("})";
    }
    const std::string file =
        WriteSampleCell(Folder(), "Set.bnk", R"({"form": "MixD", "chunks": [)" + entries + "]}," + names + "]}]}");
    ImportEngine importer(false);
    TimeLoads(state, importer, HostFile(file), kInstruments, "the generated SampleCell bank did not load");
}
BENCHMARK(BM_SampleCellBank)->Unit(benchmark::kMillisecond);

// 255 keygroups of 4 zones on 336 samples of 2000 frames; every import loads the samples again.
void BM_AkaiImportWithSampleLoads(benchmark::State& state)
{
    constexpr int kKeygroups = 255;
    constexpr int kSamples = 336;
    std::vector<std::string> files;
    for (int s = 0; s < kSamples; ++s)
        files.push_back(R"({"type": "s", "name": "S)" + std::to_string(s) + R"(", "frames": 2000, "seed": )" +
                        std::to_string(s + 1) + "}");
    std::vector<AkaiKeygroupSpec> keygroups;
    for (int k = 0; k < kKeygroups; ++k) {
        std::vector<AkaiZoneSpec> zones;
        for (int z = 0; z < 4; ++z) {
            AkaiZoneSpec zone("S" + std::to_string((4 * k + z) % kSamples));
            zone.lowVelocity = 32 * z;
            zone.highVelocity = 32 * z + 31;
            zones.push_back(zone);
        }
        keygroups.push_back({k % 128, k % 128, zones, {{4, 40 + k % 60}}});
    }
    files.push_back(AkaiProgramJson("LARGE", keygroups));
    // Zones on one sample stay apart, so that every keygroup's four zones are made.
    const bool combine = autoCombineImportedSamples;
    autoCombineImportedSamples = false;
    {
        ImportEngine importer(true);
        // Installed after the engine is made, which sets up the system's own AKAI layer; the
        // program's location is resolved through it.
        const AkaiDisc disc(Folder(), AkaiDiscJson(files, 400), "large.img");
        const ContentPath location = AkaiProgramLocation("LARGE");
        int64_t zones = 0;
        for (auto _ : state) {
            const int32_t made = importer.ImportWithLoads(state, location);
            if (made != kKeygroups * 4) {
                state.SkipWithError(("the generated AKAI program did not import all zones (" + std::to_string(made) +
                                     ")").c_str());
                break;
            }
            zones += made;
        }
        state.counters["zones/s"] = benchmark::Counter(double(zones), benchmark::Counter::kIsRate);
    }
    autoCombineImportedSamples = combine;
}
BENCHMARK(BM_AkaiImportWithSampleLoads)->Unit(benchmark::kMillisecond);

}  // namespace
