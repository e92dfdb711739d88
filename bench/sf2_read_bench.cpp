// SoundFont bank reading. The bank is NOTARA_SF2_BANK, else the fluid-soundfont-gm bank, else
// TimGM6mb (each found through dpkg). Indexing: a cold reader indexes the bank and reads every
// sample header (ms per bank). Samples: every sample of the bank loaded in turn through the
// pool's sample reader, the bank parsed once (samples/s and MB/s of sample data), as they are and
// converted to 44.1 kHz. Zones on the bank: the first 200 samples bound by four zones each of a
// streaming group through the zone loader and one pool, at 44.1 kHz (zones/s; "loads" counts
// the samples the pool holds, one per sample when the zones share). Group matching:
// an imported zone's candidate group against 1000 unequal groups (comparisons/s), the groups
// differing in the first setting compared (argument 0) or only in the filter, the last one
// (argument 1).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/Sf2BankFile.h"
#include "importers/Importers.h"
#include "importers/framework/GroupMatching.h"
#include "importers/soundfont/TSf2Importer.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/PlaybackSettings.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"

namespace {

using sf2_bench::BankFile;

ContentPath BankPath()
{
    ContentPath path;
    path.ParseNative(HeapString(BankFile().c_str()), kSlashSyntax);
    return path;
}

void BM_IndexAndReadHeaders(benchmark::State& state)
{
    if (!sf2_bench::BankReady(state))
        return;
    const ContentPath path = BankPath();
    size_t headers = 0;
    for (auto _ : state) {
        TSf2Importer reader;
        if (!reader.ReadSf2SampleHeaders(path)) {
            state.SkipWithError("the bank does not index");
            return;
        }
        headers = reader.SampleHeaders().size();
        benchmark::DoNotOptimize(headers);
    }
    state.counters["headers"] = double(headers);
}
BENCHMARK(BM_IndexAndReadHeaders)->Unit(benchmark::kMillisecond);

void LoadEverySample(benchmark::State& state, int32_t outputRate)
{
    if (!sf2_bench::BankReady(state))
        return;
    const ContentPath path = BankPath();
    TSf2Importer reader;
    if (!reader.ReadSf2SampleHeaders(path)) {
        state.SkipWithError("the bank does not index");
        return;
    }
    int64_t samples = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const Sf2SampleHeader& header : reader.SampleHeaders()) {
            ContentPath location;
            location.MakeSoundFontLocation(path, HeapString(header.name), HeapString(), HeapString());
            SampleData sample;
            sample.soundFontState = &reader;
            sample.outputRate = outputRate;
            if (sample.Load(location, true, 0) == 0) {
                ++samples;
                bytes += int64_t(sample.frames) * 2;
            }
        }
    }
    state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
    state.counters["parses"] = double(reader.IndexCount());
}

void BM_LoadEverySample(benchmark::State& state) { LoadEverySample(state, 0); }
BENCHMARK(BM_LoadEverySample)->Unit(benchmark::kMillisecond);

void BM_LoadEverySampleAt44100(benchmark::State& state) { LoadEverySample(state, 44100); }
BENCHMARK(BM_LoadEverySampleAt44100)->Unit(benchmark::kMillisecond);

void BM_StreamingZonesOnBankSamples(benchmark::State& state)
{
    constexpr size_t kSamples = 200;
    constexpr int kZonesPerSample = 4;
    if (!sf2_bench::BankReady(state))
        return;
    RegisterImporters();
    const ContentPath path = BankPath();
    TSf2Importer reader;
    if (!reader.ReadSf2SampleHeaders(path)) {
        state.SkipWithError("the bank does not index");
        return;
    }
    std::vector<ContentPath> locations;
    for (const Sf2SampleHeader& header : reader.SampleHeaders()) {
        if (locations.size() == kSamples)
            break;
        ContentPath location;
        location.MakeSoundFontLocation(path, HeapString(header.name), HeapString(), HeapString());
        locations.push_back(location);
    }
    const size_t zoneCount = locations.size() * kZonesPerSample;
    int64_t zonesBound = 0;
    int64_t loads = 0;
    for (auto _ : state) {
        SamplePool pool;
        pool.outputRate = 44100;
        Group group;
        group.grain.type = PlaybackMode::kStreaming;
        const std::unique_ptr<Zone[]> zones(new Zone[zoneCount]);
        for (size_t k = 0; k < zoneCount; ++k) {
            Zone& zone = zones[k];
            zone.group = &group;
            zone.sampleStart = int32_t(k % kZonesPerSample) * 16;
            if (LoadZoneSample(zone, locations[k / kZonesPerSample], ContentPath(), &pool, false, 196608,
                               nullptr, false, k == 0, 0, true) == 0)
                ++zonesBound;
        }
        loads = 0;
        for (int32_t i = 0; i < pool.Count(); ++i)
            loads += pool.Entry(i).object.load() != nullptr ? 1 : 0;
        for (size_t k = 0; k < zoneCount; ++k)
            pool.Release(zones[k].sample, true);
    }
    state.counters["zones/s"] = benchmark::Counter(double(zonesBound), benchmark::Counter::kIsRate);
    state.counters["loads"] = double(loads);
}
BENCHMARK(BM_StreamingZonesOnBankSamples)->Unit(benchmark::kMillisecond);

void BM_FindMatchingGroup(benchmark::State& state)
{
    constexpr int kGroups = 1000;
    constexpr int32_t kLowPass2Pole = 3;
    const bool late = state.range(0) != 0;
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    Instrument instrument;
    for (int i = 0; i < kGroups; ++i) {
        Group* group = instrument.AddGroup(-1, 44100.0f, 120.0f);
        if (group == nullptr) {
            state.SkipWithError("no group");
            return;
        }
        group->filter.type = kLowPass2Pole;
        if (late)
            group->filter.cutoff = 0.1f + 0.0008f * float(i); // 0.1 apart from the candidate at least
        else
            group->tune = 2.0f + 0.01f * float(i);
    }
    Group* candidate = instrument.AddGroup(-1, 44100.0f, 120.0f);
    candidate->filter.type = kLowPass2Pole;
    candidate->filter.cutoff = 0.0f;
    for (auto _ : state)
        benchmark::DoNotOptimize(FindMatchingGroup(instrument, candidate));
    if (FindMatchingGroup(instrument, candidate) != -1)
        state.SkipWithError("a group matched");
    state.counters["comparisons/s"] =
        benchmark::Counter(double(state.iterations()) * kGroups, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindMatchingGroup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
