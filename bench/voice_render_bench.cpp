// Cost of the voice renderer: nanoseconds per output of the cubic interpolators (fixed step and
// pitch array) per sample format and kernel form (four and eight lanes), on a cache-resident
// buffer; and voice-frames per second through SampleRenderer for 32 voices on distinct 2^18-frame samples, one 512-frame
// block after the other, per format, pitch ratio, channel count, loop and kernel form.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/VoiceSampleSet.h"
#include "engine/core/Voice.h"
#include "engine/render/ResampleLoop.h"
#include "engine/render/SampleKernels.h"
#include "engine/render/SampleRenderer.h"
#include "engine/render/VoiceScratch.h"
#include "model/LoopRecord.h"
#include "platform/memory/PrivateHeap.h"
#include "samples/SampleData.h"

extern uint8_t sseEnabled;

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
    if (Form == KernelForm::Vector8 && !Avx2Usable()) {
        state.SkipWithError("no AVX2");
        return;
    }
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
NOTARA_KERNEL_BENCH(SampleBufferFloat, Vector4, false, "InterpolateCubicFixed/float/vector4");
NOTARA_KERNEL_BENCH(SampleBufferFloat, Vector8, false, "InterpolateCubicFixed/float/vector8");
NOTARA_KERNEL_BENCH(SampleBuffer24, Generic, false, "InterpolateCubicFixed/int24/generic");
NOTARA_KERNEL_BENCH(SampleBuffer24, Vector4, false, "InterpolateCubicFixed/int24/vector4");
NOTARA_KERNEL_BENCH(SampleBuffer24, Vector8, false, "InterpolateCubicFixed/int24/vector8");
NOTARA_KERNEL_BENCH(SampleBuffer16, Generic, false, "InterpolateCubicFixed/int16/generic");
NOTARA_KERNEL_BENCH(SampleBuffer16, Vector4, false, "InterpolateCubicFixed/int16/vector4");
NOTARA_KERNEL_BENCH(SampleBuffer16, Vector8, false, "InterpolateCubicFixed/int16/vector8");
NOTARA_KERNEL_BENCH(SampleBufferFloat, Generic, true, "InterpolateCubic/float/generic");
NOTARA_KERNEL_BENCH(SampleBufferFloat, Vector4, true, "InterpolateCubic/float/vector4");
NOTARA_KERNEL_BENCH(SampleBufferFloat, Vector8, true, "InterpolateCubic/float/vector8");
NOTARA_KERNEL_BENCH(SampleBuffer24, Generic, true, "InterpolateCubic/int24/generic");
NOTARA_KERNEL_BENCH(SampleBuffer24, Vector4, true, "InterpolateCubic/int24/vector4");
NOTARA_KERNEL_BENCH(SampleBuffer24, Vector8, true, "InterpolateCubic/int24/vector8");
NOTARA_KERNEL_BENCH(SampleBuffer16, Generic, true, "InterpolateCubic/int16/generic");
NOTARA_KERNEL_BENCH(SampleBuffer16, Vector4, true, "InterpolateCubic/int16/vector4");
NOTARA_KERNEL_BENCH(SampleBuffer16, Vector8, true, "InterpolateCubic/int16/vector8");

// The pair read of a stereo sample's two channels (positions made once): items are channel
// outputs, as above, so that its rate compares with two single reads.
template <class Buffer, KernelForm Form, bool Pitched>
void BM_InterpolatePair(benchmark::State& state)
{
    if (Form == KernelForm::Vector8 && !Avx2Usable()) {
        state.SkipWithError("no AVX2");
        return;
    }
    const auto first = MakeBuffer<Buffer>();
    const auto second = MakeBuffer<Buffer>();
    if (!first || !second) {
        state.SkipWithError("no sample memory");
        return;
    }
    const float step = float(state.range(0)) / 1000.0f;
    alignas(16) float out[2][kOutputs];
    std::vector<float> pitch(kOutputs);
    for (int32_t k = 0; k < kOutputs; ++k)
        pitch[size_t(k)] = 0.9f + 0.2f * float(k % 16) / 16.0f;
    const auto view0 = ForwardView(*first, 0);
    const auto view1 = ForwardView(*second, 0);
    for (auto _ : state) {
        float position = 1.25f;
        int32_t count = kOutputs;
        InterpolateCubicPair<Form>(view0, view1, out[0], out[1], Pitched ? pitch.data() : nullptr, position, step,
                                   count, kKernelFrames);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOutputs * 2);
}
BENCHMARK(BM_InterpolatePair<SampleBuffer16, KernelForm::Vector4, false>)
    ->Name("InterpolateCubicPairFixed/int16/vector4")
    ->Apply(Steps);
