// Cost of loop-window modulation: voice-frames per second through SampleRenderer for 32 voices
// on distinct 2^18-frame samples, one 512-frame block after the other, looping a 4096-frame loop
// whose start, length or both follow a slow ramp (the bounds move at every tick). Per format,
// channel count, window kind, reader member (copy, fixed step, pitch buffer, follower, reverse),
// crossfade and zero-crossing snapping, beside the same loop with a fixed window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/VoiceSampleSet.h"
#include "engine/core/Voice.h"
#include "engine/render/RenderTree.h"
#include "engine/render/SampleRenderer.h"
#include "engine/render/VoiceScratch.h"
#include "model/LoopRecord.h"
#include "modulation/core/EnvFollowModulator.h"
#include "platform/memory/PrivateHeap.h"
#include "samples/SampleData.h"

extern uint8_t sseEnabled;

namespace {

constexpr int kVoices = 32;
constexpr int32_t kVoiceFrames = 1 << 18;
constexpr int32_t kBlock = 512;
constexpr int32_t kLoopStart = 100000;
constexpr int32_t kLoopLength = 4096;
constexpr int32_t kCrossfade = 256;
constexpr int32_t kCrossingSpacing = 100;

// Modulator stand-ins: the body of each callback is as small as can be, so the figures are the
// reader's.
template <class Base>
class QuietModulator : public Base
{
public:
    void SetIntensity(float, bool) override {}
    void Trigger() override {}
    void Release(uint32_t) override {}
    void SetControlStep(int) override {}
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    void CopyStateFrom(const Modulator&) override {}
    void ModulateMono(float*, int) override {}
    void ModulateStereo(StereoBuffers*, int) override {}
    void CombineUnipolar(float*, int, int, bool) override {}
    void AddToControl(float*, int, int, bool) override {}
    void MultiplyControl(float*, int, bool) override {}
    float CurrentValue() const override { return 0.0f; }
    Modulator* CloneInto(void*) const override { return nullptr; }
};

class BenchModulator final : public QuietModulator<Modulator>
{
public:
    void CombineUnipolar(float* control, int count, int step, bool first) override
    {
        AddToControl(control, count, step, first);
    }
    // A slow ramp: about 2.6 frames of a 2^18-frame sample per value, over 0 .. 0.02.
    void AddToControl(float* control, int count, int step, bool) override
    {
        for (int k = 0; k * step < count; ++k)
            control[k] = 1e-5f * float(ramp++ % 2000);
    }
    void MultiplyControl(float* control, int count, bool) override
    {
        for (int i = 0; i < count; ++i)
            control[i] = 1.0f + 0.01f * float(i & 15) / 16.0f;
    }
    int ramp = 0;
};

class BenchFollower final : public QuietModulator<EnvFollowModulator>
{
public:
    void SetInputSignal(const float* audio) override { input = audio; }
    float FactorAt(int) override
    {
        envelope = envelope * 0.999f + std::fabs(*input) * 0.001f;
        return 1.0f + 0.01f * envelope;
    }
    const float* input = nullptr;
    float envelope = 0.0f;
};

// The 32 samples of one format and channel count, each with a zero-crossing list of one entry
// per 100 frames; rebuilt only when the format or the channel count changes.
struct LoopSamples
{
    notara::bench::VoiceSampleSet set;

