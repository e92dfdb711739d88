// Throughput of the LFO render operations per shape, operation, path and attached inputs; 256
// voices with a volume and a pitch LFO in the three render modes; and a multi LFO whose smoothed
// mix has decayed for 10 s against a fresh one.
#include <benchmark/benchmark.h>

#include <cstring>
#include <new>
#include <vector>

#include "bench/ShapedEngineBench.h"
#include "modulation/core/Modulation.h"

namespace {

using engine_bench::kBlock;
using engine_bench::ShapedEngine;

enum Shape { kSine, kSawtooth, kTriangle, kRectangle, kRandom, kMulti };
enum Op { kMono, kStereo, kUnipolar, kAdditive, kMultiply };
enum Path { kDirect, kWrite, kRead };

Lfo* Make(int shape, void* place)
{
    Lfo* o = nullptr;
    switch (shape) {
    case kSine: o = new (place) SineLfo(); break;
    case kSawtooth: o = new (place) SawtoothLfo(); break;
    case kTriangle: o = new (place) TriangleLfo(); break;
    case kRectangle: o = new (place) RectangleLfo(); break;
    case kRandom: o = new (place) RandomLfo(); break;
    default: o = new (place) MultiLfo(); break;
    }
    o->SetSampleRate(48000.0f);
    o->SetFrequency(3.0f);
    o->rateNorm = 0.4f;
    o->SetDelay(0.0f);
    o->SetPulseWidth(0.4f);
    if (shape == kMulti)
        static_cast<MultiLfo*>(o)->SetLevels(0.5f, 0.2f, 0.3f, 0.1f, 0.4f);
    o->SetIntensity(0.8f, false);
    o->Trigger();
    return o;
}

// One 512-sample call of the operation; state.range: shape, operation, path, inputs (0 none,
// 1 all). Samples per second for per-sample operations, control values per second for step 32.
void BM_LfoOperation(benchmark::State& state)
{
    const int shape = int(state.range(0));
    const Op op = Op(state.range(1));
    const Path path = Path(state.range(2));
    const bool inputs = state.range(3) != 0;
    alignas(kModulatorPlaceAlign) unsigned char place[kModulatorPlaceSize];
    Lfo* o = Make(shape, place);
    std::vector<float> cache(Modulator::kBufferFloats, 0.0f);
    std::vector<float> rate(16, 0.1f), depth(16, 0.7f), width(16, 0.2f);
    if (inputs) {
        o->rateInput = rate.data();
        o->intensityInput = depth.data();
        o->pulseWidthInput = width.data();
    }
    if (path != kDirect) {
        o->mode = 1;
        o->cache = cache.data();
    }
    std::vector<float> a(kBlock, 1.0f), b(kBlock, 1.0f);
    StereoBuffers pair{a.data(), b.data()};
    const bool stepped = op == kUnipolar || op == kAdditive;
    for (auto _ : state) {
        if (path != kDirect) {
            o->BeginVoiceBlock(0);
            if (path == kRead) {
                state.PauseTiming();
                o->ModulateMono(b.data(), kBlock);
                state.ResumeTiming();
            }
        }
        switch (op) {
        case kMono: o->ModulateMono(a.data(), kBlock); break;
        case kStereo: o->ModulateStereo(&pair, kBlock); break;
        case kUnipolar: o->CombineUnipolar(a.data(), kBlock, 32, false); break;
        case kAdditive: o->AddToControl(a.data(), kBlock, 32, false); break;
        case kMultiply: o->MultiplyControl(a.data(), kBlock, false); break;
        }
        benchmark::DoNotOptimize(a.data());
        if (op == kMono || op == kStereo || op == kMultiply)
            std::fill(a.begin(), a.end(), 1.0f);
    }
    const double perCall = stepped ? kBlock / 32.0 : double(kBlock);
    state.counters[stepped ? "values_per_s" : "samples_per_s"] =
        benchmark::Counter(perCall, benchmark::Counter::kIsIterationInvariantRate);
    o->~Lfo();
}
BENCHMARK(BM_LfoOperation)
    ->ArgsProduct({{kSine, kSawtooth, kTriangle, kRectangle, kRandom, kMulti},
                   {kMono, kStereo, kUnipolar, kAdditive, kMultiply},
                   {kDirect, kWrite, kRead},
                   {0, 1}})
    ->ArgNames({"shape", "op", "path", "inputs"});

// A pitch vibrato whose depth input (a wheel) is down, as each General MIDI group has one: per
// block one call that generates and stores the triangle wave, then three voices' calls that
// read it. state.range(0): 0 depth 0 through the input, 1 depth 0.8 (input at 1).
void BM_TriangleVibratoWheel(benchmark::State& state)
{
    const bool down = state.range(0) == 0;
    alignas(kModulatorPlaceAlign) unsigned char place[kModulatorPlaceSize];
    Lfo* o = Make(kTriangle, place);
    std::vector<float> cache(Modulator::kBufferFloats, 0.0f);
    std::vector<float> wheel(32, down ? 0.0f : 1.0f);
    o->intensityInputMultiplies = 1;
    o->intensityInput = wheel.data();
    o->mode = 1;
    o->cache = cache.data();
    std::vector<float> pitch(kBlock, 1.0f);
    for (auto _ : state) {
        o->BeginVoiceBlock(0);
        for (int voice = 0; voice < 4; ++voice) {
            o->MultiplyControl(pitch.data(), kBlock, true);
            benchmark::DoNotOptimize(pitch.data());
        }
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(double(kBlock), benchmark::Counter::kIsIterationInvariantRate);
    o->~Lfo();
}
BENCHMARK(BM_TriangleVibratoWheel)->ArgName("depth")->Arg(0)->Arg(1);

void SetLfo(Group& group, int index, int32_t type, std::initializer_list<int16_t> targets, uint8_t retrigger)
{
    ModSlot& slot = group.modulators[index];
    slot.kind = ModKind::kLfo;
    slot.retrigger = retrigger;
    slot.LFO.type = type;
    slot.frequency = 4.0f + float(index);
    slot.targetCount = int32_t(targets.size());
    int t = 0;
    for (int16_t target : targets) {
        slot.targets[t].target = target;
        slot.targets[t].intensity = 0.5f;
        ++t;
    }
}

// 256 voices at 48 kHz, each with a volume LFO (rectangle) and a pitch LFO (sine): the CPU time
// of a block as a share of its period. Mode 0: one target each; mode 1: each LFO also on pan;
// mode 2: free-running, rendered once per block for all voices.
void BM_Voices256VolumeAndPitchLfos(benchmark::State& state)
{
    const int32_t rate = 48000;
    void (*shapes[3])(Group&) = {
        [](Group& g) {
            SetLfo(g, 0, 1, {ModTarget::kVolume}, 1);
            SetLfo(g, 1, 0, {ModTarget::kPitch}, 1);
        },
        [](Group& g) {
            SetLfo(g, 0, 1, {ModTarget::kVolume, 2}, 1);
            SetLfo(g, 1, 0, {ModTarget::kPitch, 2}, 1);
        },
        [](Group& g) {
            SetLfo(g, 0, 1, {ModTarget::kVolume}, 0);
            SetLfo(g, 1, 0, {ModTarget::kPitch}, 0);
        },
    };
    ShapedEngine bench(rate, shapes[state.range(0)]);
    engine_bench::MeasureVoices256(state, bench, rate);
}
BENCHMARK(BM_Voices256VolumeAndPitchLfos)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

// A multi LFO with all levels 0: fresh, and after 10 s of rendering (its smoothed mix decays
// toward 0 through the denormal range).
void BM_MultiSilentLevels(benchmark::State& state)
{
    alignas(kModulatorPlaceAlign) unsigned char place[kModulatorPlaceSize];
    auto* o = static_cast<MultiLfo*>(Make(kMulti, place));
    o->SetLevels(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    o->output = 1.0f;
    std::vector<float> a(kBlock, 1.0f);
    if (state.range(0) != 0) {
        for (int done = 0; done < 10 * 48000; done += kBlock)
            o->AddToControl(a.data(), kBlock, 1, true);
    }
    const bool fresh = state.range(0) == 0;
    for (auto _ : state) {
        // A fresh object's mix starts each block from a normal value.
        if (fresh)
            o->output = 1.0f;
        o->AddToControl(a.data(), kBlock, 1, true);
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["output"] = o->output;
    state.counters["samples_per_s"] = benchmark::Counter(double(kBlock), benchmark::Counter::kIsIterationInvariantRate);
    o->~MultiLfo();
}
BENCHMARK(BM_MultiSilentLevels)->ArgName("after_10s")->Arg(0)->Arg(1);

} // namespace
