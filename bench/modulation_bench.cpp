// Cost of the AHDSR envelope in its three render modes, of the two-decay envelope, glide,
// routing source, step modulator and envelope follower render operations (the follower's
// per-frame pitch hook too), of 256 voices shaped by envelopes at three
// sample rates, of the note-time modulation update, and of blocks deep in release tails.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "bench/EngineBenchSetup.h"
#include "bench/ShapedEngineBench.h"
#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "modulation/core/AhdsrEnvelope.h"
#include "modulation/core/ArpeggModulator.h"
#include "modulation/core/DbdEnvelope.h"
#include "modulation/core/EnvFollowModulator.h"
#include "modulation/core/Ev8Envelope.h"
#include "modulation/core/GlideModulator.h"
#include "modulation/core/RoutingSourceModulator.h"
#include "modulation/core/ModulationScratch.h"
#include "modulation/core/ModulatorPlace.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"

namespace {

using engine_bench::BenchOutputs;
using engine_bench::kBlock;
using engine_bench::StartBenchVoices;
using engine_bench::LoadInMemory;
using engine_bench::EnsureHeap;
using engine_bench::Rebuild;
using engine_bench::ShapedEngine;

// Slot `index` of the group: an AHDSR on the destinations, long enough that a benchmark stays in
// its moving stages (attack 15 s) unless `release` says otherwise.
void SetAhdsr(Group& group, int index, std::initializer_list<int16_t> targets, uint8_t retrigger,
              float attack = 15000.0f, float release = 1000.0f)
{
    ModSlot& slot = group.modulators[index];
    slot.kind = ModKind::kEnvelope;
    slot.retrigger = retrigger;
    slot.Envelope.type = 0;
    slot.Envelope.attack = attack;
    slot.Envelope.hold = 0.0f;
    slot.Envelope.decay = 25000.0f;
    slot.Envelope.sustain = 0.5f;
    slot.Envelope.release = release;
    slot.targetCount = int32_t(targets.size());
    int t = 0;
    for (int16_t target : targets) {
        slot.targets[t].target = target;
        slot.targets[t].intensity = 1.0f;
        ++t;
    }
}

// A group holding one AHDSR prototype and voice copies of it in aligned places.
struct EnvelopeRig
{
    explicit EnvelopeRig(int copies, int32_t mode, uint8_t retrigger)
    {
        EnsureHeap();
        SetAhdsr(group, 0, {ModTarget::kVolume}, retrigger);
        Rebuild(group);
        prototype = group.moduleSlots[0].Get<Modulator>();
        places.resize(size_t(copies));
        for (Place& place : places) {
            Modulator* copy = prototype->CloneInto(place.bytes);
            copy->mode = mode;
            copy->freeRunning = mode == 2 ? 1 : 0;
            copy->cache = cache;
            copy->Trigger();
            this->copies.push_back(copy);
        }
        std::fill(std::begin(audio), std::end(audio), 0.5f);
    }

    bool Valid() const
    {
        return prototype != nullptr && prototype->factoryType == AhdsrEnvelope::kFactoryType;
    }

    struct Place
    {
        alignas(kModulatorPlaceAlign) unsigned char bytes[kModulatorPlaceSize];
    };