    bool Build(int32_t format, int channels)
    {
        const bool fresh = set.format != format || set.channels != channels || set.samples.empty();
        if (!set.Build(format, channels, kVoices, kVoiceFrames))
            return false;
        if (!fresh)
            return true;
        const int32_t entries = kVoiceFrames / kCrossingSpacing + 1;
        for (size_t v = 0; v < set.samples.size(); ++v) {
            SampleData& sample = *set.samples[v];
            if (!sample.markerSlices.Resize(entries, kVoiceFrames)) {
                set.samples.clear();
                return false;
            }
            for (int32_t k = 0; k < entries; ++k)
                sample.markerSlices.SetPosition(k, std::min(k * kCrossingSpacing + int32_t(v), kVoiceFrames));
        }
        return true;
    }
};

LoopSamples& SharedSamples()
{
    static LoopSamples set;
    return set;
}

enum Member
{
    kCopy = 0,
    kFixedStep = 1,
    kPitchBuffer = 2,
    kFollower = 3,
    kReverse = 4
};

// The mode code the reader runs inside the loop (outside a crossfade).
int MemberCode(int window, int member, bool crossfade)
{
    const int bits[] = {0, 1, 3, 11, 4};
    return (window << 8) | bits[member] | (crossfade ? 32 : 0);
}

struct VoiceKit
{
    BenchModulator pitch;
    BenchModulator loopStart;
    BenchModulator loopLength;
    BenchFollower follower;
};

void StartVoice(Voice& voice, SampleData& sample, LoopRecord* loops, VoiceKit& kit, int window, int member,
                bool crossfade, bool snap, int index)
{
    voice.sample = &sample;
    voice.fraction = 0.0f;
    voice.releaseState = 0;
    voice.startOffset = 0;
    voice.startBound = 0;
    voice.endBound = 0;
    voice.xfadeActive = 0;
    voice.xfadeGain = 0.0f;
    voice.xfadeStep = 0.0f;
    voice.loopCount = 0;
    voice.controlCounter = 0;
    voice.snapHintStart = 0;
    voice.snapHintEnd = 0;
    voice.loopTable = loops;
    voice.direction = member == kReverse ? -1 : 1;
    voice.pitchRatio = member == kCopy || member == kReverse ? 1.0f : 1.4983f;
    voice.tuneFactor = 1.0f;
    voice.tune = 1.0f;
    voice.gainLeft = voice.gainRight = voice.startGainLeft = voice.startGainRight = 0.25f;
    loops[0] = LoopRecord{};
    loops[0].start = kLoopStart;
    loops[0].length = kLoopLength;
    loops[0].mode = 3;
    loops[0].crossfade = crossfade ? kCrossfade : 0;
    voice.loopSlot = 0;
    voice.loopStart = voice.direction > 0 ? kLoopStart : kVoiceFrames - kLoopStart - kLoopLength;
    voice.loopLength = kLoopLength;
    // Voices start inside their loop at different places, so that their wraps fall apart.
    voice.position = voice.loopStart + (index * 97) % (kLoopLength - kCrossfade);
    voice.inLoop = 1;
    voice.snapToZero = snap ? 1 : 0;
    voice.keyHeld = 1;

    Modulator* list[4] = {};
    int16_t destinations[4] = {};
    int count = 0;
    if (member == kPitchBuffer || member == kFollower) {
        list[count] = &kit.pitch;
        destinations[count++] = RenderTree::kDestPitch;
    }
    if (member == kFollower) {
        list[count] = &kit.follower;
        destinations[count++] = RenderTree::kDestPitch;
    }
    if (window & 1) {
        list[count] = &kit.loopStart;
        destinations[count++] = RenderTree::kDestLoopStart;
    }
    if (window & 2) {
        list[count] = &kit.loopLength;
        destinations[count++] = RenderTree::kDestLoopLength;
    }
    for (int k = 0; k < count; ++k) {
        voice.modulators[k] = list[k];
        voice.modulatorTargets[k].count = 1;
        voice.modulatorTargets[k].entries[0].destination = destinations[k];
        voice.modulatorTargets[k].entries[0].amount = 1.0f;
    }
    voice.modulatorCount = uint8_t(count);
}

// Arguments: format code, channels, window (0 fixed, 1 start, 2 length, 3 both), member,
// crossfade (0/1), snap (0/1).
void BM_LoopModulation(benchmark::State& state)
{
    const auto format = int32_t(state.range(0));
    const int channels = int(state.range(1));
    const int window = int(state.range(2));
    const int member = int(state.range(3));
    const bool crossfade = state.range(4) != 0;
    const bool snap = state.range(5) != 0;

    LoopSamples& set = SharedSamples();
    VoiceScratch scratch;
    if (!set.Build(format, channels) || !scratch.Allocate()) {
        state.SkipWithError("no sample memory");
        return;
    }
    const uint8_t keptSse = sseEnabled;
    sseEnabled = 1;

    auto voices = std::make_unique<Voice[]>(kVoices);
    auto kits = std::make_unique<VoiceKit[]>(kVoices);
    auto loops = std::make_unique<LoopRecord[]>(size_t(kVoices) * kLoopTableSize);
    for (int v = 0; v < kVoices; ++v)
        StartVoice(voices[v], *set.set.samples[size_t(v)], &loops[size_t(v) * kLoopTableSize], kits[v], window,
                   member, crossfade, snap, v);
    alignas(64) static float left[kBlock];
    alignas(64) static float right[kBlock];
    float* out[2] = {left, right};

    int64_t frames = 0;
    for (auto _ : state) {
        std::memset(left, 0, sizeof(left));
        std::memset(right, 0, sizeof(right));
        for (int v = 0; v < kVoices; ++v) {
            Voice& voice = voices[v];
            if (voice.releaseState == 2)
                StartVoice(voice, *voice.sample, &loops[size_t(v) * kLoopTableSize], kits[v], window, member,
                           crossfade, snap, v);
            SampleRenderer(scratch, out, voice, kBlock);
        }
        frames += int64_t(kVoices) * kBlock;
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
    }
    sseEnabled = keptSse;
    state.SetItemsProcessed(frames);
    state.SetLabel("voice-frames, code " + std::to_string(MemberCode(window, member, crossfade)));
}

// Grouped by format and channel count, so that the shared samples are built six times in all.
void LoopModulationCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"format", "ch", "window", "member", "xfade", "snap"});
    for (int64_t format : {kSampleFormatFloat, kSampleFormat24, kSampleFormat16}) {
        for (int64_t channels : {1, 2}) {
            // The fixed window: codes 0, 1, 3, 32 and 33.
            for (int64_t member : {kCopy, kFixedStep, kPitchBuffer})
                b->Args({format, channels, 0, member, 0, 0});
            for (int64_t member : {kCopy, kFixedStep})
                b->Args({format, channels, 0, member, 1, 0});
            for (int64_t window : {1, 2, 3}) {
                for (int64_t snap : {0, 1}) {
                    for (int64_t member : {kCopy, kFixedStep, kPitchBuffer, kFollower, kReverse})
                        b->Args({format, channels, window, member, 0, snap});
                    for (int64_t member : {kCopy, kFixedStep})
                        b->Args({format, channels, window, member, 1, snap});
                }
            }
        }
    }
}

// 282 cases; the reported rate is items_per_second (voice-frames/s).
BENCHMARK(BM_LoopModulation)->Name("LoopModulation")->Apply(LoopModulationCases)->MinTime(0.05);

} // namespace
