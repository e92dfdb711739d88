// SoundFont preset import. The bank is NOTARA_SF2_BANK, else the fluid-soundfont-gm bank, else
// TimGM6mb (each found through dpkg). Whole bank: every preset imported into slot 0 in turn, the
// samples read from the bank (seconds per bank, presets/s, zones/s, peak RSS in MB). Zone step:
// the same walk with the pool answered from memory, so that what is timed is the generator
// reading, group building and matching of each instrument zone (zones/s).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/EngineBenchSetup.h"
#include "bench/Sf2BankFile.h"
#include "engine/core/SamplerEngine.h"
#include "importers/Importers.h"
#include "model/Instrument.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/HeapString.h"
#include "tests/common/EngineFixtures.h"

namespace {

using sf2_bench::BankFile;

double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Imports every preset of the bank into slot 0; fromMemory answers the pool from memory.
void ImportWholeBank(benchmark::State& state, bool fromMemory)
{
    if (!sf2_bench::BankReady(state))
        return;
    RegisterImporters();
    notara::test::FakeAudioHost host;
    auto engine = std::make_unique<SamplerEngine>();
    engine->SetHost(&host);
    engine->samplePool = &engine->voicePool;
    if (fromMemory)
        engine->voicePool.SetLoader(&engine_bench::LoadInMemory, nullptr);
    engine->Init();

    ContentPath bank;
    bank.ParseNative(HeapString(BankFile().c_str()), kSlashSyntax);
    TSf2Importer names;
    if (!names.OpenFile(bank)) {
        state.SkipWithError("the bank does not index");
        return;
    }
    int64_t presets = 0;
    int64_t zones = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < names.PresetCount(); ++i) {
            ContentPath location;
            location.MakeSoundFontLocation(bank, HeapString(), HeapString(), HeapString(names.Preset(i).name));
            if (SoundFontPathImport(*engine, 0, location) == 0) {
                ++presets;
                zones += engine->multi.GetInstrument(0)->zoneCount;
            }
        }
        state.PauseTiming();
        engine->EraseSlot(0);
        engine->voicePool.ReleaseAll(true);
        state.ResumeTiming();
    }
    state.counters["presets/s"] = benchmark::Counter(double(presets), benchmark::Counter::kIsRate);
    state.counters["zones/s"] = benchmark::Counter(double(zones), benchmark::Counter::kIsRate);
    state.counters["presets"] = double(names.PresetCount());
    state.counters["peak RSS MB"] = PeakRssMb();
    engine->ReleaseStreamingClient();
    engine.reset();
    UnregisterImporters();
}

void BM_ImportWholeBank(benchmark::State& state)
{
    ImportWholeBank(state, false);
}
BENCHMARK(BM_ImportWholeBank)->Unit(benchmark::kSecond)->Iterations(3);

void BM_ZoneStepFromMemory(benchmark::State& state)
{
    ImportWholeBank(state, true);
}
BENCHMARK(BM_ZoneStepFromMemory)->Unit(benchmark::kMillisecond);

} // namespace
