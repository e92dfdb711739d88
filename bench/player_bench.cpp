// The player host's own cost per 512-frame block (the reverb scan over 32 occupied but silent
// slots, the event drain and the chunking, without voices), with 0 or 64 queued events; and the
// GUI-side cost of one host MIDI event through the player's MIDI road into the event ring.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/EventRing.h"
#include "bench/EngineBenchSetup.h"
#include "engine/core/SamplerEngine.h"
#include "filters/effects/Effects.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "platform/memory/PrivateHeap.h"
#include "player/Player.h"
#include "player/PlayerHost.h"
#include "player/Preferences.h"

namespace {

using engine_bench::BenchOutputs;
using engine_bench::kBlock;
using engine_bench::kRate;
using engine_bench::LoadInMemory;

// Hands out the same events every block, spread over the block's frames, as the device ring
// would: each answer names the frame of the next event, or -1.
class BlockEvents : public AudioDeviceManager
{
public:
    using AudioDeviceManager::AudioDeviceManager;
    int32_t GetNextEvent(int32_t frame, MidiMessage* out, int32_t, int32_t* next) override
    {
        *next = -1;
        if (index >= events.size())
            return 0;
        *next = events[index].frame;
        if (events[index].frame != frame)
            return 0;
        *out = events[index++];
        *next = index < events.size() ? events[index].frame : -1;
        return 1;
    }
    std::vector<MidiMessage> events;
    size_t index = 0;
};

// A player host whose buffers map one to one and whose queued events go to a ring of its own.
class BenchHost : public PlayerHost
{
public:
    using PlayerHost::PlayerHost;
    float** MapOutputBuffers(float** buffers, int32_t count) override
    {
        for (int32_t k = 0; k < kMaxChannels; ++k)
            outputBufferMap[k] = buffers != nullptr && k < count ? buffers[k] : nullptr;
        return outputBufferMap;
    }
    void QueueEvent(const AudioEvent& event) override
    {
        if (!ring.Queue(event)) {
            AudioEvent drained;
            while (ring.events.TryPop(drained)) {
            }
            ring.Queue(event);
        }
    }
    EventRing ring;
};

// A player with one silent instrument (a DC zone over all keys) in each of the 32 slots, each
// with a send reverb that is wanted and running.
class BenchPlayer : public BenchOutputs
{
public:
    BenchPlayer()
    {
        if (!PrivateHeap::Exists())
            PrivateHeap::Create();
        player = std::make_unique<Player>([](Player& owner) -> PlayerHost* { return new BenchHost(&owner); });
        SamplerEngine& engine = *player->GetEngine();
        engine.voicePool.SetLoader(&LoadInMemory, nullptr);
        for (int32_t slot = 0; slot < Player::kSlots; ++slot)
            Build(engine, slot);
        engine.SetSampleRate(kRate);
    }

    ~BenchPlayer()
    {
        player.reset();
        numOutStereo = 8;
        numOutMono = 0;
    }

    void Build(SamplerEngine& engine, int32_t slot)
    {
        Instrument* instrument = engine.multi.GetOrCreateInstrument(slot, &engine.voicePool);
        if (instrument == nullptr || instrument->AddGroup(-1, float(kRate), 120.0f) == nullptr)
            return;
        Zone* zone = instrument->AddZone(0);
        if (zone == nullptr)
            return;
        zone->sample = engine.voicePool.Acquire(ContentPath::ContentPathFromName(HeapString("dc.wav"), false),
                                                true, 0, 0, nullptr, true);
        if (zone->sample == nullptr)
            return;
        zone->lowKey = 0;
        zone->highKey = 127;
        zone->rootKey = uint8_t(zone->sample->rootKey);
        zone->playable = 1;
        instrument->midiChannel = int8_t(slot + 1);
        instrument->reverb.present = 1;
        instrument->reverb.bypass = 0;
        instrument->sendSlots[4].block.Create<ReverbEffect>();
        instrument->sendSlots[4].Publish();
        instrument->playable.store(1);
        player->slots[slot].instrument = 1;
        player->slots[slot].reverbWanted = true;
        // Never idle: every block scans 32 running reverbs and switches none off.
        player->slots[slot].lastActiveTime = UINT64_MAX / 2;
    }

    BenchHost& Host() { return static_cast<BenchHost&>(*player->GetHost()); }

    std::unique_ptr<Player> player;
};

void BM_PlayerHostProcess(benchmark::State& state)
{
    BenchPlayer bench;
    if (bench.player->GetEngine()->GetInstrument(31) == nullptr) {
        state.SkipWithError("the instruments could not be built");
        return;
    }
    BenchHost& host = bench.Host();
    BlockEvents events(&host);
    // Note-offs for keys that do not sound: the drain and dispatch without voices.
    const int32_t count = int32_t(state.range(0));
    for (int32_t i = 0; i < count; ++i) {
        MidiMessage message;
        message.bytes[0] = 0x80;
        message.bytes[1] = uint8_t(24 + i);
        message.port = i % Player::kSlots;
        message.frame = i * (kBlock / 64);
        events.events.push_back(message);
    }
    AudioDeviceManager* own = host.GetDeviceManager();
    host.SetDeviceManager(&events);
    for (auto _ : state) {
        events.index = 0;
        host.Process(nullptr, bench.outputs, 0, 2, kBlock);
        benchmark::ClobberMemory();
    }
    host.SetDeviceManager(own);
    state.counters["voices"] = double(bench.player->GetEngine()->CountVoices(-1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayerHostProcess)->Arg(0)->Arg(64);

void BM_PlayMidiRoad(benchmark::State& state)
{
    BenchPlayer bench;
    if (bench.player->GetEngine()->GetInstrument(31) == nullptr) {
        state.SkipWithError("the instruments could not be built");
        return;
    }
    // The reverb is running and wanted, so a note-on only tests it; the curve follows velocity.
    for (int32_t slot = 0; slot < Player::kSlots; ++slot)
        bench.player->SetSlotParam(slot, 20, 50);
    uint32_t i = 0;
    for (auto _ : state) {
        const HostMidiEvent event{int32_t(i % Player::kSlots), uint8_t(i & 1 ? 0x80 : 0x90),
                                  uint8_t(36 + i % 61), uint8_t(1 + i % 127), 0, 0};
        bench.player->PlayMidi(&event);
        ++i;
        // The engine's queue of posted controllers is drained by the audio thread; empty it here.
        if ((i & 15) == 0)
            for (MidiInputRecord& record : bench.player->GetEngine()->midiInput.records)
                record.inUse.store(0, std::memory_order_relaxed);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayMidiRoad);

} // namespace