BENCHMARK(BM_InterpolatePair<SampleBuffer16, KernelForm::Vector8, false>)
    ->Name("InterpolateCubicPairFixed/int16/vector8")
    ->Apply(Steps);
BENCHMARK(BM_InterpolatePair<SampleBuffer16, KernelForm::Vector4, true>)
    ->Name("InterpolateCubicPair/int16/vector4")
    ->Apply(Steps);
BENCHMARK(BM_InterpolatePair<SampleBuffer16, KernelForm::Vector8, true>)
    ->Name("InterpolateCubicPair/int16/vector8")
    ->Apply(Steps);

// ---- Voice-frames per second through SampleRenderer ----

constexpr int kVoices = 32;
constexpr int32_t kVoiceFrames = 1 << 18;
constexpr int32_t kBlock = 512;
// The forward loop: the second half of the sample, entered after 2^17 frames.
constexpr int32_t kLoopStart = kVoiceFrames / 2;
constexpr int32_t kLoopLength = kVoiceFrames / 4;
constexpr int32_t kCrossfade = 256;

// The 32 samples of one format and channel count. Consecutive benchmarks share one set, so it is
// built again only when the format or the channel count changes.
using VoiceSamples = notara::bench::VoiceSampleSet;

VoiceSamples& SharedSamples()
{
    static VoiceSamples set;
    return set;
}

// A voice at the start of its sample, centred at full gain; the looped voice enters a forward
// loop of slot 0 with a 256-frame crossfade and loops for ever.
void StartVoice(Voice& voice, SampleData& sample, LoopRecord* loops, float pitch, bool looped,
                int index)
{
    voice.sample = &sample;
    voice.loopTable = loops;
    // Voices start apart so that their segment ends do not fall on the same block; looped ones
    // start inside their loop, so that the loop's wraps and crossfades are measured.
    voice.position = (looped ? kLoopStart : 0) + index * 97;
    voice.fraction = 0.0f;
    voice.direction = 1;
    voice.pitchRatio = pitch;
    voice.tuneFactor = 1.0f;
    voice.tune = 1.0f;
    voice.startOffset = 0;
    voice.releaseState = 0;
    voice.gainLeft = voice.gainRight = voice.startGainLeft = voice.startGainRight = 0.25f;
    voice.startBound = 0;
    voice.endBound = 0;
    voice.inLoop = 0;
    voice.xfadeActive = 0;
    voice.xfadeGain = 0.0f;
    voice.xfadeStep = 0.0f;
    voice.loopSlot = 8;
    if (looped) {
        loops[0] = LoopRecord{};
        loops[0].start = kLoopStart;
        loops[0].length = kLoopLength;
        loops[0].mode = 3;
        loops[0].crossfade = kCrossfade;
        voice.loopSlot = 0;
        voice.loopStart = kLoopStart;
        voice.loopLength = kLoopLength;
        voice.loopCount = 0;
    }
}

// Arguments: format code, pitch ratio in ten-thousandths, channels, looped (0/1), vector (0/1).
void BM_VoiceRender(benchmark::State& state)
{
    const auto format = int32_t(state.range(0));
    const float pitch = float(state.range(1)) / 10000.0f;
    const int channels = int(state.range(2));
    const bool looped = state.range(3) != 0;
    const bool vector = state.range(4) != 0;

    VoiceSamples& set = SharedSamples();
    VoiceScratch scratch;
    if (!set.Build(format, channels, kVoices, kVoiceFrames) || !scratch.Allocate()) {
        state.SkipWithError("no sample memory");
        return;
    }
    const uint8_t keptSse = sseEnabled;
    sseEnabled = vector ? 1 : 0;

    auto voices = std::make_unique<Voice[]>(kVoices);
    auto loops = std::make_unique<LoopRecord[]>(size_t(kVoices) * kLoopTableSize);
    for (int v = 0; v < kVoices; ++v)
        StartVoice(voices[v], *set.samples[size_t(v)], &loops[size_t(v) * kLoopTableSize], pitch,
                   looped, v);
    alignas(64) static float left[kBlock];
    alignas(64) static float right[kBlock];
    float* out[2] = {left, right};

    int64_t frames = 0;
    for (auto _ : state) {
        std::memset(left, 0, sizeof(left));
        std::memset(right, 0, sizeof(right));
        for (int v = 0; v < kVoices; ++v) {
            Voice& voice = voices[v];
            // An unlooped voice that played out its sample starts again.
            if (voice.releaseState == 2 || voice.position >= kVoiceFrames)
                StartVoice(voice, *voice.sample, &loops[size_t(v) * kLoopTableSize], pitch, looped, 0);
            SampleRenderer(scratch, out, voice, kBlock);
        }
        frames += int64_t(kVoices) * kBlock;
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
    }
    sseEnabled = keptSse;
    state.SetItemsProcessed(frames);
    state.SetLabel("voice-frames");
}

