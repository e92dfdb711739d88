// Audio library costs on the audio thread: converter kernels per frame, queueing events from
// one or two writers, the device manager's block with pending events, and the engine base's
// block with clipping.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioEngine.h"
#include "aio/AudioHost.h"
#include "aio/EventRing.h"
#include "aio/SampleConverter.h"
#include "os/audio/AudioDevices.h"

namespace {

constexpr int32_t kFrames = 512;

struct ConverterCase
{
    int sc;
    bool si;
    int sb;
    int dc;
    bool di;
    int db;
};

void BM_Convert(benchmark::State& state, ConverterCase c)
{
    std::vector<uint8_t> a(kFrames * 16), b(kFrames * 16), d0(kFrames * 16), d1(kFrames * 16);
    auto* f = reinterpret_cast<float*>(a.data());
    auto* g = reinterpret_cast<float*>(b.data());
    for (int i = 0; i < kFrames * 2; ++i) {
        f[i] = float(std::sin(i * 0.01));
        g[i] = float(std::cos(i * 0.01));
    }
    SampleConverter converter;
    converter.Configure(c.sc, c.si, c.sb, c.dc, c.di, c.db);
    void* src[2] = {a.data(), b.data()};
    void* dst[2] = {d0.data(), d1.data()};
    for (auto _ : state) {
        converter.Convert(src, 0, dst, 0, kFrames);
        benchmark::DoNotOptimize(d0.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns/frame"] = benchmark::Counter(
        double(state.iterations()) * kFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_Convert, FloatSplitToInt16Interleaved, ConverterCase{2, false, 32, 2, true, 16});
BENCHMARK_CAPTURE(BM_Convert, Int16ToFloat, ConverterCase{1, false, 16, 1, false, 32});
BENCHMARK_CAPTURE(BM_Convert, FloatTo24, ConverterCase{1, false, 32, 1, false, 24});
BENCHMARK_CAPTURE(BM_Convert, From24ToFloat, ConverterCase{1, false, 24, 1, false, 32});

AudioEvent NoteOn()
{
    AudioEvent e;
    e.length = 3;
    e.bytes[0] = 0x90;
    e.bytes[1] = 60;
    e.bytes[2] = 100;
    return e;
}

// Queueing into the ring from 1 or 2 writers; thread 0 also drains what is queued after each of
// its own pushes, so the ring does not fill ("dropped" shows if it did).
EventRing* g_ring = nullptr;

void BM_QueueEvent(benchmark::State& state)
{
    if (state.thread_index() == 0)
        g_ring = new EventRing;
    const AudioEvent event = NoteOn();
    AudioEvent out;
    for (auto _ : state) {
        g_ring->Queue(event);
        if (state.thread_index() == 0)
            while (g_ring->events.TryPop(out))
                benchmark::DoNotOptimize(out);
    }
    if (state.thread_index() == 0) {
        state.counters["dropped"] = double(g_ring->dropped.load());
        delete g_ring;
        g_ring = nullptr;
    }
}
BENCHMARK(BM_QueueEvent)->Threads(1)->Threads(2)->UseRealTime();

// A host that reads every event of the block, as the engine does, and renders nothing.
class ReadingHost : public AudioHost
{
public:
    void Process(float**, float**, int32_t, int32_t, int32_t) override
    {
        int32_t frame = 0;
        for (;;) {
            MidiMessage m;
            int32_t next = -1;
            if (GetNextMidiEvent(frame, &m, &next))
                benchmark::DoNotOptimize(m);
            if (next < 0)
                break;
            frame = next;
        }
    }
};

void BM_OnAudioBlock(benchmark::State& state)
{
    os::audio::SetAlsaProbing(false);
    const int pending = int(state.range(0));
    ReadingHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    EventRing ring;
    ring.clock.store(uint64_t(1) << 40);
    std::vector<float> left(kFrames), right(kFrames);
    float* outputs[2] = {left.data(), right.data()};
    int32_t numbers[2] = {0, 1};
    StreamBlock block;
    block.blockFrames = kFrames;
    block.sampleRate = 44100;
    block.output.frames = kFrames;
    block.output.channels = 2;
    block.output.buffers = outputs;
    block.output.channelNumbers = numbers;
    block.ring = &ring;
    const AudioEvent event = NoteOn();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < pending; ++i)
            ring.Queue(event);
        state.ResumeTiming();
        AudioDeviceManager::OnAudioBlock(&block, 0, &manager, &manager);
    }
    manager.Stop();
}
BENCHMARK(BM_OnAudioBlock)->Arg(0)->Arg(64)->Arg(4096);

class ToneHost : public AudioHost
{
public:
    void Process(float**, float** outputs, int32_t, int32_t count, int32_t frames) override
    {
        for (int32_t k = 0; k < count; ++k)
            for (int32_t f = 0; f < frames; ++f)
                outputs[k][f] = 1.25f * float(std::sin(0.05 * f));
    }
};

void BM_EngineProcessWithClipping(benchmark::State& state)
{
    ToneHost host;
    AudioEngine engine(&host);
    engine.SetClipping(true);
    std::vector<float> left(kFrames), right(kFrames);
    float* outputs[2] = {left.data(), right.data()};
    for (auto _ : state) {
        engine.Process(nullptr, outputs, 0, 2, kFrames);
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK(BM_EngineProcessWithClipping);

} // namespace
