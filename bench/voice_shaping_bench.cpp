// The per-voice shaping that a General MIDI song through a SoundFont bank spends its time on:
// the AHDSR envelope's block (mono and stereo; moving, held, and a short envelope whose stages
// change inside the blocks, released and retriggered), the moving stages of many envelopes
// stepped ahead side by side (SSE2 and AVX2 lanes), the two-pole low-pass filter's block
// (mono and stereo, steady, with a constant control input as a velocity routing gives, and with
// a moving one), and 256 voices of an engine with both on, as the SoundFont import sets them up,
// also with a vibrato LFO and a pitch envelope at depth 0 and at a real depth. Each reports ns per voice-frame (a stereo frame counts once).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "bench/EngineBenchSetup.h"
#include "bench/ShapedEngineBench.h"
#include "engine/core/SamplerEngine.h"
#include "filters/Filters.h"
#include "importers/framework/ImportNotices.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/RoutingEntry.h"
#include "model/Zone.h"
#include "modulation/core/AhdsrEnvelope.h"
#include "modulation/core/AhdsrLanes.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"

extern uint8_t sseEnabled;

namespace {

using engine_bench::BenchOutputs;
using engine_bench::kBlock;
using engine_bench::kRate;
using engine_bench::StartBenchVoices;

void PerVoiceFrame(benchmark::State& state, double voices)
{
    state.counters["ns_per_voice_frame"] = benchmark::Counter(
        voices * kBlock * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------------------------------------
// The envelope block.

struct EnvelopeTimes
{
    float attack, hold, decay, sustain, release;
};

void Configure(AhdsrEnvelope& e, const EnvelopeTimes& t)
{
    e.SetSampleRate(float(kRate));
    e.SetControlStep(1);
    e.SetIntensity(1.0f, false);
    e.SetSustain(t.sustain);
    e.SetAttackCurve(0.0f);
    e.SetStageTime(AhdsrEnvelope::kAttack, t.attack);
    e.SetStageTime(AhdsrEnvelope::kHold, t.hold);
    e.SetStageTime(AhdsrEnvelope::kDecay, t.decay);
    e.SetStageTime(AhdsrEnvelope::kRelease, t.release);
    e.SetNoteOffLessMode(false);
    e.Trigger();
}

// Case 0: in its attack for the whole run (a 15 s attack, started again where it ends). Case 1:
// held in the sustain. Case 2: attack 3 ms, hold 2 ms, decay 40 ms, note-off 300 frames into
// block 12, release 60 ms, then a retrigger: every stage change falls inside a block.
void BM_AhdsrBlock(benchmark::State& state)
{
    const int shape = int(state.range(0));
    const bool stereo = state.range(1) != 0;
    static const EnvelopeTimes kTimes[3] = {{15000.0f, 0.0f, 25000.0f, 0.5f, 1000.0f},
                                            {0.0f, 0.0f, 0.0f, 0.7f, 1000.0f},
                                            {3.0f, 2.0f, 40.0f, 0.5f, 60.0f}};
    AhdsrEnvelope prototype;
    Configure(prototype, kTimes[shape]);
    AhdsrEnvelope envelope;
    Configure(envelope, kTimes[shape]);
    envelope.shared = &prototype;
    alignas(64) float left[kBlock];
    alignas(64) float right[kBlock];
    int block = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i)
            left[i] = right[i] = 0.5f;
        // A 15 s attack would end after some 1,300 blocks and leave the rest of the run in
        // the sustain: the attack case starts again when it leaves its attack.
        if (shape == 0 && envelope.stage != AhdsrEnvelope::kAttack)
            envelope.Trigger();
        if (shape == 2) {
            if (block == 12)
                envelope.Release(300);
            if (envelope.IsFinished()) {
                envelope.Trigger();
                block = 0;
            }
            ++block;
        }
        if (stereo) {
            StereoBuffers pair{left, right};
            envelope.ModulateStereo(&pair, kBlock);
        } else {
            envelope.ModulateMono(left, kBlock);
        }
        benchmark::DoNotOptimize(left[kBlock - 1]);
        benchmark::DoNotOptimize(right[kBlock - 1]);
    }
    PerVoiceFrame(state, 1.0);
    static const char* const kLabels[3] = {"attack", "sustain", "short, released, retriggered"};
    state.SetLabel(std::string(stereo ? "stereo, " : "mono, ") + kLabels[shape]);
}
BENCHMARK(BM_AhdsrBlock)->ArgNames({"shape", "stereo"})->ArgsProduct({{0, 1, 2}, {0, 1}});

// The steps of 256 envelopes' moving stages made ahead for a block, side by side (what the
// engine does once per block before its voices take them), in AVX2 groups where the processor
// has them and in SSE2 groups: ns per envelope step.
void BM_AhdsrLanes256(benchmark::State& state)
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    const int kEnvelopes = int(state.range(0));
    std::vector<AhdsrEnvelope> envelopes(kEnvelopes);
    for (int i = 0; i < kEnvelopes; ++i) {
        // Attacks and decays of different lengths and places.
        Configure(envelopes[size_t(i)], {14000.0f + 10.0f * float(i), 0.0f, 25000.0f, 0.5f, 1000.0f});
        envelopes[size_t(i)].stageCounter = uint32_t(i) * 4096u;
        if (i % 2 == 1)
            envelopes[size_t(i)].stage = AhdsrEnvelope::kDecay;
    }
    AhdsrLanes lanes;
    if (!lanes.Allocate(kEnvelopes)) {
        state.SkipWithError("no memory for the lanes");
        return;
    }
    // A processor without AVX2 runs the SSE2 groups for both.
    const bool wide = state.range(1) != 0 && lanes.wide;
    lanes.wide = wide;
    state.SetLabel(wide ? "AVX2" : state.range(1) != 0 ? "SSE2 (the processor has no AVX2)" : "SSE2");
    for (auto _ : state) {
        lanes.BeginBlock();
        for (AhdsrEnvelope& e : envelopes)
            lanes.Add(e, kBlock);
        lanes.Run();
        benchmark::ClobberMemory();
    }
    if (lanes.Pending() != kEnvelopes)
        state.SkipWithError("the lanes did not take every envelope");
    PerVoiceFrame(state, double(kEnvelopes));
}
BENCHMARK(BM_AhdsrLanes256)->ArgNames({"envelopes", "wide"})->ArgsProduct({{32, 256}, {0, 1}});

