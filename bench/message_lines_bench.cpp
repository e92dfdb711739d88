// A message box's text wrapped to its width: a pasted path of any length (a box that names it)
// is wrapped, and cut to the lines a screen holds, in time linear in its length.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "os/gui/MessageLines.h"

namespace {

int32_t SixPixels(uint32_t)
{
    return 6;
}

// One name without a space or separator, as a pasted path of that many bytes: the worst case,
// where every line looks back for a place to break and finds none.
void BM_WrapLineWithoutBreaks(benchmark::State& state)
{
    const std::string line = "/" + std::string(size_t(state.range(0)), 'x');
    for (auto _ : state) {
        std::vector<std::string> lines = os::WrapMessageLine(line, 776, SixPixels);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WrapLineWithoutBreaks)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity(benchmark::oN);

// Words of eight letters: every line breaks at a space.
void BM_WrapLineOfWords(benchmark::State& state)
{
    std::string line;
    while (line.size() < size_t(state.range(0)))
        line += "abcdefgh ";
    for (auto _ : state) {
        std::vector<std::string> lines = os::WrapMessageLine(line, 776, SixPixels);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WrapLineOfWords)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity(benchmark::oN);

// The box about a path that does not exist on a screen of 600 pixels: the path wrapped, then cut
// to the 41 lines the screen holds inside its middle, the reason after it.
void BM_FitPathAndReason(benchmark::State& state)
{
    const std::vector<std::string> lines = {"/" + std::string(size_t(state.range(0)), 'x'), "Path does not exist."};
    for (auto _ : state) {
        std::vector<std::string> fitted = os::FitMessageLines(lines, 41, 776, SixPixels, "...");
        benchmark::DoNotOptimize(fitted.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(lines[0].size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FitPathAndReason)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity(benchmark::oN);

} // namespace
