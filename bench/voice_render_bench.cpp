// Cost of the voice renderer's sample kernels: nanoseconds per output of the cubic interpolators
// (fixed step and pitch array) per sample format and kernel form, on a cache-resident buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/render/SampleKernels.h"
#include "platform/memory/PrivateHeap.h"
#include "samples/SampleData.h"

namespace {

constexpr int32_t kKernelFrames = 8192; // 16 to 32 KiB of samples: stays in L1/L2
constexpr int32_t kOutputs = 512;

// One channel of random full-scale samples.
template <class Buffer>
std::unique_ptr<Buffer> MakeBuffer()
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    auto buffer = std::make_unique<Buffer>();
    if (!buffer->Allocate(kKernelFrames))
        return nullptr;
    std::mt19937 rng(1);
    uint8_t* data = buffer->block.IsAllocated() ? static_cast<uint8_t*>(buffer->block.GetData()) : nullptr;
    const size_t bytes = size_t(kKernelFrames + 2 * Buffer::kGuardSamples) * Buffer::kBytesPerSample;
    if constexpr (Buffer::kBytesPerSample == 4) {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (size_t k = 0; k + 4 <= bytes; k += 4) {
            const float v = u(rng);
            std::memcpy(data + k, &v, 4);
        }
    } else {
        for (size_t k = 0; k < bytes; ++k)
            data[k] = uint8_t(rng());
    }
    return buffer;
}

// The step runs the read across most of the buffer; the position restarts every block.
template <class Buffer, KernelForm Form, bool Pitched>
void BM_Interpolate(benchmark::State& state)
{
    const auto buffer = MakeBuffer<Buffer>();
    if (!buffer) {
        state.SkipWithError("no sample memory");
        return;
    }
    const float step = float(state.range(0)) / 1000.0f;
    alignas(16) float out[kOutputs];
    std::vector<float> pitch(kOutputs);
    for (int32_t k = 0; k < kOutputs; ++k)
        pitch[size_t(k)] = 0.9f + 0.2f * float(k % 16) / 16.0f;
    const auto view = ForwardView(*buffer, 0);
    for (auto _ : state) {
        float position = 1.25f;
        int32_t count = kOutputs;
        if constexpr (Pitched)
            InterpolateCubic<Form>(view, out, pitch.data(), position, step, count, kKernelFrames);
        else
            InterpolateCubicFixed<Form>(view, out, position, step, count, kKernelFrames);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOutputs);
}

// Steps in thousandths: pitch ratios 0.5, 1.4983 and 3.0.
void Steps(benchmark::internal::Benchmark* b)
{
    b->Arg(500)->Arg(1498)->Arg(3000);
}

#define NOTARA_KERNEL_BENCH(Buffer, Form, Pitched, name) \
    BENCHMARK(BM_Interpolate<Buffer, KernelForm::Form, Pitched>)->Name(name)->Apply(Steps)

NOTARA_KERNEL_BENCH(SampleBufferFloat, Generic, false, "InterpolateCubicFixed/float/generic");
NOTARA_KERNEL_BENCH(SampleBufferFloat, Vector, false, "InterpolateCubicFixed/float/vector");
NOTARA_KERNEL_BENCH(SampleBuffer24, Generic, false, "InterpolateCubicFixed/int24/generic");
NOTARA_KERNEL_BENCH(SampleBuffer24, Vector, false, "InterpolateCubicFixed/int24/vector");
NOTARA_KERNEL_BENCH(SampleBuffer16, Generic, false, "InterpolateCubicFixed/int16/generic");
NOTARA_KERNEL_BENCH(SampleBuffer16, Vector, false, "InterpolateCubicFixed/int16/vector");
NOTARA_KERNEL_BENCH(SampleBufferFloat, Generic, true, "InterpolateCubic/float/generic");
NOTARA_KERNEL_BENCH(SampleBufferFloat, Vector, true, "InterpolateCubic/float/vector");
NOTARA_KERNEL_BENCH(SampleBuffer24, Generic, true, "InterpolateCubic/int24/generic");
NOTARA_KERNEL_BENCH(SampleBuffer24, Vector, true, "InterpolateCubic/int24/vector");
NOTARA_KERNEL_BENCH(SampleBuffer16, Generic, true, "InterpolateCubic/int16/generic");
NOTARA_KERNEL_BENCH(SampleBuffer16, Vector, true, "InterpolateCubic/int16/vector");

} // namespace
