// SoundFont bank reading. The bank is NOTARA_SF2_BANK, else the fluid-soundfont-gm bank, else
// TimGM6mb (each found through dpkg). Indexing: a cold reader indexes the bank and reads every
// sample header (ms per bank). Samples: every sample of the bank loaded in turn through the
// pool's sample reader, the bank parsed once (samples/s and MB/s of sample data). Group matching:
// an imported zone's candidate group against 1000 unequal groups (comparisons/s), the groups
// differing in the first setting compared (argument 0) or only in the filter, the last one
// (argument 1).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/Sf2BankFile.h"
#include "importers/framework/GroupMatching.h"
#include "importers/soundfont/TSf2Importer.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"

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
    if (BankFile().empty()) {
        state.SkipWithError("no SoundFont bank found");
        return;
    }
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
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

void BM_LoadEverySample(benchmark::State& state)
{
    if (BankFile().empty()) {
        state.SkipWithError("no SoundFont bank found");
        return;
    }
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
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
BENCHMARK(BM_LoadEverySample)->Unit(benchmark::kMillisecond);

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
