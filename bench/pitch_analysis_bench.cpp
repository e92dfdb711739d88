// The pitch analysis that pitch_grain and tempo_grain run when a sample loads: its time for
// kSeconds of a 16-bit mono sample ("sample s per s": the seconds of sample it analyses in a
// second of wall time, the analysis running on up to eight threads; the time of one second of sample
// is the iteration's time / kSeconds) and the most
// memory it holds beside the sample ("peak MiB", from this program's own count of operator new;
// the sample's buffers come from the private heap and are not in it).
// Arguments: the sample's rate, and its material (0: a bright harmonic tone gliding slowly,
// 1: noise, 2: silence). Then the channels' relation of a stereo sample, and what a stereo sample's
// load for pitch_grain adds (the pitch analysis and the relation).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <numbers>

#include "platform/memory/PrivateHeap.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"

namespace {

std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

void* Counted(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        const int64_t live = liveBytes += int64_t(malloc_usable_size(p));
        int64_t peak = peakBytes.load();
        while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
        }
    }
    return p;
}

// Takes what Counted gave (GCC sees the replaced operator delete pass it on and takes free for a
// mismatch).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void Uncounted(void* p)
{
    if (p != nullptr)
        liveBytes -= int64_t(malloc_usable_size(p));
    std::free(p);
}
#pragma GCC diagnostic pop

constexpr int32_t kSeconds = 20;

// A 16-bit mono sample of kSeconds at `rate`.
void MakeSample(SampleData& sample, int32_t rate, int material)
{
    sample.AllocateBuffers(1, 16, float(rate), kSeconds * rate);
    auto* data = reinterpret_cast<int16_t*>(sample.buffers16[0].DataStart());
    uint32_t seed = 1;
    double phase = 0.0;
    for (int32_t i = 0; i < kSeconds * rate; ++i) {
        double v = 0.0;
        if (material == 0) {
            // 110 .. 440 Hz and back over the sample, eight partials.
            const double hz = 110.0 * std::pow(4.0, 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (kSeconds * rate)));
            phase += hz / rate;
            for (int k = 1; k <= 8; ++k)
                v += 0.08 * std::sin(2.0 * std::numbers::pi * k * phase) / k;
        } else if (material == 1) {
            seed = seed * 1664525u + 1013904223u;
            v = 0.25 * (double(seed >> 8) / double(1 << 24) - 0.5);
        }
        data[i] = int16_t(std::lround(v * 32767.0));
    }
}

void BM_PitchAnalysis(benchmark::State& state)
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    const int32_t rate = int32_t(state.range(0));
    SampleData sample;
    MakeSample(sample, rate, int(state.range(1)));
    double period = 0.0;
    int64_t peak = 0;
    for (auto _ : state) {
        peakBytes = liveBytes.load();
        const int64_t before = liveBytes.load();
        SamplePitch pitch = MeasureSamplePitch(sample);
        period = pitch.period;
        peak = std::max(peak, peakBytes.load() - before);
        benchmark::DoNotOptimize(pitch.track.get());
    }
    state.counters["sample s per s"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak MiB"] = double(peak) / (1024.0 * 1024.0);
    state.counters["period"] = period;
}
BENCHMARK(BM_PitchAnalysis)
    ->ArgNames({"rate", "material"})
    ->Args({44100, 0})
    ->Args({48000, 0})
    ->Args({96000, 0})
    ->Args({44100, 1})
    ->Args({44100, 2})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The channels' relation pitch_grain measures on a stereo sample when it loads: its time for a
