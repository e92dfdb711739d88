// CPU cost of the send and insert effects per 512-frame stereo block: counter "time_per_frame"
// (seconds per frame, printed with SI prefixes: 8.7n = 8.7 ns) and "realtime_share" (the share
// of the audio's duration at 44.1 kHz that processing takes: 383u = 0.038 %).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "filters/effects/Effects.h"
#include "model/EffectSettings.h"
#include "model/Group.h"
#include "modulation/core/ModulationScratch.h"
#include "platform/memory/PrivateHeap.h"

namespace {

constexpr int kBlock = 512;
constexpr float kRate = 44100.0f;
constexpr double kBlockSeconds = double(kBlock) / double(kRate);

void EnsureHeap()
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
}

// A stereo block of a sine with a little noise, refreshed per run so that inserts see signal.
struct Signal
{
    Signal() : left(kBlock), right(kBlock), outL(kBlock), outR(kBlock)
    {
        for (int i = 0; i < kBlock; ++i) {
            source[0][i] = 0.5f * float(std::sin(0.05 * i));
            source[1][i] = 0.5f * float(std::cos(0.031 * i));
        }
        Refill();
    }
    void Refill()
    {
        for (int i = 0; i < kBlock; ++i) {
            left[i] = source[0][i];
            right[i] = source[1][i];
        }
    }
    float source[2][kBlock];
    std::vector<float> left, right, outL, outR;
};

void Report(benchmark::State& state, int64_t framesPerIteration)
{
    // kIsRate divides by the measured seconds, kInvert turns it over: seconds per unit.
    const double frames = double(state.iterations()) * double(framesPerIteration);
    state.counters["time_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_share"] = benchmark::Counter(
        frames / double(kRate), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Send>
std::unique_ptr<Send> MakeSend()
{
    EnsureHeap();
    auto send = std::make_unique<Send>();
    send->SetSampleRate(kRate);
    send->SetEnabled(true);
    return send;
}

void Configure(DelayEffect& e) { e.SetParameters(350.0f, 0.6f, 0.2f, 0.3f); }
void Configure(ChorusEffect& e) { e.SetParameters(20.0f, 0.75f, 0.85f, 0.85f); }
void Configure(FlangerEffect& e) { e.SetParameters(1.5f, 0.5f, 0.5f, 0.25f, 0.5f); }
void Configure(PhaserEffect& e) { e.SetParameters(0.5f, 0.6f, 0.5f, 0.25f); }
void Configure(ReverbEffect& e) { e.SetParameters(25.0f, 0.75f, 0.5f, 0.8f, 0.5f); }

template <class Send>
void BM_Send(benchmark::State& state)
{
    auto send = MakeSend<Send>();
    Configure(*send);
    Signal signal;
    send->left = signal.left.data();
    send->right = signal.right.data();
    send->output[0] = signal.outL.data();
    send->output[1] = signal.outR.data();
    send->SetBlockSize(kBlock);
    for (auto _ : state) {
        send->Process();
        benchmark::DoNotOptimize(signal.outL.data());
    }
    Report(state, kBlock);
}
BENCHMARK(BM_Send<DelayEffect>);
BENCHMARK(BM_Send<ChorusEffect>);
BENCHMARK(BM_Send<FlangerEffect>);
BENCHMARK(BM_Send<PhaserEffect>);
BENCHMARK(BM_Send<ReverbEffect>);

// 32 instruments' reverbs, one block each.
void BM_Reverb32(benchmark::State& state)
{
    std::vector<std::unique_ptr<ReverbEffect>> reverbs;
    Signal signal;
    for (int i = 0; i < 32; ++i) {
        reverbs.push_back(MakeSend<ReverbEffect>());
        Configure(*reverbs.back());
        ReverbEffect& r = *reverbs.back();
        r.left = signal.left.data();
        r.right = signal.right.data();
        r.output[0] = signal.outL.data();
        r.output[1] = signal.outR.data();
        r.SetBlockSize(kBlock);
    }
    for (auto _ : state)
        for (auto& r : reverbs)
            r->Process();
    Report(state, kBlock);
}
BENCHMARK(BM_Reverb32);

// A block after 10 s of tail (silent input) against the first: the denormal guards hold when
// the two cost the same.
template <class Send>
void BM_SendTail(benchmark::State& state)
{
    auto send = MakeSend<Send>();
    Configure(*send);
    Signal signal;
    std::vector<float> silence(kBlock, 0.0f);
    send->output[0] = signal.outL.data();
    send->output[1] = signal.outR.data();
    send->SetBlockSize(kBlock);
    send->left = signal.left.data();
    send->right = signal.right.data();
    send->Process();
    send->left = send->right = silence.data();
    if (state.range(0) != 0)
        for (int b = 0; b < int(10.0 / kBlockSeconds); ++b)
            send->Process();
    for (auto _ : state)
        send->Process();
    Report(state, kBlock);
}
BENCHMARK(BM_SendTail<ReverbEffect>)->Arg(0)->Arg(1)->ArgName("after10s");
BENCHMARK(BM_SendTail<DelayEffect>)->Arg(0)->Arg(1)->ArgName("after10s");

template <class Effect, class Settings>
std::unique_ptr<Effect> MakeInsert(const Settings& settings)
{
    EnsureHeap();
    auto effect = std::make_unique<Effect>();
    effect->SetSampleRate(kRate);
    ApplyTo(settings, *effect);
    return effect;
}

template <class Effect>
void RunInsert(benchmark::State& state, Effect& effect)
{
    Signal signal;
    effect.left = signal.left.data();
    effect.right = signal.right.data();
    effect.SetBlockSize(kBlock);
    for (auto _ : state) {
        state.PauseTiming();
        signal.Refill();
        state.ResumeTiming();
        effect.Process();
        benchmark::DoNotOptimize(signal.left.data());
    }
    Report(state, kBlock);
}

void BM_Compressor(benchmark::State& state)
{
    CompressorSettings s;
    s.executionOrder = 1;
    s.model = int32_t(state.range(0));
    s.stereoLink = uint8_t(state.range(1));
    s.threshold = 0.1f;
    auto effect = MakeInsert<CompressorEffect>(s);
    RunInsert(state, *effect);
}
BENCHMARK(BM_Compressor)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"model", "linked"});

