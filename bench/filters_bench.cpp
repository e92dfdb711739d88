// Cost of the group filters: samples per second (frames x channels) of Process per filter type on
// 512-frame blocks, mono and stereo through the voice protocol, steady and modulated at control
// rate (the versatile filter on all five inputs, the EQs on all nine band inputs); one coefficient
// update per type (SetBand for the EQs); a 256-point display response.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "filters/Filters.h"
#include "platform/memory/PrivateHeap.h"

namespace {

constexpr int kBlock = 512;
constexpr int32_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

// One filter of a type made through the factory at 44.1 kHz.
struct BenchFilter
{
    ModuleSlot slot;
    FilterSettings settings;

    explicit BenchFilter(int32_t type)
    {
        if (!PrivateHeap::Exists())
            PrivateHeap::Create();
        settings.type = type;
        settings.cutoff = 0.6f;
        settings.resonance = 0.5f;
        // The versatile filter's three stages all at work.
        settings.bypA = 1.0f;
        settings.bypB = settings.bypC = 0.6f;
        settings.shiftB = settings.shiftC = 0.1f;
        settings.typeB = 0.5f;
        settings.typeC = 0.8f;
        SetFilterType(settings, slot, 44100.0f, nullptr);
    }
    FilterProcessor* operator->() const { return slot.Get<FilterProcessor>(); }
};

void BM_Process(benchmark::State& state)
{
    const int32_t type = int32_t(state.range(0));
    const bool stereo = state.range(1) != 0;
    const bool modulated = state.range(2) != 0;
    BenchFilter filter(type);
    if (filter.operator->() == nullptr) {
        state.SkipWithError("no filter");
        return;
    }
    std::vector<float> left(kBlock);
    std::vector<float> right(kBlock);
    for (int i = 0; i < kBlock; ++i)
        left[size_t(i)] = right[size_t(i)] = 0.5f * std::sin(0.05f * float(i));
    float cutoffOffsets[32];
    float resonanceOffsets[32];
    for (int j = 0; j < 32; ++j) {
        cutoffOffsets[j] = 0.2f * std::sin(0.3f * float(j));
        resonanceOffsets[j] = 0.1f * std::cos(0.2f * float(j));
    }
    if (filter->isBandFilter != 0) {
        for (EqBand& band : static_cast<EqFilter*>(filter.operator->())->bands) {
            band.frequencyMod = modulated ? cutoffOffsets : nullptr;
            band.bandWidthMod = band.gainMod = modulated ? resonanceOffsets : nullptr;
        }
    } else {
        filter->cutoffMod = modulated ? cutoffOffsets : nullptr;
        filter->resonanceMod = modulated ? resonanceOffsets : nullptr;
    }
    if (filter->kind == FilterKind::kVersatile) {
        auto* versatile = static_cast<VersatileFilter*>(filter.operator->());
        versatile->shiftMod = versatile->typeMod = versatile->amountMod = modulated ? resonanceOffsets : nullptr;
    }
    FilterState saved;
    for (auto _ : state) {
        filter->GetState(saved);
        filter->Process(left.data(), kBlock);
        if (stereo) {
            filter->SetState(saved);
            filter->SwapChannelState();
            filter->Process(right.data(), kBlock);
            filter->SwapChannelState();
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock * (stereo ? 2 : 1));
    state.SetLabel(FilterTypeName(type));
}

void BM_SetParameters(benchmark::State& state)
{
    const int32_t type = int32_t(state.range(0));
    BenchFilter filter(type);
    float cutoff = 0.1f;
    auto* eq = filter->isBandFilter != 0 ? static_cast<EqFilter*>(filter.operator->()) : nullptr;
    for (auto _ : state) {
        if (eq != nullptr)
            eq->SetBand(0, 100.0f + 10000.0f * cutoff, 1.0f, 2.0f);
        else
            filter->SetParameters(cutoff, 0.5f);
        cutoff = cutoff > 0.9f ? 0.1f : cutoff + 0.01f;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel(FilterTypeName(type));
}

void BM_ComputeResponse(benchmark::State& state)
{
    const int32_t type = int32_t(state.range(0));
    BenchFilter filter(type);
    std::vector<float> points(256);
    for (auto _ : state) {
        filter->ComputeResponse(points.data(), 256);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
    state.SetLabel(FilterTypeName(type));
}

void ProcessArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"type", "stereo", "modulated"});
    for (int32_t type : kTypes)
        for (int stereo : {0, 1})
            for (int modulated : {0, 1})
                b->Args({type, stereo, modulated});
}

void TypeArgs(benchmark::internal::Benchmark* b)
{
    b->ArgName("type");
    for (int32_t type : kTypes)
        b->Arg(type);
}

} // namespace

BENCHMARK(BM_Process)->Apply(ProcessArgs);
BENCHMARK(BM_SetParameters)->Apply(TypeArgs);
BENCHMARK(BM_ComputeResponse)->Apply(TypeArgs);