// 16-bit stereo sample of kSeconds at 44.1 kHz (the tone above, the right channel 40 frames late,
// or another tone: two sources), over the whole sample and over a loop in its last second.
void BM_ChannelRelation(benchmark::State& state)
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    constexpr int32_t kRate = 44100;
    const bool twoSources = state.range(0) != 0, looped = state.range(1) != 0;
    SampleData sample;
    sample.AllocateBuffers(2, 16, float(kRate), kSeconds * kRate);
    auto* left = reinterpret_cast<int16_t*>(sample.buffers16[0].DataStart());
    auto* right = reinterpret_cast<int16_t*>(sample.buffers16[1].DataStart());
    double phase = 0.0;
    for (int32_t i = 0; i < kSeconds * kRate; ++i) {
        const double hz = 110.0 * std::pow(4.0, 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (kSeconds * kRate)));
        phase += hz / kRate;
        double l = 0.0, r = 0.0;
        for (int k = 1; k <= 8; ++k) {
            l += 0.08 * std::sin(2.0 * std::numbers::pi * k * phase) / k;
            r += 0.08 * std::sin(2.0 * std::numbers::pi * k * phase + 0.7 * k * k) / (k % 3 + 1);
        }
        left[i] = int16_t(std::lround(l * 32767.0));
        if (twoSources)
            right[i] = int16_t(std::lround(r * 32767.0));
        else
            right[i] = i >= 40 ? left[i - 40] : int16_t(0);
    }
    RelationSpan span;
    if (looped) {
        span.loopStart = (kSeconds - 1) * kRate;
        span.loopEnd = kSeconds * kRate;
    }
    int32_t lag = 0;
    for (auto _ : state) {
        const ChannelRelation relation = MeasureChannelRelation(sample, span);
        lag = relation.lag;
        benchmark::DoNotOptimize(relation.likeness);
    }
    state.counters["lag"] = lag;
}
BENCHMARK(BM_ChannelRelation)
    ->ArgNames({"two sources", "loop"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What a load of a stereo sample for pitch_grain adds, as a zone of a SoundFont bank's stereo
// instrument loads it: its pitch analysis and the channels' relation over the part that plays
// (the tone of BM_ChannelRelation, the right channel 40 frames late, or another tone), for a
// sample of 1 and 4 s at 44.1 kHz, one sample after another on one thread as `notara-host render
// --freewheel` loads them; "relation" 0 runs the pitch analysis alone, and the two rows' difference
// is the relation's share.
void BM_StereoSampleLoad(benchmark::State& state)
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    constexpr int32_t kRate = 44100;
    const int32_t frames = int32_t(state.range(0)) * kRate;
    const bool twoSources = state.range(1) != 0, relation = state.range(2) != 0;
    SampleData sample;
    sample.AllocateBuffers(2, 16, float(kRate), frames);
    auto* left = reinterpret_cast<int16_t*>(sample.buffers16[0].DataStart());
    auto* right = reinterpret_cast<int16_t*>(sample.buffers16[1].DataStart());
    double phase = 0.0;
    for (int32_t i = 0; i < frames; ++i) {
        // A note of 220 Hz with a vibrato, eight partials, decaying after a short attack.
        phase += 220.0 * (1.0 + 0.003 * std::sin(2.0 * std::numbers::pi * 5.0 * i / kRate)) / kRate;
        const double level = std::min(1.0, i / 400.0) * std::exp(-double(i) / (2.0 * kRate));
        double l = 0.0, r = 0.0;
        for (int k = 1; k <= 8; ++k) {
            l += 0.08 * std::sin(2.0 * std::numbers::pi * k * phase) / k;
            r += 0.08 * std::sin(2.0 * std::numbers::pi * k * phase + 0.7 * k * k) / (k % 3 + 1);
        }
        left[i] = int16_t(std::lround(level * l * 32767.0));
        if (twoSources)
            right[i] = int16_t(std::lround(level * r * 32767.0));
        else
            right[i] = i >= 40 ? left[i - 40] : int16_t(0);
    }
    const RelationSpan whole;
    double period = 0.0;
    for (auto _ : state) {
        SamplePitch pitch = MeasureSamplePitch(sample, relation ? &whole : nullptr);
        period = pitch.period;
        benchmark::DoNotOptimize(pitch.track.get());
        benchmark::DoNotOptimize(pitch.channels.lag);
    }
    state.counters["period"] = period;
}
BENCHMARK(BM_StereoSampleLoad)
    ->ArgNames({"seconds", "two sources", "relation"})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({4, 0, 0})
    ->Args({4, 0, 1})
    ->Args({4, 1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

void* operator new(std::size_t size)
{
    if (void* p = Counted(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Uncounted(p); }