void BM_Distortion(benchmark::State& state)
{
    DistortionSettings s;
    s.executionOrder = 1;
    s.type = int32_t(state.range(0));
    s.drive = 0.6f;
    auto effect = MakeInsert<DistortionEffect>(s);
    RunInsert(state, *effect);
}
BENCHMARK(BM_Distortion)->Arg(0)->Arg(1)->ArgName("type");

void BM_LoFi(benchmark::State& state)
{
    LoFiSettings s;
    s.executionOrder = 1;
    s.bits = 6.0f;
    s.downSample = 8000.0f;
    s.noiseLevel = 0.2f;
    auto effect = MakeInsert<LoFiEffect>(s);
    float control[InsertEffect::kControlValues];
    for (int i = 0; i < InsertEffect::kControlValues; ++i)
        control[i] = float(i) / 16.0f;
    if (state.range(0) != 0)
        effect->bitsInput = effect->downSampleInput = effect->noiseInput = control;
    RunInsert(state, *effect);
}
BENCHMARK(BM_LoFi)->Arg(0)->Arg(1)->ArgName("modulated");

void BM_Shaper(benchmark::State& state)
{
    ShaperSettings s;
    s.executionOrder = 1;
    s.shape = 0.3f;
    auto effect = MakeInsert<ShaperEffect>(s);
    RunInsert(state, *effect);
}
BENCHMARK(BM_Shaper);

void BM_Stereo(benchmark::State& state)
{
    StereoSettings s;
    s.executionOrder = 1;
    s.spread = 0.5f;
    auto effect = MakeInsert<StereoEffect>(s);
    RunInsert(state, *effect);
}
BENCHMARK(BM_Stereo);

void BM_Inverter(benchmark::State& state)
{
    InverterSettings s;
    s.executionOrder = 1;
    s.phase = s.panorama = 1;
    auto effect = MakeInsert<InverterEffect>(s);
    RunInsert(state, *effect);
}
BENCHMARK(BM_Inverter);

void BM_FilterInsert(benchmark::State& state)
{
    EnsureHeap();
    FilterInsertSettings s;
    s.executionOrder = 1;
    s.filter.type = 6;
    s.filter.cutoff = 0.4f;
    FilterEffect effect;
    effect.SetSampleRate(kRate);
    ApplyTo(s, effect);
    RunInsert(state, effect);
}
BENCHMARK(BM_FilterInsert);