// ---------------------------------------------------------------------------------------------
// The two-pole filter block, through the voice's protocol for one or two channels.

constexpr int32_t kLp2PoleType = 3;

void FilterVoiceBlock(FilterProcessor& filter, float* left, float* right, int32_t frames)
{
    if (right == nullptr) {
        filter.Process(left, frames);
        return;
    }
    filter.ProcessStereo(left, right, frames);
}

// Control 0: steady cutoff. 1: a control input that stays the same (a velocity routing). 2: a
// control input that moves every update (an envelope's decay).
void BM_TwoPoleBlock(benchmark::State& state)
{
    const bool stereo = state.range(0) != 0;
    const int control = int(state.range(1));
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    ModuleSlot slot;
    FilterSettings settings;
    settings.type = kLp2PoleType;
    settings.cutoff = 0.6f;
    settings.resonance = 0.3f;
    SetFilterType(settings, slot, float(kRate), nullptr);
    FilterProcessor* filter = slot.Get<FilterProcessor>();
    if (filter == nullptr) {
        state.SkipWithError("no filter");
        return;
    }
    std::vector<float> left(kBlock);
    std::vector<float> right(kBlock);
    float offsets[kBlock / FilterProcessor::kControlStep];
    int block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBlock; ++i) {
            left[size_t(i)] = 0.5f * std::sin(0.05f * float(i + block * kBlock));
            right[size_t(i)] = 0.5f * std::cos(0.031f * float(i + block * kBlock));
        }
        for (int j = 0; j < kBlock / FilterProcessor::kControlStep; ++j)
            offsets[j] = control == 2 ? 0.2f * std::sin(0.01f * float(j + block * 16)) : 0.1f;
        filter->cutoffMod = control == 0 ? nullptr : offsets;
        ++block;
        state.ResumeTiming();
        FilterVoiceBlock(*filter, left.data(), stereo ? right.data() : nullptr, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    PerVoiceFrame(state, 1.0);
    static const char* const kLabels[3] = {"steady", "constant control input", "moving control input"};
    state.SetLabel(std::string(stereo ? "stereo, " : "mono, ") + kLabels[control]);
}
BENCHMARK(BM_TwoPoleBlock)
    ->ArgNames({"stereo", "control"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}});

// ---------------------------------------------------------------------------------------------
// 256 voices with the envelope and the filter on.

// 16-bit samples in memory, one or two channels: 1 s of 440 Hz at root key 69.
template <int Channels>
int32_t LoadSine16(void*, SampleData& sample, const ContentPath& location, bool, int32_t)
{
    for (int c = 0; c < Channels; ++c) {
        if (!sample.buffers16[c].Allocate(kRate))
            return 4;
        auto* data = reinterpret_cast<int16_t*>(sample.buffers16[c].DataStart());
        for (int32_t i = 0; i < kRate; ++i)
            data[i] = int16_t(std::lrint(20000.0 * std::sin(6.283185307179586 * 440.0 * i / kRate + c)));
    }
    sample.frames = kRate;
    sample.channels = Channels;
    sample.formatCode = kSampleFormat16;
    sample.bitsPerSample = 16;
    sample.fileRate = kRate;
    sample.rootKey = 69;
    sample.fileKind = 1;
    sample.pitchRatio = 1.0;
    sample.location = location;
    return 0;
}

