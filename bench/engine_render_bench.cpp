// Render cost of the engine per 512-frame block (11.6 ms of audio at 44.1 kHz) against the number
// of looping voices, idle instruments and voice churn at the voice limit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/EngineBenchSetup.h"
#include "engine/core/SamplerEngine.h"
#include "filters/Filters.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"

namespace {

using engine_bench::BenchOutputs;
using engine_bench::kBlock;
using engine_bench::StartBenchVoices;
using engine_bench::kBlockSeconds;
using engine_bench::kRate;
using engine_bench::LoadInMemory;

constexpr const char* kRendererLabel = "cubic renderer, mono 32-bit float samples";

// An initialised engine whose slots hold one group of looping zones each.
class BenchEngine : public BenchOutputs
{
public:
    BenchEngine(int32_t slots, int32_t zonesPerSlot)
    {
        if (!PrivateHeap::Exists())
            PrivateHeap::Create();
        engine = std::make_unique<SamplerEngine>();
        engine->voicePool.SetLoader(&LoadInMemory, nullptr);
        for (int32_t s = 0; s < slots; ++s)
            Build(s, zonesPerSlot);
        engine->Init();
    }

    ~BenchEngine() { engine->ReleaseStreamingClient(); }

    void Build(int32_t slot, int32_t zones)
    {
        Instrument* instrument = engine->multi.GetOrCreateInstrument(slot, &engine->voicePool);
        if (instrument == nullptr || instrument->AddGroup(-1, float(kRate), 120.0f) == nullptr)
            return;
        instrument->voiceGroups[0].maxNumVoices = 256;
        for (int32_t z = 0; z < zones; ++z) {
            Zone* zone = instrument->AddZone(instrument->groupCount - 1);
            if (zone == nullptr)
                return;
            zone->sample = engine->voicePool.Acquire(
                ContentPath::ContentPathFromName(HeapString(z % 2 ? "sine.wav" : "dc.wav"), false),
                true, 0, 0, nullptr, true);
            if (zone->sample == nullptr)
                return;
            zone->lowKey = 0;
            zone->highKey = 127;
            zone->lowVelocity = 1;
            zone->highVelocity = 127;
            zone->rootKey = uint8_t(zone->sample->rootKey);
            zone->loops[0].start = 0;
            zone->loops[0].length = zone->sample->frames;
            zone->loops[0].mode = 3;
            zone->playable = 1;
        }
        instrument->playable.store(1);
    }

    // Starts notes until `voices` are active; false when the engine refuses.
    bool StartVoices(int32_t voices)
    {
        return StartBenchVoices(*engine, voices);
    }

    void Render()
    {
        ClearOutputs();
        engine->Render(outputs, nullptr, kBlock, true);
    }

