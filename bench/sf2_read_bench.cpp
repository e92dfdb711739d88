// SoundFont bank reading. The bank is NOTARA_SF2_BANK, else the fluid-soundfont-gm bank, else
// TimGM6mb (each found through dpkg). Indexing: a cold reader indexes the bank and reads every
// sample header (ms per bank). Samples: every sample of the bank loaded in turn through the
// pool's sample reader, the bank parsed once (samples/s and MB/s of sample data).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "importers/soundfont/TSf2Importer.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"

namespace {

std::string FromDpkg(const char* package, const char* suffix)
{
    const std::string command = std::string("dpkg -L ") + package + " 2>/dev/null | grep -i '" + suffix + "$' | head -n 1";
    std::string found;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[1024];
        if (fgets(line, sizeof line, pipe) != nullptr)
            found = line;
        pclose(pipe);
    }
    while (!found.empty() && (found.back() == '\n' || found.back() == '\r'))
        found.pop_back();
    return found;
}

const std::string& BankFile()
{
    static const std::string bank = [] {
        if (const char* named = std::getenv("NOTARA_SF2_BANK"); named != nullptr && named[0] != '\0')
            return std::string(named);
        std::string found = FromDpkg("fluid-soundfont-gm", "FluidR3_GM\\.sf2");
        return found.empty() ? FromDpkg("timgm6mb-soundfont", "TimGM6mb\\.sf2") : found;
    }();
    return bank;
}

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

} // namespace
