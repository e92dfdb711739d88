// Giga, EXS and LM4 import into a slot. The engine's sample pool is answered from memory (one
// small sample per location, made on the first import), so that what is timed is the import itself: the walk over the records, the
// groups built from each articulation or parameter set and their matching (zones/s).
//   Giga: one instrument of 128 regions × 32 velocity dimension regions (4096 zones), the
//   articulations different or all equal (the groups then differ only by velocity: the merging
//   cost); the parse excluded (the reader's cache answers) or included (two copies of the file in
//   turn). The groups made are reported.
//   EXS: 4096 zones with parameters, every group different or all equal.
//   LM4: a script of 4096 pads.
//   Giga loads: one import whose 16 waves of 16 MiB (256 MiB) load from the file through the
//   engine's own pool (MB/s of sample data).
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "bench/ImportBenchSetup.h"
#include "tests/common/GigaTestFile.h"
#include "tests/common/TempDir.h"
#include "tests/importers/ExsFixture.h"

using namespace notara::test;
using namespace import_bench;

namespace {

constexpr int32_t kZones = 4096;

const TempDir& Folder()
{
    static const TempDir folder;
    return folder;
}

// A "3ewa" body whose envelope and filter differ by `variant`, with a velocity split limit.
EwaBody Articulation(uint32_t variant, uint32_t velocityLimit)
{
    EwaBody body{};
    PutLe32(body, 28, 0x0A000000 + variant * 0x10000);  // envelope 1 attack
    PutLe32(body, 36, 655360u * 50u);                   // sustain 50 %
    PutLe32(body, 40, 0x05000000);                      // release
    PutLe32(body, 124, velocityLimit);
    body[132] = uint8_t(0x80 | (variant % 128));       // filter on, cutoff by variant
    body[136] = uint8_t(variant / 128);                 // resonance
    return body;
}

// One instrument of 128 one-key regions of 32 velocity dimension regions, each on a small wave.
std::string GigaInstrumentFile(bool allEqual)
{
    std::array<GigaTestDimension, 5> dimensions{};
    dimensions[0] = {0x82, 5, 0, 31};  // velocity, 32 zones
    std::vector<uint32_t> waves(32);
    std::string regions;
    for (uint32_t r = 0; r < 128; ++r) {
        for (uint32_t d = 0; d < 32; ++d)
            waves[d] = r * 32 + d;
        std::string cells;
        for (uint32_t d = 0; d < 32; ++d)
            cells += RiffList("3ewl", WsmpChunk(60, 0, 0, false) +
                                          EwaChunk(Articulation(allEqual ? 0 : r * 32 + d, 4 * d + 3)));
        regions += RiffList("rgn ", RgnhChunk(uint16_t(r), uint16_t(r)) + WlnkChunk(0) +
                                        LnkChunk(32, dimensions, waves) + RiffList("3prg", cells));
    }
    const std::string ewg = RiffChunk("3ewg", std::string(12, '\0'));
    const std::string instrument =
        RiffList("lins", RiffList("ins ", InshChunk(128, 0, 0) + RiffList("lrgn", regions) + RiffList("lart", ewg) +
                                              InfoList({{"INAM", "Large"}})));
    // A wave of its own per zone: zones on one sample would be combined across keys.
    std::string pool;
    for (int32_t w = 0; w < kZones; ++w)
        pool += WaveList("Wave " + std::to_string(w), 1, 16, std::string(64, '\1'));
    return GigaFile(1, instrument + PtblChunk(kZones) + RiffList("wvpl", pool));
}

// Imports `locations` in turn into slot 0 for the timed loop; zones/s and the groups of the last
// import are reported.
void TimeImports(benchmark::State& state, ImportEngine& importer, const std::vector<ContentPath>& locations,
                 const char* failure)
{
    // One import before the timing makes the samples of every location.
    importer.Import(locations.back());
    int64_t zones = 0;
    size_t n = 0;
    for (auto _ : state) {
        const int32_t made = importer.Import(locations[n++ % locations.size()]);
        if (made != kZones) {
            state.SkipWithError((std::string(failure) + " (" + std::to_string(made) + ")").c_str());
            return;
        }
        zones += made;
    }
    state.counters["zones/s"] = benchmark::Counter(double(zones), benchmark::Counter::kIsRate);
    state.counters["groups"] = double(importer.engine->multi.GetInstrument(0)->groupCount);
}

ContentPath GigaProgram(const std::string& file)
{
    ContentPath location;
    location.MakeGigaLocation(HostFile(file), HeapString(), HeapString("Large"), 0, 0);
    return location;
}

// range(0): 1 every articulation equal; range(1): 1 the parse included.
void BM_GigaImport(benchmark::State& state)
{
    const bool allEqual = state.range(0) != 0;
    const bool withParse = state.range(1) != 0;
    const std::string bytes = GigaInstrumentFile(allEqual);
    const std::string stem = allEqual ? "equal" : "different";
    const std::string files[2] = {Folder().File(stem + "-a.gig"), Folder().File(stem + "-b.gig")};
    for (const std::string& file : files)
        WriteFileBytes(file, bytes);
    std::vector<ContentPath> locations = {GigaProgram(files[0])};
    if (withParse)
        locations.push_back(GigaProgram(files[1]));
    ImportEngine importer(false);
    TimeImports(state, importer, locations, "the generated Giga file did not import all zones");
}
BENCHMARK(BM_GigaImport)
    ->ArgNames({"equal", "parse"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// 4096 zones of 4096 samples, each zone in a group of its own (all equal: one set of group
// values), and the instrument parameters.
std::string ExsInstrumentFile(bool allEqual)
{
    ExsDesc desc;
    desc.withParameters = true;
    desc.parameters = {{7, 0},   {3, 24},  {45, 24}, {5, 8},   {30, 80}, {44, 10}, {46, 20}, {48, 40},
                       {61, 50}, {76, 40}, {77, 60}, {78, 80}, {82, 10}, {85, 20}, {89, 30}};
    for (int32_t i = 0; i < kZones; ++i) {
        ExsZoneDesc zone;
        zone.rootKey = uint8_t(i % 128);
        zone.lowKey = zone.highKey = uint8_t(i % 128);
        zone.lowVelocity = uint8_t(1 + (i / 128) * 4);
        zone.highVelocity = uint8_t(zone.lowVelocity + 3);
        zone.groupIndex = i;
        zone.sampleIndex = i;
        desc.zones.push_back(zone);
        ExsGroupDesc group;
        if (!allEqual) {
            group.volume = int8_t(i % 64 - 32);
            group.pan = int8_t(i / 64 - 32);
            group.polyphony = int8_t(1 + i % 16);
        }
        desc.groups.push_back(group);
        ExsSampleDesc sample;
        sample.fileName = "sample" + std::to_string(i) + ".wav";
        desc.samples.push_back(sample);
    }
    return WriteExs(desc, false);
}

void BM_ExsImport(benchmark::State& state)
{
    const bool allEqual = state.range(0) != 0;
    const std::string file = Folder().File(allEqual ? "equal.exs" : "different.exs");
    WriteFileBytes(file, ExsInstrumentFile(allEqual));
    ImportEngine importer(false);
    TimeImports(state, importer, {HostFile(file)}, "the generated EXS file did not import all zones");
}
BENCHMARK(BM_ExsImport)->ArgNames({"equal"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Lm4Import(benchmark::State& state)
{
    std::string script = "vst samples,Large Kit,samples,,\n";
    for (int32_t i = 0; i < kZones; ++i) {
        const int key = i % 128;
        const int low = 1 + (i / 128) * 4;
        script += "1,0,0," + std::to_string(key) + ",pad," + "pad" + std::to_string(i) + ".wav," +
                  std::to_string(low) + "," + std::to_string(low + 3) + "," + std::to_string(key) + "," +
                  std::to_string(key) + ",1.0,1.0," + std::to_string(i % 8) + ",2,\n";
    }
    script += "-1,";
    const std::string file = Folder().File("large.txt");
    WriteFileBytes(file, script);
    ImportEngine importer(false);
    TimeImports(state, importer, {HostFile(file)}, "the generated LM4 script did not import all pads");
}
BENCHMARK(BM_Lm4Import)->Unit(benchmark::kMillisecond);

// 16 one-key regions, each on a wave of 16 MiB of 16-bit mono frames.
void BM_GigaImportWithSampleLoads(benchmark::State& state)
{
    constexpr uint32_t kWaves = 16;
    constexpr size_t kWaveBytes = size_t(16) << 20;
    const std::string file = Folder().File("loads.gig");
    {
        std::array<GigaTestDimension, 5> none{};
        std::string regions, pool;
        std::string frames(kWaveBytes, '\0');
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = char(i * 31);
        for (uint32_t w = 0; w < kWaves; ++w) {
            const std::string cell = RiffList("3ewl", WsmpChunk(60, 0, 0, false) + EwaChunk(Articulation(w, 0)));
            regions += RiffList("rgn ", RgnhChunk(uint16_t(w), uint16_t(w)) + WlnkChunk(w) +
                                            LnkChunk(1, none, {w}) + RiffList("3prg", cell));
            pool += WaveList("Wave " + std::to_string(w), 1, 16, frames);
        }
        const std::string instrument = RiffList(
            "lins", RiffList("ins ", InshChunk(kWaves, 0, 0) + RiffList("lrgn", regions) +
                                         RiffList("lart", RiffChunk("3ewg", std::string(12, '\0'))) +
                                         InfoList({{"INAM", "Large"}})));
        WriteFileBytes(file, GigaFile(1, instrument + PtblChunk(kWaves) + RiffList("wvpl", pool)));
    }
    const ContentPath location = GigaProgram(file);
    ImportEngine importer(true);
    int64_t bytes = 0;
    for (auto _ : state) {
        const int32_t made = importer.ImportWithLoads(state, location);
        if (made != int32_t(kWaves)) {
            state.SkipWithError("the generated Giga file did not load its samples");
            return;
        }
        bytes += int64_t(kWaves * kWaveBytes);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_GigaImportWithSampleLoads)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