    std::unique_ptr<SamplerEngine> engine;
};

void SetBlockCounters(benchmark::State& state, int32_t voices)
{
    // Seconds per block over 11.6 ms: the real-time factor.
    state.counters["realtime_factor"] =
        benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    if (voices > 0) {
        // Iterations × voices × 512 voice-frames per second, inverted and in ns.
        state.counters["ns_per_voice_frame"] = benchmark::Counter(
            double(voices) * kBlock * 1e-9,
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    state.SetLabel(kRendererLabel);
}

// One block with 1, 16, 64 or 256 looping voices of one instrument.
void BM_RenderLoopingVoices(benchmark::State& state)
{
    const int32_t voices = int32_t(state.range(0));
    BenchEngine bench(1, 1);
    if (!bench.StartVoices(voices)) {
        state.SkipWithError("the engine did not start the voices");
        return;
    }
    for (auto _ : state)
        bench.Render();
    if (bench.engine->voicePool.ActiveCount() != voices)
        state.SkipWithError("voices ended while rendering");
    SetBlockCounters(state, voices);
}
BENCHMARK(BM_RenderLoopingVoices)->Arg(1)->Arg(16)->Arg(64)->Arg(256);

// 32 loaded instruments with no voice against an empty engine: idle buses cost nothing, so the
// two should be about equal.
void BM_RenderIdleInstruments(benchmark::State& state)
{
    BenchEngine bench(int32_t(state.range(0)), 1);
    bench.Render(); // the tails of the occupied slots end in the first blocks
    bench.Render();
    for (auto _ : state)
        bench.Render();
    SetBlockCounters(state, 0);
}
BENCHMARK(BM_RenderIdleInstruments)->Arg(0)->Arg(32);

// At the 256-voice limit every block starts a note, which steals one, and renders.
void BM_ChurnAtTheVoiceLimit(benchmark::State& state)
{
    BenchEngine bench(1, 1);
    if (!bench.StartVoices(256)) {
        state.SkipWithError("the engine did not start the voices");
        return;
    }
    uint8_t key = 24;
    for (auto _ : state) {
        bench.engine->NoteOn(1, key, 100, 0, 0, -1, 0);
        key = uint8_t(key < 119 ? key + 1 : 24);
        bench.Render();
    }
    SetBlockCounters(state, 256);
}
BENCHMARK(BM_ChurnAtTheVoiceLimit);

// One note-on into an instrument of 1, 128 or 4096 zones, 32 zones per group: one zone covers
// every key; more zones each cover one key, so a note starts zones / 128 voices. With start
// criteria every group holds a round-robin record (one class: every note plays), so each note
// runs the start-condition pre-pass and one chain evaluation per group. The voices are freed
// outside the timing.
void BM_NoteOn(benchmark::State& state)
{
    const int32_t zones = int32_t(state.range(0));
    const bool criteria = state.range(1) != 0;
    BenchEngine bench(1, 0);
    Instrument* instrument = bench.engine->multi.GetInstrument(0);
    for (int32_t z = 0; instrument != nullptr && z < zones; ++z) {
        if (z > 0 && z % 32 == 0)
            instrument->AddGroup(-1, float(kRate), 120.0f);
        Zone* zone = instrument->AddZone(instrument->groupCount - 1);
        if (zone == nullptr)
            break;
        zone->sample = bench.engine->voicePool.Acquire(
            ContentPath::ContentPathFromName(HeapString("dc.wav"), false), true, 0, 0, nullptr, true);
        zone->lowKey = zones == 1 ? 0 : uint8_t(z % 128);
        zone->highKey = zones == 1 ? 127 : uint8_t(z % 128);
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->rootKey = 60;
        zone->playable = 1;
    }
    if (instrument == nullptr || instrument->zoneCount != zones) {
        state.SkipWithError("the instrument was not built");
        return;
    }
    for (int32_t g = 0; criteria && g < instrument->groupCount; ++g) {
        instrument->groups[g]->startCriteria[0].mode = StartCriteria::kCycleRoundRobin;
        instrument->groups[g]->startCriteria[0].cycleClass = 0;
    }
    bench.engine->multi.engineVoiceLimit.maxNumVoices = 256;
    uint8_t key = 0;
    int64_t voices = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.engine->NoteOn(1, key, 100, 0, 0, -1, -1));
        key = uint8_t((key + 1) % 128);
        state.PauseTiming();
        VoicePool& pool = bench.engine->voicePool;
        voices += pool.ActiveCount();
        while (pool.ActiveCount() > 0)
            pool.FreeVoice(uint16_t(pool.ActiveCount() - 1));
        state.ResumeTiming();
    }
    state.counters["voices_per_note"] =
        benchmark::Counter(double(voices) / double(state.iterations() > 0 ? state.iterations() : 1));
    state.SetLabel(criteria ? "round robin on every group" : "no start criteria");
}
BENCHMARK(BM_NoteOn)->ArgsProduct({{1, 128, 4096}, {0, 1}})->Unit(benchmark::kMicrosecond);

// One block with 64 looping voices, each running an lp4pole whose cutoff an AHDSR moves at
// control rate (filtered 1), beside the same voices unfiltered (filtered 0).
void BM_RenderFilteredVoices(benchmark::State& state)
{
    const bool filtered = state.range(0) != 0;
    BenchEngine bench(1, 1);
    Group& group = *bench.engine->multi.GetInstrument(0)->groups[0];
    if (filtered) {
        ModSlot& slot = group.modulators[0];
        slot.kind = ModKind::kEnvelope;
        slot.Envelope.type = 0;
        slot.Envelope.attack = 15000.0f;
        slot.Envelope.decay = 25000.0f;
        slot.Envelope.sustain = 0.5f;
        slot.Envelope.release = 1000.0f;
        slot.targetCount = 1;
        slot.targets[0].target = ModTarget::kFilterCutoff;
        slot.targets[0].intensity = 0.5f;
        group.BuildAllModulators();
        group.filter.type = 6; // lp4pole
        group.filter.cutoff = 0.3f;
        group.filter.resonance = 0.4f;
        SetFilterType(group.filter, group.filterSlot, group.sampleRate, nullptr);
    }
    if (!bench.StartVoices(64)) {
        state.SkipWithError("the engine did not start the voices");
        return;
    }
    for (auto _ : state)
        bench.Render();
    SetBlockCounters(state, 64);
    state.SetLabel(filtered ? "lp4pole, cutoff moved by an AHDSR" : "unfiltered");
}
BENCHMARK(BM_RenderFilteredVoices)->Arg(0)->Arg(1);

} // namespace
