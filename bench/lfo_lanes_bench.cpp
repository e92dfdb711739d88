// The triangle LFO's block of steps: one object at a time through its render (at depth 0,
// storing its pairs), and sixteen at a time in vector lanes, four or eight per register.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <new>
#include <vector>

#include "modulation/core/TriangleLfo.h"
#include "modulation/lfo/TriangleLanes.h"

namespace {

constexpr int kSteps = 512;

TriangleLfo::StepState StateOf(int i)
{
    TriangleLfo o;
    o.SetSampleRate(44100.0f);
    o.SetFrequency(5.0f + float(i));
    o.SetDelay(200.0f);
    o.Trigger();
    return o.CurrentStepState();
}

void BM_TriangleStepsOneByOne(benchmark::State& state)
{
    std::vector<TriangleLfo> objects(lfo::kTriangleLanes);
    std::vector<float> cache(Modulator::kBufferFloats);
    float control[kSteps];
    for (int i = 0; i < lfo::kTriangleLanes; ++i) {
        objects[i].SetSampleRate(44100.0f);
        objects[i].SetFrequency(5.0f + float(i));
        objects[i].SetDelay(200.0f);
        objects[i].SetIntensity(0.0f, false);
        objects[i].Trigger();
        objects[i].mode = 1;
        objects[i].cache = cache.data();
    }
    for (auto _ : state) {
        for (TriangleLfo& o : objects) {
            o.BeginVoiceBlock(0);
            o.MultiplyControl(control, kSteps, true);
        }
        benchmark::DoNotOptimize(cache.data());
    }
    state.counters["ns_per_lane_step"] = benchmark::Counter(
        double(state.iterations()) * lfo::kTriangleLanes * kSteps,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TriangleStepsOneByOne);

void BM_TriangleStepsInLanes(benchmark::State& state)
{
    const bool avx2 = state.range(0) != 0;
    if (avx2 && !lfo::TriangleLanesUseAvx2()) {
        state.SkipWithError("no AVX2 here");
        return;
    }
    TriangleLfo::StepState states[lfo::kTriangleLanes];
    int32_t steps[lfo::kTriangleLanes];
    // Areas apart from multiples of 4 KiB, as the engine lays them out.
    constexpr size_t kStride = Modulator::kBufferFloats + 64;
    std::vector<float> areas(size_t(lfo::kTriangleLanes) * kStride);
    float* pairs[lfo::kTriangleLanes];
    for (int i = 0; i < lfo::kTriangleLanes; ++i) {
        states[i] = StateOf(i);
        steps[i] = kSteps;
        pairs[i] = areas.data() + size_t(i) * kStride;
    }
    for (auto _ : state) {
        lfo::StepTriangleLanes(states, steps, pairs, lfo::kTriangleLanes, avx2);
        benchmark::DoNotOptimize(areas.data());
    }
    state.counters["ns_per_lane_step"] = benchmark::Counter(
        double(state.iterations()) * lfo::kTriangleLanes * kSteps,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TriangleStepsInLanes)->ArgName("avx2")->Arg(0)->Arg(1);

} // namespace
