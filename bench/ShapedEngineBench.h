#pragma once
// An engine with one instrument of one looping zone whose group a benchmark shapes with
// modulators, shared by the modulation benchmarks.

#include <memory>

#include <benchmark/benchmark.h>

#include "bench/EngineBenchSetup.h"
#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"

namespace engine_bench {

inline void EnsureHeap()
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
}

inline void Rebuild(Group& group)
{
    group.RouteModulation(true, true, true, true, true);
    group.BuildAllModulators();
    group.BuildAllRoutingSources();
}

// An initialised engine with one instrument of one looping zone (the loader's sample, by default
// the in-memory one) and what the shape puts in its group.
class ShapedEngine : public BenchOutputs
{
public:
    ShapedEngine(int32_t rate, void (*shape)(Group&), SamplePool::Loader loader = &LoadInMemory)
    {
        EnsureHeap();
        engine = std::make_unique<SamplerEngine>();
        engine->voicePool.SetLoader(loader, nullptr);
        engine->Init();
        engine->SetSampleRate(rate);
        Instrument* instrument = engine->multi.GetOrCreateInstrument(0, &engine->voicePool);
        if (instrument == nullptr || instrument->AddGroup(-1, float(rate), 120.0f) == nullptr)
            return;
        instrument->voiceGroups[0].maxNumVoices = 256;
        Zone* zone = instrument->AddZone(0);
        if (zone == nullptr)
            return;
        zone->sample = engine->voicePool.Acquire(
            ContentPath::ContentPathFromName(HeapString("sine.wav"), false), true, 0, 0, nullptr, true);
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
        Group& group = *instrument->groups[0];
        shape(group);
        Rebuild(group);
        instrument->playable.store(1);
    }

    ~ShapedEngine() { engine->ReleaseStreamingClient(); }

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

// Starts 256 voices and renders blocks for the benchmark's loop: the CPU time of a block as a
// share of the block's period (1.0 is a full core).
inline void MeasureVoices256(benchmark::State& state, ShapedEngine& bench, int32_t rate)
{
    if (!bench.StartVoices(256)) {
        state.SkipWithError("the engine did not start 256 voices");
        return;
    }
    for (auto _ : state)
        bench.Render();
    if (bench.engine->voicePool.ActiveCount() != 256)
        state.SkipWithError("voices ended while rendering");
    state.counters["block_share"] = benchmark::Counter(
        double(kBlock) / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace engine_bench