// Grouped by format and channel count so that the shared samples are built six times in all.
void VoiceRenderCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"format", "pitch", "ch", "loop", "vector"});
    for (int64_t format : {kSampleFormatFloat, kSampleFormat24, kSampleFormat16})
        for (int64_t channels : {1, 2})
            for (int64_t pitch : {10000, 5000, 7937, 14983, 20000, 30000})
                for (int64_t looped : {0, 1})
                    for (int64_t vector : {0, 1})
                        b->Args({format, pitch, channels, looped, vector});
}

// Kept short: 144 cases. The reported rate is items_per_second (voice-frames/s); 256 voices at
// 44.1 kHz need 11.3 M/s of real time.
BENCHMARK(BM_VoiceRender)->Name("SampleRenderer")->Apply(VoiceRenderCases)->MinTime(0.05);

// The resample loop with a per-frame pitch buffer (a pitch envelope or LFO), which it holds
// once per block before reading: 32 mono voices, factors around 1.
// Arguments: format code, looped (0/1), vector (0/1).
void BM_ResamplePitched(benchmark::State& state)
{
    const auto format = int32_t(state.range(0));
    const bool looped = state.range(1) != 0;
    const bool vector = state.range(2) != 0;
    VoiceSamples& set = SharedSamples();
    VoiceScratch scratch;
    if (!set.Build(format, 1, kVoices, kVoiceFrames) || !scratch.Allocate()) {
        state.SkipWithError("no sample memory");
        return;
    }
    const uint8_t keptSse = sseEnabled;
    sseEnabled = vector ? 1 : 0;
    auto voices = std::make_unique<Voice[]>(kVoices);
    auto loops = std::make_unique<LoopRecord[]>(size_t(kVoices) * kLoopTableSize);
    for (int v = 0; v < kVoices; ++v)
        StartVoice(voices[v], *set.samples[size_t(v)], &loops[size_t(v) * kLoopTableSize], 1.0f, looped, v);
    const ResampleIo io = ScratchResampleIo(scratch, true, false, false, nullptr, false);
    int64_t frames = 0;
    for (auto _ : state) {
        for (int v = 0; v < kVoices; ++v) {
            Voice& voice = voices[v];
            if (voice.releaseState == 2 || voice.position >= kVoiceFrames)
                StartVoice(voice, *voice.sample, &loops[size_t(v) * kLoopTableSize], 1.0f, looped, 0);
            for (int32_t k = 0; k < kBlock; ++k)
                io.pitch[k] = 0.9f + 0.2f * float((k + v) % 16) / 16.0f;
            int32_t n = kBlock;
            const SampleData& sample = *voice.sample;
            if (format == kSampleFormatFloat)
                ResampleLoop(voice, sample.buffersFloat, io, n);
            else if (format == kSampleFormat24)
                ResampleLoop(voice, sample.buffers24, io, n);
            else
                ResampleLoop(voice, sample.buffers16, io, n);
            frames += n;
        }
        benchmark::DoNotOptimize(scratch.audio[0]);
        benchmark::ClobberMemory();
    }
    sseEnabled = keptSse;
    state.SetItemsProcessed(frames);
    state.SetLabel("voice-frames");
}

void ResamplePitchedCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"format", "loop", "vector"});
    for (int64_t format : {kSampleFormatFloat, kSampleFormat24, kSampleFormat16})
        for (int64_t looped : {0, 1})
            for (int64_t vector : {0, 1})
                b->Args({format, looped, vector});
}

BENCHMARK(BM_ResamplePitched)->Name("ResampleLoopPitched")->Apply(ResamplePitchedCases)->MinTime(0.05);

} // namespace