// The seven inserts of an instrument, in a chain.
void BM_InstrumentChain(benchmark::State& state)
{
    EnsureHeap();
    CompressorSettings c;
    InverterSettings i;
    LoFiSettings l;
    ShaperSettings sh;
    StereoSettings st;
    DistortionSettings d;
    FilterInsertSettings f;
    c.executionOrder = 1;
    i.executionOrder = 2;
    l.executionOrder = 3;
    l.bits = 8.0f;
    sh.executionOrder = 4;
    sh.shape = 0.2f;
    st.executionOrder = 5;
    st.spread = 0.3f;
    f.executionOrder = 6;
    f.filter.type = 6;
    d.executionOrder = 7;
    auto compressor = MakeInsert<CompressorEffect>(c);
    auto inverter = MakeInsert<InverterEffect>(i);
    auto lofi = MakeInsert<LoFiEffect>(l);
    auto shaper = MakeInsert<ShaperEffect>(sh);
    auto stereo = MakeInsert<StereoEffect>(st);
    auto distortion = MakeInsert<DistortionEffect>(d);
    FilterEffect filter;
    filter.SetSampleRate(kRate);
    ApplyTo(f, filter);
    InsertEffect* chain[] = {compressor.get(), inverter.get(), lofi.get(), shaper.get(),
                             stereo.get(), &filter, distortion.get()};
    Signal signal;
    for (InsertEffect* e : chain) {
        e->left = signal.left.data();
        e->right = signal.right.data();
        e->SetBlockSize(kBlock);
    }
    for (auto _ : state) {
        state.PauseTiming();
        signal.Refill();
        state.ResumeTiming();
        for (InsertEffect* e : chain)
            e->Process();
    }
    Report(state, kBlock);
}
BENCHMARK(BM_InstrumentChain);

// 256 voices, each with three modulated insert copies (lo-fi, distortion, shaper) on a mono
// block; reported per voice block.
void BM_VoiceInserts256(benchmark::State& state)
{
    EnsureHeap();
    LoFiSettings l;
    l.executionOrder = 1;
    l.bits = 8.0f;
    DistortionSettings d;
    d.executionOrder = 2;
    ShaperSettings sh;
    sh.executionOrder = 3;
    auto lofi = MakeInsert<LoFiEffect>(l);
    auto distortion = MakeInsert<DistortionEffect>(d);
    auto shaper = MakeInsert<ShaperEffect>(sh);
    float control[InsertEffect::kControlValues];
    for (int i = 0; i < InsertEffect::kControlValues; ++i)
        control[i] = float(i) / 16.0f;
    std::vector<LoFiEffect> lofis(256, *lofi);
    std::vector<DistortionEffect> distortions(256, *distortion);
    std::vector<ShaperEffect> shapers(256, *shaper);
    std::vector<float> audio(kBlock);
    for (int v = 0; v < 256; ++v) {
        lofis[v].bitsInput = control;
        distortions[v].driveInput = control;
        shapers[v].shapeInput = control;
        for (InsertEffect* e : {static_cast<InsertEffect*>(&lofis[v]), static_cast<InsertEffect*>(&distortions[v]),
                                static_cast<InsertEffect*>(&shapers[v])}) {
            e->left = audio.data();
            e->right = nullptr;
            e->SetBlockSize(kBlock);
        }
    }
    for (auto _ : state) {
        for (int v = 0; v < 256; ++v) {
            for (int i = 0; i < kBlock; ++i)
                audio[i] = 0.4f * float(std::sin(0.02 * i + v));
            lofis[v].Process();
            distortions[v].Process();
            shapers[v].Process();
        }
    }
    Report(state, kBlock);
}
BENCHMARK(BM_VoiceInserts256);

} // namespace

// The note-on modulation pass of a group with 32 velocity entries on drive, spread, shape, bits,
// downsample and noise level; reported per pass.
void BM_NoteTimeInsertPass(benchmark::State& state)
{
    EnsureHeap();
    auto group = std::make_unique<Group>();
    group->lofi.executionOrder = 1;
    group->lofi.bits = 12.0f;
    group->lofi.downSample = 8000.0f;
    group->distortion.executionOrder = 2;
    group->stereo.executionOrder = 3;
    group->shaper.executionOrder = 4;
    if (!group->BuildInsertEffects()) {
        state.SkipWithError("inserts not built");
        return;
    }
    for (int j = 0; j < GroupSettings::kRoutings; ++j) {
        RoutingTable& entry = group->routingTable[j];
        entry.source = RoutingSource::kVelocity;
        entry.destination = 32 + j % 6;
        entry.intensity = j % 2 == 0 ? 0.5f : -0.5f;
        entry.value = 0.7f;
    }
    auto scratch = std::make_unique<ModulationScratch>();
    for (auto _ : state) {
        group->UpdateModulation(false, *scratch);
        benchmark::DoNotOptimize(group->insertSlots[2].GetObject());
    }
}
BENCHMARK(BM_NoteTimeInsertPass);

