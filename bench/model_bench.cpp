#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "model/Group.h"
#include "model/Instrument.h"
#include "model/StartCriteria.h"
#include "model/Zone.h"

namespace {

// The note-on path evaluates the start conditions of every group.
void BM_StartCriteriaEvaluate4096Groups(benchmark::State& state)
{
    std::vector<std::unique_ptr<Group>> groups;
    for (int i = 0; i < 4096; ++i) {
        auto g = std::make_unique<Group>();
        g->startCriteria[0].mode = StartCriteria::kOnKey;
        g->startCriteria[0].result = uint8_t(i & 1);
        g->startCriteria[0].nextCriteria = StartCriteria::kOr;
        g->startCriteria[1].mode = StartCriteria::kOnController;
        g->startCriteria[1].result = uint8_t((i >> 1) & 1);
        groups.push_back(std::move(g));
    }
    for (auto _ : state) {
        int started = 0;
        for (const auto& g : groups)
            started += StartCriteria::Evaluate(*g) ? 1 : 0;
        benchmark::DoNotOptimize(started);
    }
}
BENCHMARK(BM_StartCriteriaEvaluate4096Groups);

// Removing the first zone compacts the whole table and fixes every group's
// slice triggers.
void BM_RemoveZone0FullInstrument(benchmark::State& state)
{
    Instrument instrument;
    for (int i = 0; i < 16; ++i)
        instrument.AddGroup(-1, 44100.0f, 120.0f);
    for (auto _ : state) {
        state.PauseTiming();
        while (instrument.zoneCount < Instrument::kMaxZones)
            instrument.AddZone(instrument.zoneCount % 16);
        state.ResumeTiming();
        benchmark::DoNotOptimize(instrument.RemoveZone(0));
    }
}
BENCHMARK(BM_RemoveZone0FullInstrument);

} // namespace

#include "model/SliceList.h"
#include "platform/memory/PrivateHeap.h"

namespace {

// The renderers search slice and zero-crossing lists on the audio thread. A good hint is the
// entry found last (a short walk); a bad one starts at the far end of the list.
void BM_SliceListFindNearest100000(benchmark::State& state)
{
    const bool goodHint = state.range(0) != 0;
    PrivateHeap::Create();
    {
        SliceList list;
        const int32_t n = 100000;
        list.Resize(n, n * 64);
        for (int32_t i = 0; i < n; ++i)
            list.SetPosition(i, i * 64);
        int32_t position = 0;
        int32_t hint = 0;
        for (auto _ : state) {
            position = (position + 4099) % (n * 64);
            const int32_t found = list.FindNearest(position, goodHint ? hint : n - 1 - hint, 0);
            hint = found;
            benchmark::DoNotOptimize(found);
        }
    }
    PrivateHeap::Destroy();
}
BENCHMARK(BM_SliceListFindNearest100000)->Arg(1)->Arg(0)->ArgName("goodHint");

} // namespace
