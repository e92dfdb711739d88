// One whole 512-frame host block (11.6 ms of audio at 44.1 kHz) in the host callback's order:
// the block's MIDI events, the GUI's queued messages, the previews, the flush of the coalesced
// controllers, the slice sequences, the render and the host transport; against the number of
// looping voices and of MIDI events per block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "aio/TimeInfo.h"
#include "bench/EngineBenchSetup.h"
#include "engine/core/SamplerEngine.h"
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

// An initialised engine with one instrument of two looping zones (DC and sine).
class BlockEngine : public BenchOutputs
{
public:
    BlockEngine()
    {
        if (!PrivateHeap::Exists())
            PrivateHeap::Create();
        engine = std::make_unique<SamplerEngine>();
        engine->voicePool.SetLoader(&LoadInMemory, nullptr);
        Build();
        engine->Init();
        engine->SetSampleRate(kRate);
        timeInfo.sampleRate = kRate;
        timeInfo.tempo = 120.0;
        timeInfo.flags = TimeInfo::kTempoValid | TimeInfo::kTransportPlaying;
    }

    ~BlockEngine() { engine->ReleaseStreamingClient(); }

    void Build()
    {
        Instrument* instrument = engine->multi.GetOrCreateInstrument(0, &engine->voicePool);
        if (instrument == nullptr || instrument->AddGroup(-1, float(kRate), 120.0f) == nullptr)
            return;
        instrument->voiceGroups[0].maxNumVoices = 256;
        for (int32_t z = 0; z < 2; ++z) {
            Zone* zone = instrument->AddZone(0);
            if (zone == nullptr)
                return;
            zone->sample = engine->voicePool.Acquire(
                ContentPath::ContentPathFromName(HeapString(z ? "sine.wav" : "dc.wav"), false),
                true, 0, 0, nullptr, true);
            if (zone->sample == nullptr)
                return;
            zone->lowKey = 0;
            zone->highKey = 127;
            zone->lowVelocity = z ? 65 : 1;
            zone->highVelocity = z ? 127 : 64;
            zone->rootKey = uint8_t(zone->sample->rootKey);
            zone->loops[0].start = 0;
            zone->loops[0].length = zone->sample->frames;
            zone->loops[0].mode = 3;
            zone->playable = 1;
        }
        instrument->playable.store(1);
    }

    bool StartVoices(int32_t voices)
    {
        return StartBenchVoices(*engine, voices);
    }

    // The host callback's steps for one block of 512 frames. The events are controllers, bend
    // and channel pressure spread over the block and the 16 channels, so the voice count stays
    // put while the flush has every channel's changes to pass on.
    void Block(int32_t events)
    {
        for (int32_t e = 0; e < events; ++e) {
            const uint8_t channel = uint8_t(1 + e % 16);
            const uint8_t value = uint8_t((e * 7 + step) & 0x7F);
            const int32_t offset = e * kBlock / events;
            switch (e % 4) {
            case 0: engine->HandleMidiEvent(0xB0, 1, value, offset, channel); break;
            case 1: engine->HandleMidiEvent(0xB0, 11, value, offset, channel); break;
            case 2: engine->HandleMidiEvent(0xE0, value, value, offset, channel); break;
            default: engine->HandleMidiEvent(0xD0, value, 0, offset, channel); break;
            }
        }
        ++step;
        engine->DispatchQueuedMidi();
        engine->StartPreviewVoices();
        engine->HandleMidiEvent(0, 0, 0, 0, 0);
        ClearOutputs();
        engine->AdvanceTempoClock(kBlock, &timeInfo);
        engine->ProcessPendingNotes(kBlock);
        engine->Render(outputs, nullptr, kBlock, true);
        engine->ProcessHostTransport(&timeInfo);
        timeInfo.samplePosition += kBlock;
    }

    std::unique_ptr<SamplerEngine> engine;
    TimeInfo timeInfo;
    int32_t step = 0;
};

void BM_HostBlock(benchmark::State& state)
{
    const int32_t voices = int32_t(state.range(0));
    const int32_t events = int32_t(state.range(1));
    BlockEngine bench;
    if (!bench.StartVoices(voices)) {
        state.SkipWithError("the engine did not start the voices");
        return;
    }
    for (auto _ : state)
        bench.Block(events);
    if (bench.engine->voicePool.ActiveCount() != voices)
        state.SkipWithError("voices ended while rendering");
    // Seconds per block over 11.6 ms: the real-time factor (above 1 keeps up).
    state.counters["realtime_factor"] =
        benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HostBlock)->ArgsProduct({{0, 16, 64, 256}, {0, 64}})->Unit(benchmark::kMicrosecond);

} // namespace