    Group group;
    Modulator* prototype = nullptr;
    std::vector<Place> places;
    std::vector<Modulator*> copies;
    alignas(64) float cache[Modulator::kBufferSamples] = {};
    alignas(64) float audio[kBlock] = {};
};

void PerSample(benchmark::State& state, double voices)
{
    state.counters["ns_per_sample"] = benchmark::Counter(
        voices * kBlock * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The first render of a voice block. Mode 0: one copy computes and applies its values per
// block. Mode 1: the first render computes and stores its values; the replays of the block's
// further targets read them.
void BM_AhdsrFirstRender(benchmark::State& state, int32_t mode)
{
    EnvelopeRig rig(1, mode, 1);
    if (!rig.Valid()) {
        state.SkipWithError("no AHDSR object");
        return;
    }
    Modulator& copy = *rig.copies[0];
    for (auto _ : state) {
        copy.ResetBlockState();
        copy.BeginVoiceBlock(0);
        copy.ModulateMono(rig.audio, kBlock);
        benchmark::DoNotOptimize(rig.audio[kBlock - 1]);
    }
    PerSample(state, 1.0);
}
BENCHMARK_CAPTURE(BM_AhdsrFirstRender, Mode0, 0);
BENCHMARK_CAPTURE(BM_AhdsrFirstRender, Mode1, 1);

void BM_AhdsrMode1Replay(benchmark::State& state)
{
    EnvelopeRig rig(1, 1, 1);
    if (!rig.Valid()) {
        state.SkipWithError("no AHDSR object");
        return;
    }
    Modulator& copy = *rig.copies[0];
    copy.ResetBlockState();
    copy.BeginVoiceBlock(0);
    copy.ModulateMono(rig.audio, kBlock); // computes; every later call of the block replays
    for (auto _ : state) {
        copy.ModulateMono(rig.audio, kBlock);
        benchmark::DoNotOptimize(rig.audio[kBlock - 1]);
    }
    PerSample(state, 1.0);
}
BENCHMARK(BM_AhdsrMode1Replay);

// Mode 2: one copy renders the shared block, the others read it from the prototype's buffer.
// ns per voice-sample; the extra voices' share is the difference to one voice.
void BM_AhdsrMode2Voices(benchmark::State& state)
{
    const int voices = int(state.range(0));
    EnvelopeRig rig(voices, 2, 0);
    if (!rig.Valid() || !rig.prototype->CanShare()) {
        state.SkipWithError("no shareable AHDSR object");
        return;
    }
    for (auto _ : state) {
        for (Modulator* copy : rig.copies)
            copy->ResetBlockState();
        for (Modulator* copy : rig.copies) {
            copy->BeginVoiceBlock(0);
            copy->ModulateMono(rig.audio, kBlock);
        }
        benchmark::DoNotOptimize(rig.audio[kBlock - 1]);
    }
    PerSample(state, double(voices));
}
BENCHMARK(BM_AhdsrMode2Voices)->Arg(1)->Arg(2)->Arg(8)->Arg(32);

// The two-decay envelope's pitch factors, one direct copy: ns per sample.
void BM_DbdMultiplyControl(benchmark::State& state)
{
    DbdEnvelope dbd;
    dbd.SetSampleRate(44100.0f);
    dbd.SetIntensity(3.0f, false);
    dbd.SetBreak(0.3f);
    dbd.SetDecay(1, 25000.0f);
    dbd.SetDecay(2, 25000.0f);
    dbd.Trigger();
    alignas(64) float control[kBlock];
    for (auto _ : state) {
        dbd.MultiplyControl(control, kBlock, true);
        benchmark::DoNotOptimize(control[kBlock - 1]);
    }
    PerSample(state, 1.0);
}
BENCHMARK(BM_DbdMultiplyControl);

// The breakpoint envelope, one direct copy looping two curved stages: ModulateMono per sample
// (arg 0), AddToControl at step 32 in control-rate mode (arg 1): ns per sample.
void BM_Ev8Render(benchmark::State& state)
{
    const bool controlRate = state.range(0) != 0;
    Ev8Envelope ev8;
    ev8.SetSampleRate(44100.0f);
    ev8.SetIntensity(1.0f, false);
    ev8.SetControlStep(controlRate ? 32 : 1);
    ev8.SetStage(0, 5.0f, 1.0f, 0.5f);
    ev8.SetStage(1, 40.0f, 0.2f, 0.8f);
    ev8.SetStage(2, 30.0f, 0.9f, 0.2f);
    ev8.SetStage(3, 100.0f, 0.0f, 0.5f);
    ev8.loopStart = 0;
    ev8.loopEnd = 2;
    ev8.releaseEnd = 3;
    ev8.Trigger();
    alignas(64) float buffer[kBlock];
    for (auto _ : state) {
        if (controlRate) {
            ev8.AddToControl(buffer, kBlock, 32, true);
        } else {
            for (float& v : buffer)
                v = 1.0f;
            ev8.ModulateMono(buffer, kBlock);
        }
        benchmark::DoNotOptimize(buffer[0]);
    }
    PerSample(state, 1.0);
}
BENCHMARK(BM_Ev8Render)->Arg(0)->Arg(1);

// A glide's ratio (pitch) and its progress (a unipolar control target at step 32).
void BM_GlideRender(benchmark::State& state, bool ratio)
{
    GlideModulator glide;
    glide.SetSampleRate(44100.0f);
    glide.glideMode = GlideModulator::kModeTime;
    glide.glideTime = 25000.0f;
    glide.SetIntensity(1.0f, false);
    alignas(64) float control[kBlock];
    for (auto _ : state) {
        state.PauseTiming();
        glide.PrepareGlide(72, 60, 0.0);
        state.ResumeTiming();
        if (ratio)
            glide.MultiplyControl(control, kBlock, true);
        else
            glide.CombineUnipolar(control, kBlock, 32, true);
        benchmark::DoNotOptimize(control[0]);
    }
    PerSample(state, 1.0);
}
BENCHMARK_CAPTURE(BM_GlideRender, MultiplyControl, true);
BENCHMARK_CAPTURE(BM_GlideRender, CombineUnipolarStep32, false);

// A pitch-bend source on pitch while it glides to a new target (10 ms smoothing), and once it is
// at rest (the renderer would then use its latched value; this is the cost it saves).
void BM_RoutingSourceMultiplyControl(benchmark::State& state, bool moving)
{
    RoutingSourceModulator source;
    source.SetSampleRate(44100.0f);
    source.SetIntensity(1.0f, false);
    source.SetSmoothingTime(10.0f);
    source.targetValue = 0.5f;
    source.Trigger();
    alignas(64) float control[kBlock];
    float target = 0.5f;
    for (auto _ : state) {
        if (moving) {
            target = target > 0.0f ? -0.5f : 0.5f;
            source.targetValue = target;
        }
        source.MultiplyControl(control, kBlock, true);
        benchmark::DoNotOptimize(control[kBlock - 1]);
    }
    PerSample(state, 1.0);
}
BENCHMARK_CAPTURE(BM_RoutingSourceMultiplyControl, Moving, true);
BENCHMARK_CAPTURE(BM_RoutingSourceMultiplyControl, AtRest, false);

// Slot 2 a 20 s time-mode glide on pitch, routing entry 0 a pitch-bend source on pitch and volume
// with 20 ms smoothing.
void AddGlideAndBend(Group& group)
{
    ModSlot& glide = group.modulators[2];
    glide.kind = ModKind::kGlide;
    glide.Glide.type = 1;
    glide.Glide.coef = 20000.0f;
    glide.targetCount = 1;
    glide.targets[0].target = ModTarget::kPitch;
    glide.targets[0].intensity = 1.0f;
    RoutingEntry& bend = group.routings[0];
    bend.active = 1;
    bend.source = RoutingSource::kPitchBend;
    bend.targetCount = 2;
    bend.targets[0].target = ModTarget::kPitch;
    bend.targets[0].intensity = 1.0f;
    bend.targets[1].target = ModTarget::kVolume;
    bend.targets[1].intensity = 0.1f;
    bend.delay = 20.0f;
}

// 256 voices, each with a two-decay envelope and a glide on pitch and a pitch-bend source on
// pitch: the CPU time of a block as a share of the block's period.
void BM_Voices256DbdGlideAndBend(benchmark::State& state)
{
    const int32_t rate = int32_t(state.range(0));
    ShapedEngine bench(rate, [](Group& group) {
        SetAhdsr(group, 0, {ModTarget::kVolume}, 1);
        ModSlot& dbd = group.modulators[1];
        dbd.kind = ModKind::kEnvelope;
        dbd.Envelope.type = 2;
        dbd.Envelope.decay1 = 20000.0f;
        dbd.Envelope.decay2 = 20000.0f;
        dbd.targetCount = 1;
        dbd.targets[0].target = ModTarget::kPitch;
        dbd.targets[0].intensity = 0.1f;
        AddGlideAndBend(group);
    });
    engine_bench::MeasureVoices256(state, bench, rate);
}
BENCHMARK(BM_Voices256DbdGlideAndBend)->Arg(44100)->Arg(48000)->Arg(96000)->UseRealTime();

// 256 voices, each with a looping breakpoint envelope on volume, a glide on pitch and a
// pitch-bend source: the CPU time of a block as a share of the block's period.
void BM_Voices256Ev8GlideAndBend(benchmark::State& state)
{
    const int32_t rate = int32_t(state.range(0));
    ShapedEngine bench(rate, [](Group& group) {
        ModSlot& ev8 = group.modulators[0];
        ev8.kind = ModKind::kEnvelope;
        ev8.Envelope.type = 1;
        ev8.Envelope.releaseEnd = 3;
        ev8.Envelope.loopStart = 0;
        ev8.Envelope.loopEnd = 2;
        const float times[4] = {5.0f, 40.0f, 30.0f, 100.0f};
        const float levels[4] = {1.0f, 0.2f, 0.9f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            ev8.Envelope.time[i] = times[i];
            ev8.Envelope.level[i] = levels[i];
            ev8.Envelope.slope[i] = 0.3f;
        }
        ev8.targetCount = 1;
        ev8.targets[0].target = ModTarget::kVolume;
        ev8.targets[0].intensity = 1.0f;
        AddGlideAndBend(group);
    });
    engine_bench::MeasureVoices256(state, bench, rate);
}
BENCHMARK(BM_Voices256Ev8GlideAndBend)->Arg(44100)->Arg(48000)->Arg(96000)->UseRealTime();

// 256 voices, each with an AHDSR on volume and one on pitch, at 44.1, 48 and 96 kHz: the CPU time
// of a block as a share of the block's period (1.0 is a full core).
void BM_Voices256VolumeAndPitchEnvelopes(benchmark::State& state)
{
    const int32_t rate = int32_t(state.range(0));
    ShapedEngine bench(rate, [](Group& group) {
        SetAhdsr(group, 0, {ModTarget::kVolume}, 1);
        SetAhdsr(group, 1, {ModTarget::kPitch}, 1);
    });
    engine_bench::MeasureVoices256(state, bench, rate);
}
BENCHMARK(BM_Voices256VolumeAndPitchEnvelopes)->Arg(44100)->Arg(48000)->Arg(96000)->UseRealTime();

// Builds the group and times its note-time update over its 32 routing records, with source
// values that change every note: microseconds per note-on.
void NoteOnUpdates(benchmark::State& state, Group& group)
{
    Rebuild(group);
    int records = 0;
    for (const RoutingTable& record : group.routingTable)
        records += record.source != 0 ? 1 : 0;
    if (records != GroupSettings::kRoutings) {
        state.SkipWithError("the routing records were not built");
        return;
    }
    auto scratch = std::make_unique<ModulationScratch>();
    float value = 0.0f;
    for (auto _ : state) {
        value = value >= 1.0f ? 0.0f : value + 0.01f;
        for (RoutingTable& record : group.routingTable)
            record.value = value;
        group.UpdateModulation(false, *scratch);
        benchmark::ClobberMemory();
    }
    state.counters["us_per_note_on"] = benchmark::Counter(
        1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The note-time update of a group whose 32 routing entries drive the five AHDSR settings of the
// group's four envelopes from velocity and key position: microseconds per note-on.
void BM_UpdateModulationPerNoteOn(benchmark::State& state)
{
    EnsureHeap();
    auto group = std::make_unique<Group>();
    for (int s = 0; s < 4; ++s)
        SetAhdsr(*group, s, {ModTarget::kVolume}, 1, 10.0f);
    for (int r = 0; r < GroupSettings::kRoutings; ++r) {
        RoutingEntry& entry = group->routings[r];
        entry.active = 1;
        entry.source = r % 2 ? RoutingSource::kVelocity : RoutingSource::kKeyPos;
        entry.targetCount = 1;
        entry.targets[0].target = int16_t(42 + r % 5);
        entry.targets[0].targetModIdx = int16_t(r % 4);
        entry.targets[0].intensity = 0.5f;
    }
    NoteOnUpdates(state, *group);
}
BENCHMARK(BM_UpdateModulationPerNoteOn);

// 64 voices released into 25 s volume envelopes, measured over 200 blocks from the note-off
// (0) and from 10 s into the tails (10): the two should cost the same if no value decays into
// denormal numbers.
void BM_ReleaseTailBlocks(benchmark::State& state)
{
    const int seconds = int(state.range(0));
    ShapedEngine bench(engine_bench::kRate, [](Group& group) {
        SetAhdsr(group, 0, {ModTarget::kVolume}, 1, 1.0f, 25000.0f);
    });
    if (!bench.StartVoices(64)) {
        state.SkipWithError("the engine did not start the voices");
        return;
    }
    for (int b = 0; b < 20; ++b)
        bench.Render();
    for (int key = 0; key < 128; ++key)
        bench.engine->NoteOff(1, uint8_t(key), 64, 0, -1, -1, -1);
    const int skip = seconds * engine_bench::kRate / kBlock;
    for (int b = 0; b < skip; ++b)
        bench.Render();
    for (auto _ : state)
        bench.Render();
    if (bench.engine->voicePool.ActiveCount() != 64)
        state.SkipWithError("tails ended while measuring");
    state.counters["block_share"] = benchmark::Counter(
        engine_bench::kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReleaseTailBlocks)->Arg(0)->Arg(10)->Iterations(200);

// The step modulator, one direct copy of 16 steps at 8 Hz: ModulateMono (arg 0), CombineUnipolar
// at step 32 (arg 1), MultiplyControl through the series (arg 2) and on the pitch-factor path
// (arg 3): ns per sample.
void BM_ArpeggRender(benchmark::State& state)
{
    const int64_t op = state.range(0);
    ArpeggModulator arpegg;
    arpegg.SetSampleRate(44100.0f);
    arpegg.SetNumSteps(16);
    arpegg.SetSingleTrigger(false);
    arpegg.SetFrequency(8.0f);
    for (int i = 0; i < 16; ++i)
        arpegg.SetStep(i, float(i % 5) * 0.4f - 0.8f);
    if (op == 3)
        arpegg.SetPitchIntensity(1.0f);
    else
        arpegg.SetIntensity(1.0f, false);
    arpegg.Trigger();
    alignas(64) float cache[Modulator::kBufferFloats];
    if (op == 2) {
        arpegg.mode = 1;
        arpegg.cache = cache;
    }
    alignas(64) float buffer[kBlock];
    for (auto _ : state) {
        switch (op) {
        case 0:
            for (float& v : buffer)
                v = 1.0f;
            arpegg.ModulateMono(buffer, kBlock);
            break;
        case 1: arpegg.CombineUnipolar(buffer, kBlock, 32, true); break;
        default:
            // A copy that stores its values (mode 1) takes the series; a direct one with no
            // intensity input glides on the pitch factors.
            arpegg.BeginVoiceBlock(0);
            arpegg.MultiplyControl(buffer, kBlock, true);
            break;
        }
        benchmark::DoNotOptimize(buffer[0]);
    }
    PerSample(state, 1.0);
}
BENCHMARK(BM_ArpeggRender)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// The envelope follower on a 1 kHz tone: ModulateMono (arg 0), AddToControl at step 32 (arg 1),
// and FactorAt per frame as the sample reader calls it (arg 2): ns per sample.
void BM_EnvFollowRender(benchmark::State& state)
{
    const int64_t op = state.range(0);
    EnvFollowModulator follower;
    follower.SetSampleRate(44100.0f);
    follower.ApplySettings(5.0f, 200.0f, 0.25f, 1.0f);
    follower.SetIntensity(0.5f, false);
    follower.Trigger();
    alignas(64) float tone[kBlock];
    for (int i = 0; i < kBlock; ++i)
        tone[i] = 0.5f * float(std::sin(2.0 * 3.141592653589793 * 1000.0 * i / 44100.0));
    alignas(64) float buffer[kBlock];
    float cell = 0.0f;
    for (auto _ : state) {
        if (op == 2) {
            follower.SetInputSignal(&cell);
            for (int t = 0; t < kBlock; ++t) {
                cell = tone[t];
                buffer[t] = follower.FactorAt(t);
            }
        } else {
            follower.SetInputSignal(tone);
            if (op == 0) {
                std::copy(tone, tone + kBlock, buffer);
                follower.ModulateMono(buffer, kBlock);
            } else {
                follower.AddToControl(buffer, kBlock, 32, true);
            }
        }
        benchmark::DoNotOptimize(buffer[0]);
    }
    PerSample(state, 1.0);
}
BENCHMARK(BM_EnvFollowRender)->Arg(0)->Arg(1)->Arg(2);

// The note-time update of a group whose 32 routing entries drive the decays and break of a
// two-slope envelope, breakpoint levels and times, and step values, from velocity and key
// position: microseconds per note-on.
void BM_UpdateModulationSlotSettings(benchmark::State& state)
{
    EnsureHeap();
    auto group = std::make_unique<Group>();
    ModSlot& dbd = group->modulators[0];
    dbd.kind = ModKind::kEnvelope;
    dbd.Envelope.type = 2;
    ModSlot& ev8 = group->modulators[1];
    ev8.kind = ModKind::kEnvelope;
    ev8.Envelope.type = 1;
    ev8.Envelope.releaseEnd = 7;
    for (int i = 0; i < 8; ++i) {
        ev8.Envelope.time[i] = 50.0f;
        ev8.Envelope.level[i] = 0.5f;
    }
    ModSlot& steps = group->modulators[2];
    steps.kind = ModKind::kArpegg;
    steps.Arpegg.numSteps = 32;
    for (int s = 0; s < 3; ++s) {
        ModSlot& slot = group->modulators[s];
        slot.targetCount = 1;
        slot.targets[0].target = ModTarget::kPitch;
        slot.targets[0].intensity = 0.5f;
    }
    for (int r = 0; r < GroupSettings::kRoutings; ++r) {
        RoutingEntry& entry = group->routings[r];
        entry.active = 1;
        entry.source = r % 2 ? RoutingSource::kVelocity : RoutingSource::kKeyPos;
        entry.targetCount = 1;
        const int kind = r % 3;
        entry.targets[0].target = int16_t(kind == 0 ? 47 + r % 3 : kind == 1 ? 50 + r % 16 : 66 + r);
        entry.targets[0].targetModIdx = int16_t(kind);
        entry.targets[0].intensity = 0.5f;
    }
    NoteOnUpdates(state, *group);
}
BENCHMARK(BM_UpdateModulationSlotSettings);

} // namespace