// What the SoundFont import gives a preset's group: an AHDSR on volume (held: at its sustain
// from the start; moving: a long attack and decay), velocity on volume and on the cutoff of a
// two-pole low-pass.
template <bool Held>
void ShapeLikeSoundFont(Group& group)
{
    ModSlot& envelope = group.modulators[0];
    SetSingleTarget(envelope, ModTarget::kVolume, 1.0f);
    envelope.kind = ModKind::kEnvelope;
    envelope.retrigger = 1;
    envelope.Envelope.type = 0;
    envelope.Envelope.attack = Held ? 0.0f : 15000.0f;
    envelope.Envelope.hold = 0.0f;
    envelope.Envelope.decay = Held ? 0.0f : 25000.0f;
    envelope.Envelope.sustain = 0.7f;
    envelope.Envelope.release = 500.0f;
    const struct
    {
        int index;
        uint8_t source;
        int16_t target;
        float intensity;
    } routings[2] = {{0, RoutingSource::kVelocity, ModTarget::kVolume, 1.0f},
                     {1, RoutingSource::kVelocity, ModTarget::kFilterCutoff, 0.5f}};
    for (const auto& r : routings) {
        RoutingEntry& entry = group.routings[r.index];
        SetSingleTarget(entry, r.target, r.intensity);
        entry.source = r.source;
        entry.active = 1;
    }
    group.filter.type = kLp2PoleType;
    group.filter.cutoff = 0.5f;
    group.filter.resonance = 0.2f;
    SetFilterType(group.filter, group.filterSlot, group.sampleRate, nullptr);
}

// An engine with one looping 16-bit zone, one or two channels, whose group is shaped as a
// SoundFont preset's.
engine_bench::ShapedEngine ShapedVoices(bool stereo, bool held)
{
    return engine_bench::ShapedEngine(kRate, held ? &ShapeLikeSoundFont<true> : &ShapeLikeSoundFont<false>,
                                      stereo ? &LoadSine16<2> : &LoadSine16<1>);
}

// Renders 256 voices of the engine block after block; false (with the reason given to the state)
// when they did not start or ended while rendering.
bool Render256Voices(benchmark::State& state, engine_bench::ShapedEngine& bench)
{
    if (!bench.StartVoices(256)) {
        state.SkipWithError("the engine did not start 256 voices");
        return false;
    }
    // The readers' vector form, which the library takes on every SSE2 processor (the engine
    // reads the processor's features only where the library starts).
    const uint8_t keptSse = sseEnabled;
    sseEnabled = 1;
    for (auto _ : state)
        bench.Render();
    sseEnabled = keptSse;
    if (bench.engine->voicePool.ActiveCount() != 256) {
        state.SkipWithError("voices ended while rendering");
        return false;
    }
    PerVoiceFrame(state, 256.0);
    return true;
}

void BM_Voices256EnvelopeAndFilter(benchmark::State& state)
{
    const bool stereo = state.range(0) != 0;
    const bool held = state.range(1) != 0;
    engine_bench::ShapedEngine bench = ShapedVoices(stereo, held);
    if (!Render256Voices(state, bench))
        return;
    state.SetLabel(std::string(stereo ? "stereo" : "mono") + " 16-bit, envelope " + (held ? "held" : "moving"));
}
BENCHMARK(BM_Voices256EnvelopeAndFilter)
    ->ArgNames({"stereo", "held"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The moving SoundFont shape with the pitch modulators a General MIDI collection adds: a
// triangle vibrato LFO (8.176 Hz, 50 cents at full depth) and a second AHDSR routed to pitch, as
// a preset's modulation envelope is. Depth 0 is the song that never moves the wheel and the
// preset whose modulation envelope does not reach pitch.
template <bool Deep>
void ShapeWithPitchModulators(Group& group)
{
    ShapeLikeSoundFont<false>(group);
    ModSlot& vibrato = group.modulators[1];
    SetSingleTarget(vibrato, ModTarget::kPitch, Deep ? 50.0f / 1200.0f : 0.0f);
    vibrato.kind = ModKind::kLfo;
    vibrato.retrigger = 0;
    vibrato.LFO.type = 2;
    vibrato.frequency = 8.176f;
    ModSlot& pitchEnvelope = group.modulators[2];
    SetSingleTarget(pitchEnvelope, ModTarget::kPitch, Deep ? 0.02f : 0.0f);
    pitchEnvelope.kind = ModKind::kEnvelope;
    pitchEnvelope.retrigger = 1;
    pitchEnvelope.Envelope.type = 0;
    pitchEnvelope.Envelope.attack = 5000.0f;
    pitchEnvelope.Envelope.hold = 0.0f;
    pitchEnvelope.Envelope.decay = 20000.0f;
    pitchEnvelope.Envelope.sustain = 0.5f;
    pitchEnvelope.Envelope.release = 500.0f;
}

void BM_Voices256PitchModulators(benchmark::State& state)
{
    const bool stereo = state.range(0) != 0;
    const bool deep = state.range(1) != 0;
    engine_bench::ShapedEngine bench(kRate, deep ? &ShapeWithPitchModulators<true> : &ShapeWithPitchModulators<false>,
                                     stereo ? &LoadSine16<2> : &LoadSine16<1>);
    if (!Render256Voices(state, bench))
        return;
    state.SetLabel(std::string(stereo ? "stereo" : "mono") + " 16-bit, vibrato and pitch envelope at depth " +
                   (deep ? "50 cents / 0.02" : "0"));
}
BENCHMARK(BM_Voices256PitchModulators)
    ->ArgNames({"stereo", "deep"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
