// Content path text forms: the "@" coded text written into every patch zone and read back on
// load, and the native parse that turns every zone's sample file text into a path.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/text/ContentPath.h"

namespace {

// Root, four folders and a file: a typical sample location in a content library.
const char* const kSixElementText = "C:\\Content\\Strings\\Violins\\Sustain\\A4 Violins sus mf.wav";
constexpr int kZones = 4096;

ContentPath SixElementPath()
{
    ContentPath path;
    path.ParseNative(kSixElementText, kWindowsSyntax);
    return path;
}

void BM_ToCodedText(benchmark::State& state)
{
    const ContentPath path = SixElementPath();
    for (auto _ : state) {
        HeapString coded = path.ToCodedText();
        benchmark::DoNotOptimize(coded.GetText());
    }
}
BENCHMARK(BM_ToCodedText);

void BM_FromCodedText(benchmark::State& state)
{
    const HeapString coded = SixElementPath().ToCodedText();
    ContentPath path;
    for (auto _ : state) {
        path.FromCodedText(coded);
        benchmark::DoNotOptimize(path.GetCount());
    }
}
BENCHMARK(BM_FromCodedText);

// One patch load: every zone's sample text parsed once.
void BM_ParseNativeZones(benchmark::State& state)
{
    std::vector<HeapString> texts;
    texts.reserve(kZones);
    for (int zone = 0; zone < kZones; ++zone) {
        const std::string text = "C:\\Content\\Strings\\Violins\\Sustain\\Violins sus mf " + std::to_string(zone) + ".wav";
        texts.emplace_back(text.c_str());
    }
    ContentPath path;
    for (auto _ : state) {
        for (const HeapString& text : texts) {
            path.ParseNative(text, kWindowsSyntax);
            benchmark::DoNotOptimize(path.GetCount());
        }
    }
    state.SetItemsProcessed(state.iterations() * kZones);
}
BENCHMARK(BM_ParseNativeZones)->Unit(benchmark::kMillisecond);

} // namespace
