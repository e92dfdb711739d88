// The spectral analysis: a forward plus an inverse real transform per size, and the seconds of
// analysis per minute of 44.1 kHz mono material for each frame size and the automatic one.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "samples/analysis/BlockSummer.h"
#include "samples/analysis/RealFft.h"
#include "samples/analysis/AnalysisChain.h"
#include "samples/analysis/PitchMarkStage.h"

namespace {

void BM_RealFftForwardInverse(benchmark::State& state)
{
    const int n = int(state.range(0));
    RealFft fft(n);
    std::vector<float> x(static_cast<size_t>(n));
    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float& v : x)
        v = uniform(random);
    const float scale = 1.0f / float(n);
    for (auto _ : state) {
        fft.Forward(x.data());
        fft.Inverse(x.data());
        for (float& v : x)
            v *= scale;
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_RealFftForwardInverse)->RangeMultiplier(2)->Range(256, 8192)->Unit(benchmark::kMicrosecond);

// One minute of a decaying tone with a new note every half second, as a drum loop or a phrase.
const std::vector<float>& Minute()
{
    static const std::vector<float> minute = [] {
        std::vector<float> x(44100 * 60);
        std::mt19937 random(2);
        std::uniform_real_distribution<float> uniform(-0.2f, 0.2f);
        for (size_t i = 0; i < x.size(); ++i) {
            const double t = double(i % 22050) / 44100.0;
            x[i] = float(std::exp(-6.0 * t) * (0.6 * std::sin(2.0 * M_PI * 220.0 * double(i) / 44100.0) + uniform(random)));
        }
        return x;
    }();
    return minute;
}

// state.range(0): the frame size, 0 for the automatic one. The time is that of one minute.
void BM_AnalyzeOneMinuteMono(benchmark::State& state)
{
    const std::vector<float>& x = Minute();
    const int32_t frames = int32_t(x.size());
    int64_t marks = 0;
    for (auto _ : state) {
        int32_t w = int32_t(state.range(0));
        if (w == 0) {
            BlockSummer summer(1);
            for (int32_t start = 0; start < frames; start += 4096) {
                const float* channels[1] = {x.data() + start};
                summer.Push(channels, std::min(4096, frames - start));
            }
            w = summer.GetFrameSize();
        }
        SpectralChain chain;
        chain.Reserve(8192);
        SpectralStage stage(&chain, w, 0, 1);
        for (int32_t start = 0; start < frames; start += 4096) {
            const float* channels[1] = {x.data() + start};
            stage.Process(channels, std::min(4096, frames - start));
        }
        stage.Finish();
        marks = chain.Count();
    }
    state.counters["marks"] = double(marks);
}
BENCHMARK(BM_AnalyzeOneMinuteMono)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Arg(0)->Unit(benchmark::kSecond);

} // namespace
