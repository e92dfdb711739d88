// Voice-frames per second of the slice and beat-slice modes: 32 voices on distinct 2^18-frame
// samples, one 512-frame block after the other, per step kind (unity, fixed 0.7937, per-frame
// pitch ramp), sample format and channel count. Slice voices run at rate 1.0 on 1000-frame
// slices and at rate 0.5 (every slice leaves a tail); beat-slice voices at speed 0.5 and 2.0 on
// 2000-frame grains. Unity and fixed steps go through SampleRenderer; the per-frame pitch runs
// the mode's path on a ramp in the pitch buffer (no modulator object to render it). The grain
// driver runs its frame loops of codes 0, 1, 3, 65 and 195 over a minimal ready engine that
// reads the sample linearly: the driver's own cost; GrainRun runs the same codes over the
// library's grain engine, per-frame controls included. VoiceCost compares a sampler voice with a
// voice of each grain engine through the voice renderer; GrainShortLoops takes the worst and the
// mean block of 256 stereo pitch_grain voices on loops of 1 to 400 frames, mixed and by range, all
// at one key on loops just over a period, and in the block where they all start; GrainMovingFormant
// the same voices with a formant factor that sweeps frame by frame against a steady one;
// GrainRecording 256 voices of a real stereo recording, in the block where they all start and held
// under a wheel vibrato; GrainTinyLoopVoice one voice's blocks on a tiny looped sample under
// factors that move at every frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/SliceCursor.h"
#include "engine/core/TSliceTable.h"
#include "engine/core/Voice.h"
#include "engine/core/PlaybackModeEngine.h"
#include "engine/render/BeatSliceRender.h"
#include "engine/render/GrainRender.h"
#include "engine/render/RenderFormat.h"
#include "engine/render/SampleRenderer.h"
#include "engine/render/SliceRender.h"
#include "engine/render/VoiceScratch.h"
#include "model/LoopRecord.h"
#include "model/SliceList.h"
#include "platform/memory/PrivateHeap.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"

#if NOTARA_BENCH_SNDFILE
#include <sndfile.h>
#endif

extern uint8_t sseEnabled;

namespace {

constexpr int kVoices = 32;
constexpr int32_t kFrames = 1 << 18;
constexpr int32_t kBlock = 512;

enum class Mode
{
    Slice,
    BeatSlice
};
enum class Step
{
    Unity,
    Fixed,
    Pitched
};

template <class Buffer>
void FillRandom(Buffer& buffer, uint32_t seed)
{
    uint8_t* data = buffer.DataStart() - ptrdiff_t(Buffer::kGuardSamples) * Buffer::kBytesPerSample;
    const size_t bytes = size_t(kFrames + 2 * Buffer::kGuardSamples) * Buffer::kBytesPerSample;
    uint32_t state = seed * 2654435761u + 1u;
    for (size_t k = 0; k < bytes; ++k) {
        state = state * 1664525u + 1013904223u;
        data[k] = uint8_t(state >> 24);
    }
    if constexpr (Buffer::kBytesPerSample == 4) {
        // Random bytes may make NaNs and huge values: keep floats in [-1, 1).
        for (size_t k = 0; k + 4 <= bytes; k += 4) {
            state = state * 1664525u + 1013904223u;
            const float v = float(int32_t(state)) * (1.0f / 2147483648.0f);
            std::memcpy(data + k, &v, 4);
        }
    }
}

struct Voices
{
    std::vector<std::unique_ptr<SampleData>> samples;
    std::vector<LoopRecord> loops = std::vector<LoopRecord>(kLoopTableSize);
    std::unique_ptr<SliceList> list;
    std::vector<Voice> voices = std::vector<Voice>(kVoices);
    std::vector<SliceCursor> cursors = std::vector<SliceCursor>(kVoices);
    std::vector<TSliceTable> tables = std::vector<TSliceTable>(kVoices);
    VoiceScratch scratch;

    template <class Format>
    bool Build(int channels, Mode mode, double rate, float pitch)
    {
        if (!PrivateHeap::Exists())
            PrivateHeap::Create();
        if (!scratch.Allocate())
            return false;
        list = std::make_unique<SliceList>();
        const int32_t spacing = mode == Mode::Slice ? 1000 : 2000;
        const int32_t count = kFrames / spacing + 1;
        if (!list->Resize(count, kFrames))
            return false;
        for (int32_t i = 0; i < count; ++i) {
            list->SetPosition(i, std::min(i * spacing, kFrames));
            list->SetValue(i, 0.1f);
        }
        for (int v = 0; v < kVoices; ++v) {
            auto sample = std::make_unique<SampleData>();
            sample->formatCode = Format::kFormatCode;
            sample->channels = channels;
            sample->frames = kFrames;
            sample->pitchRatio = 1.0;
            for (int c = 0; c < channels; ++c) {
                auto& buffer = Format::Channel(*sample, c);
                if (!buffer.Allocate(kFrames))
                    return false;
                FillRandom(buffer, uint32_t(v * 2 + c + 1));
            }
            Voice& voice = voices[size_t(v)];
            voice.sample = sample.get();
            voice.loopTable = loops.data();
            voice.pitchRatio = pitch;
            voice.tuneFactor = 1.0f;
            voice.tune = 1.0f;
            voice.gainLeft = voice.gainRight = voice.startGainLeft = voice.startGainRight = 1.0f;
            if (mode == Mode::Slice) {
                SliceCursor& cursor = cursors[size_t(v)];
                cursor.pendingRate = rate;
                cursor.SetSource(list.get());
                cursor.SetStartPosition(double(v * 37));
                voice.playbackObject = &cursor;
            } else {
                TSliceTable& table = tables[size_t(v)];
                table.SetupFromGroup(float(rate));
                table.SetSliceSource(list.get());
                table.SetStartPosition(double(v * 37));
                voice.playbackObject = &table;
            }
            samples.push_back(std::move(sample));
        }
        return true;
    }

    // Starts a voice again when it has played its slices out.
    void Restart(int v, Mode mode)
    {
        Voice& voice = voices[size_t(v)];
        voice.releaseState = 0;
        if (mode == Mode::Slice) {
            cursors[size_t(v)].Reset();
            cursors[size_t(v)].SetStartPosition(0.0);
        } else {
            tables[size_t(v)].Reset();
            tables[size_t(v)].SetStartPosition(0.0);
        }
    }
};

template <class Format>
void BM_PlaybackMode(benchmark::State& state, Mode mode, Step step, int channels, double rate)
{
    Voices set;
    const float pitch = step == Step::Fixed ? 0.7937f : 1.0f;
    if (!set.Build<Format>(channels, mode, rate, pitch)) {
        state.SkipWithError("no sample memory");
        return;
    }
    const uint8_t savedSse = sseEnabled;
    sseEnabled = 1;
    std::vector<float> left(kBlock), right(kBlock);
    float* out[2] = {left.data(), right.data()};
    using Buffer = typename Format::Buffer;
    for (auto _ : state) {
        for (int v = 0; v < kVoices; ++v) {
            Voice& voice = set.voices[size_t(v)];
            if (voice.releaseState == 2)
                set.Restart(v, mode);
            if (step != Step::Pitched) {
                SampleRenderer(set.scratch, out, voice, kBlock);
                continue;
            }
            for (int32_t k = 0; k < kBlock; ++k)
                set.scratch.pitchBuffer[k] = 0.8f + 0.4f * float(k) / float(kBlock);
            const Buffer* sources = &Format::Channel(*voice.sample, 0);
            if (mode == Mode::Slice)
                RenderSlicePath(set.scratch, voice, sources, kBlock, true);
            else
                RenderBeatSlicePath(set.scratch, voice, sources, kBlock, true, false);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    sseEnabled = savedSse;
    state.SetItemsProcessed(state.iterations() * kVoices * kBlock);
}

template <class Format>
void RegisterFormat(const char* format)
{
    struct StepName
    {
        Step step;
        const char* name;
    };
    const StepName steps[] = {{Step::Unity, "unity"}, {Step::Fixed, "fixed"}, {Step::Pitched, "pitched"}};
    for (const StepName& s : steps) {
        for (int channels : {1, 2}) {
            const std::string ch = channels == 1 ? "mono" : "stereo";
            for (double rate : {1.0, 0.5}) {
                const std::string name = std::string("Slice/") + s.name + "/" + format + "/" + ch +
                                         (rate == 1.0 ? "/rate1" : "/rate0.5");
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) {
                    BM_PlaybackMode<Format>(st, Mode::Slice, s.step, channels, rate);
                });
            }
            for (double speed : {0.5, 2.0}) {
                const std::string name = std::string("BeatSlice/") + s.name + "/" + format + "/" + ch +
                                         (speed == 0.5 ? "/speed0.5" : "/speed2");
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) {
                    BM_PlaybackMode<Format>(st, Mode::BeatSlice, s.step, channels, speed);
                });
            }
        }
    }
}

// Reads the sample frame by frame from its first frame; restarts at 0 at the end.
class LinearEngine : public PlaybackModeEngine
{
public:
    using PlaybackModeEngine::PlaybackModeEngine;
    bool IsSourceReady() const override { return true; }
    bool Refill(float, uint8_t& wrapped) override
    {
        wrapped = 1;
        return true;
    }
    int32_t FramesAvailable(int32_t position) override { return kFrames - position; }
    float ReadFrame(const SampleBufferFloat& b, int32_t p) override { return Read(b, p); }
    float ReadFrame(const SampleBuffer24& b, int32_t p) override { return Read(b, p); }
    float ReadFrame(const SampleBuffer16& b, int32_t p) override { return Read(b, p); }
    float ReadFrameAt(const SampleBufferFloat& b, double x) override { return Read(b, int32_t(x)); }
    float ReadFrameAt(const SampleBuffer24& b, double x) override { return Read(b, int32_t(x)); }
    float ReadFrameAt(const SampleBuffer16& b, double x) override { return Read(b, int32_t(x)); }

private:
    template <class Buffer>
    static float Read(const Buffer& buffer, int32_t p)
    {
        return FormatOfT<Buffer>::Fetch(buffer.DataStart(), p);
    }
};

// code: the driver's flags; pitch_grain for 0, 1, 3 and tempo_grain for 65 and 195. Engine:
// LinearEngine (the driver's frame loop alone) or the library's grain engine (its runs of reads,
// with the per-frame controls the flags name); a voice of the grain engine that ends starts again.
template <class Format, class Engine>
void BM_GrainDriver(benchmark::State& state, int code)
{
    Voices set;
    if (!set.Build<Format>(1, Mode::Slice, 1.0, 1.0f)) {
        state.SkipWithError("no sample memory");
        return;
    }
    const bool tempo = code >= 64;
    std::vector<Engine> engines;
    engines.reserve(kVoices);
    const auto start = [&](int v) {
        Engine& engine = engines[size_t(v)];
        Voice& voice = set.voices[size_t(v)];
        voice.releaseState = 0;
        voice.position = 0;
        voice.fraction = 0.0f;
        engine.Reset();
        if (code == 1)
            engine.grainFactor = 0.7937f;
        engine.SetGrainSource(44100.0 / 261.6256, 1.0, double(kFrames));
        engine.SetPeriod(int32_t(44100.0 / 392.0));
        engine.SetStartPosition(double(v * 37));
    };
    for (int v = 0; v < kVoices; ++v) {
        engines.emplace_back(tempo ? PlaybackObject::kTempoGrain : PlaybackObject::kPitchGrain);
        start(v);
        Voice& voice = set.voices[size_t(v)];
        voice.playbackObject = &engines.back();
        if (tempo && code == 65)
            voice.pitchRatio = 0.7937f;
    }
    for (int32_t k = 0; k < kBlock; ++k) {
        set.scratch.pitchBuffer[k] = 0.8f + 0.4f * float(k) / float(kBlock);
        set.scratch.auxBuffer1[k] = 0.9f + 0.2f * float(k) / float(kBlock);
        set.scratch.auxBuffer2[k] = 0.001f * float(k);
    }
    const bool pitch = code == 195;
    const bool formant = code == 3 || code == 65 || code == 195;
    const bool speed = code == 195;
    for (auto _ : state) {
        for (int v = 0; v < kVoices; ++v) {
            Voice& voice = set.voices[size_t(v)];
            if (voice.releaseState == 2)
                start(v);
            RenderGrainPath(set.scratch, voice, &Format::Channel(*voice.sample, 0), kBlock, pitch, formant, speed);
        }
        benchmark::ClobberMemory();
    }
    for (Voice& voice : set.voices)
        voice.playbackObject = nullptr;
    state.SetItemsProcessed(state.iterations() * kVoices * kBlock);
}

template <class Format>
void RegisterGrain(const char* format)
{
    for (int code : {0, 1, 3, 65, 195}) {
        const std::string name = std::string("GrainDriver/code") + std::to_string(code) + "/" + format;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [=](benchmark::State& st) { BM_GrainDriver<Format, LinearEngine>(st, code); });
        const std::string run = std::string("GrainRun/code") + std::to_string(code) + "/" + format;
        benchmark::RegisterBenchmark(run.c_str(),
                                     [=](benchmark::State& st) { BM_GrainDriver<Format, PlaybackModeEngine>(st, code); });
    }
}

// What a voice costs per frame through the voice renderer: the sampler mode against the grain
// engines of pitch_grain (key 67 on a root of 60: three grains overlap; key 84: four, the most
// the engine keeps) and tempo_grain (speed 0.5, 6 ms grains), at a fixed pitch step of 1.12; a
// voice that ends starts again at frame 0.
enum class VoiceKind
{
    Sampler,
    PitchGrain,
    PitchGrainHigh,
    TempoGrain
};

template <class Format>
void BM_VoiceCost(benchmark::State& state, VoiceKind kind, int channels)
{
    Voices set;
    if (!set.Build<Format>(channels, Mode::Slice, 1.0, 1.12f)) {
        state.SkipWithError("no sample memory");
        return;
    }
    std::vector<PlaybackModeEngine> engines;
    engines.reserve(kVoices);
    const auto start = [&](int v) {
        Voice& voice = set.voices[size_t(v)];
        voice.releaseState = 0;
        voice.position = 0;
        voice.fraction = 0.0f;
        if (kind == VoiceKind::Sampler) {
            voice.playbackObject = nullptr;
            return;
        }
        PlaybackModeEngine& engine = engines[size_t(v)];
        engine.Reset();
        engine.SetGrainSource(44100.0 / 261.6256, 1.0, double(kFrames));
        engine.SetPeriod(int32_t(44100.0 / (kind == VoiceKind::PitchGrainHigh ? 1046.5 : 392.0)));
        engine.SetStartPosition(double(v * 37));
        voice.playbackObject = &engine;
    };
    for (int v = 0; v < kVoices; ++v) {
        engines.emplace_back(kind == VoiceKind::TempoGrain ? PlaybackObject::kTempoGrain : PlaybackObject::kPitchGrain);
        if (kind == VoiceKind::TempoGrain)
            engines.back().ApplySettings(0.5f, 1.0f, 6.0f, 44100.0f);
        start(v);
    }
    std::vector<float> left(kBlock), right(kBlock);
    float* out[2] = {left.data(), right.data()};
    for (auto _ : state) {
        for (int v = 0; v < kVoices; ++v) {
            if (set.voices[size_t(v)].releaseState == 2)
                start(v);
            SampleRenderer(set.scratch, out, set.voices[size_t(v)], kBlock);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    for (Voice& voice : set.voices)
        voice.playbackObject = nullptr;
    state.SetItemsProcessed(state.iterations() * kVoices * kBlock);
}

template <class Format>
void RegisterVoiceCost(const char* format)
{
    const std::pair<VoiceKind, const char*> kinds[] = {
        {VoiceKind::Sampler, "sampler"},
        {VoiceKind::PitchGrain, "pitch_grain"},
        {VoiceKind::PitchGrainHigh, "pitch_grain_84"},
        {VoiceKind::TempoGrain, "tempo_grain"}};
    for (const auto& [kind, name] : kinds) {
        for (int channels : {1, 2}) {
            const std::string label = std::string("VoiceCost/") + name + "/" + format + (channels == 1 ? "/mono" : "/stereo");
            benchmark::RegisterBenchmark(label.c_str(),
                                         [=](benchmark::State& st) { BM_VoiceCost<Format>(st, kind, channels); });
        }
    }
}

// The processor time of this thread (ms): a block's own cost, whatever else the machine runs.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

constexpr double kSawHz = 261.6256;
constexpr int32_t kSawFrames = 88200;

// Two seconds of a 261.6 Hz sawtooth (its harmonics below 8 kHz) whose right channel is the left
// `lag` frames late, analysed as a load analyses it (the marks' search runs on the period the
// analysis finds); null, with the benchmark skipped, where memory or the period is missing.
std::unique_ptr<SampleData> LaggedSaw(benchmark::State& state, VoiceScratch& scratch, int32_t lag)
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    auto sample = std::make_unique<SampleData>();
    sample->formatCode = FloatFormat::kFormatCode;
    sample->channels = 2;
    sample->frames = kSawFrames;
    sample->fileRate = 44100;
    sample->pitchRatio = 1.0;
    for (int c = 0; c < 2; ++c) {
        SampleBufferFloat& buffer = sample->buffersFloat[c];
        if (!scratch.Allocate() || !buffer.Allocate(kSawFrames)) {
            state.SkipWithError("no sample memory");
            return nullptr;
        }
        float* data = reinterpret_cast<float*>(buffer.DataStart());
        for (int32_t i = 0; i < kSawFrames; ++i) {
            double v = 0.0;
            for (int k = 1; k * kSawHz < 8000.0; ++k)
                v += std::sin(2.0 * 3.14159265358979323846 * k * kSawHz * double(i - lag * c) / 44100.0) / k;
            data[i] = float(0.3 * v);
        }
    }
    AnalyzeSamplePitch(*sample);
    if (!(sample->pitchPeriod > 0.0) || sample->pitchTrack == nullptr) {
        state.SkipWithError("the analysis found no period");
        return nullptr;
    }
    return sample;
}

// A voice's note (again) on a stereo sample from `position`, its loop table's first loop as set, at
// `key` semitones from the sample's pitch of `rootHz` at `rate` frames a second, set up as a note's
// start sets a pitch_grain engine up.
void StartGrainVoice(Voice& voice, LoopRecord* loopTable, PlaybackModeEngine& engine, SampleData& sample,
                     int32_t position, double rate, double rootHz, double key)
{
    voice.releaseState = 0;
    voice.fraction = 0.0f;
    voice.inLoop = 0;
    voice.sample = &sample;
    voice.loopTable = loopTable;
    voice.loopSlot = 0;
    voice.loopStart = loopTable[0].start;
    voice.loopLength = loopTable[0].length;
    voice.pitchRatio = voice.tuneFactor = voice.tune = 1.0f;
    voice.gainLeft = voice.gainRight = voice.startGainLeft = voice.startGainRight = 1.0f;
    voice.position = position;
    engine.Reset();
    engine.SetPeriodFrames(rate / (rootHz * std::exp2(key / 12.0)));
    engine.SetGrainSource(rate / rootHz, 1.0, double(sample.frames));
    engine.SetSamplePeriod(sample.pitchPeriod > 0.0 ? sample.pitchPeriod : 0.0);
    engine.SetSourcePolarity(sample.pitchPolarity);
    engine.SetPitchTrack(sample.pitchTrack.get(), sample.pitchTrackCount, sample.pitchTrackHop);
    engine.SetChannelRelation(sample.channelRelation);
    engine.SetStartPosition(double(voice.position));
    voice.playbackObject = &engine;
}

// The same on the sawtooth, at `key` semitones from its pitch.
void StartSawVoice(Voice& voice, LoopRecord* loopTable, PlaybackModeEngine& engine, SampleData& sample,
                   int32_t position, double key)
{
    StartGrainVoice(voice, loopTable, engine, sample, position, 44100.0, kSawHz, key);
}

// The blocks' counters: the worst, the 99th percentile and the mean (ms).
void ReportBlocks(benchmark::State& state, std::vector<double>& times, int voices)
{
    double worst = 0.0, total = 0.0;
    for (const double ms : times) {
        worst = std::max(worst, ms);
        total += ms;
    }
    state.counters["worst_block_ms"] = worst;
    std::sort(times.begin(), times.end());
    state.counters["p99_block_ms"] = times.empty() ? 0.0 : times[times.size() * 99 / 100];
    state.counters["mean_block_ms"] = state.iterations() > 0 ? total / double(state.iterations()) : 0.0;
    state.SetItemsProcessed(state.iterations() * voices * kBlock);
}

// The worst 512-frame block of 256 stereo pitch_grain voices on loops shorter than a grain and
// a little longer (a quarter of the voices on loops of 1 to 8 frames, the rest 16 to 400 frames,
// spread over the voices; or all of them on loops from the first argument's length to the
// second's, spread alike) in a sawtooth of 261.6 Hz whose right channel is the left 20 frames
// late, analysed as a load analyses it (at 44.1 kHz: the marks' search runs on the period the
// analysis finds), at keys an octave down to a twelfth up: each loop wraps under the grains again
// and again. Counters: the worst block, the 99th percentile (a block that another program's
// work on the machine made slow counts only there) and the mean block (ms of this thread's
// processor time; 11.6 ms of sound at 44.1 kHz). With `oneKey`, every voice plays the third
// argument's key (semitones from the root): loops just over a period long (169 to 200 frames)
// wrap several times a block and the marks seek their phase at every wrap, a period apart at
// most, the most searches a block holds. With `starting`, every block is the notes' first: all
// voices start together (their first grains and every measure of the source under them).
void BM_GrainShortLoops(benchmark::State& state, bool oneKey, bool starting)
{
    const bool mixed = state.range(0) == 0;
    const int64_t shortest = state.range(0), longest = state.range(1);
    constexpr int kLoopVoices = 256;
    VoiceScratch scratch;
    const std::unique_ptr<SampleData> sample = LaggedSaw(state, scratch, 20);
    if (!sample)
        return;
    std::vector<Voice> voices(kLoopVoices);
    std::vector<std::vector<LoopRecord>> loops(kLoopVoices, std::vector<LoopRecord>(kLoopTableSize));
    std::vector<PlaybackModeEngine> engines(kLoopVoices, PlaybackModeEngine(PlaybackObject::kPitchGrain));
    const int keys[] = {-12, 0, 7, 12, 19};
    const auto start = [&](int v) {
        Voice& voice = voices[size_t(v)];
        LoopRecord& loop = loops[size_t(v)][0];
        loop.start = 22050 + 13 * v;
        if (mixed)
            loop.length = v < kLoopVoices / 4 ? 1 + v % 8 : 16 + (400 - 16) * v / (kLoopVoices - 1);
        else
            loop.length = int32_t(shortest + (longest - shortest) * v / (kLoopVoices - 1));
        loop.mode = 3;
        const double key = oneKey ? double(state.range(2)) : double(keys[v % 5]);
        StartSawVoice(voice, loops[size_t(v)].data(), engines[size_t(v)], *sample, loop.start - 64, key);
    };
    for (int v = 0; v < kLoopVoices; ++v)
        start(v);
    std::vector<float> left(kBlock), right(kBlock);
    float* out[2] = {left.data(), right.data()};
    // (The notes' first block, once, before the blocks measured: memory touched for the first time.)
    for (int v = 0; v < kLoopVoices; ++v)
        SampleRenderer(scratch, out, voices[size_t(v)], kBlock);
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        if (starting) {
            state.PauseTiming();
            for (int v = 0; v < kLoopVoices; ++v)
                start(v);
            state.ResumeTiming();
        }
        const double begin = ThreadCpuMs();
        for (int v = 0; v < kLoopVoices; ++v) {
            if (voices[size_t(v)].releaseState == 2)
                start(v);
            SampleRenderer(scratch, out, voices[size_t(v)], kBlock);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
        times.push_back(ThreadCpuMs() - begin);
    }
    for (Voice& voice : voices)
        voice.playbackObject = nullptr;
    ReportBlocks(state, times, kLoopVoices);
}

// The blocks of 256 stereo pitch_grain voices whose formant factor sweeps as an LFO does, frame
// by frame (0.8 to 1.25, 2 to 6 Hz, at a phase of its own per voice; read from a table, not
// computed in the blocks timed), against the same voices at a steady factor through the same
// per-frame controls: the second channel's grains then take each frame's own read step. A
// sawtooth of 261.6 Hz whose right channel is the left `lag` frames late (0: the channels alike),
// analysed as a load analyses it, at keys an octave down to a twelfth up; the voices loop on 16
// to 400 frames, or play the 2-second sample to its end and start again. Counters as
// GrainShortLoops gives them.
void BM_GrainMovingFormant(benchmark::State& state)
{
    const bool moving = state.range(0) != 0;
    const int32_t lag = int32_t(state.range(1));
    const bool looped = state.range(2) != 0;
    constexpr int kFormantVoices = 256;
    constexpr double kTwoPi = 2.0 * 3.14159265358979323846;
    VoiceScratch scratch;
    const std::unique_ptr<SampleData> sample = LaggedSaw(state, scratch, lag);
    if (!sample)
        return;
    std::vector<Voice> voices(kFormantVoices);
    std::vector<std::vector<LoopRecord>> loops(kFormantVoices, std::vector<LoopRecord>(kLoopTableSize));
    std::vector<PlaybackModeEngine> engines(kFormantVoices, PlaybackModeEngine(PlaybackObject::kPitchGrain));
    const int keys[] = {-12, 0, 7, 12, 19};
    const auto start = [&](int v) {
        Voice& voice = voices[size_t(v)];
        LoopRecord& loop = loops[size_t(v)][0];
        loop.start = 22050 + 13 * v;
        loop.length = 16 + (400 - 16) * v / (kFormantVoices - 1);
        loop.mode = looped ? 3 : 0;
        StartSawVoice(voice, loops[size_t(v)].data(), engines[size_t(v)], *sample, looped ? loop.start - 64 : 0,
                      double(keys[v % 5]));
    };
    for (int v = 0; v < kFormantVoices; ++v)
        start(v);
    // One second of a 1 Hz sweep, which voice v reads 2 + v % 5 times as fast from a point of its own.
    std::vector<float> sweep(44100);
    for (size_t k = 0; k < sweep.size(); ++k)
        sweep[k] = float(std::exp2(0.32 * std::sin(kTwoPi * double(k) / 44100.0)));
    int64_t block = 0;
    const auto render = [&](int v) {
        Voice& voice = voices[size_t(v)];
        if (voice.releaseState == 2)
            start(v);
        // (The engine bounds the factors in place: they are written afresh for every voice.)
        const int64_t hz = 2 + v % 5;
        for (int32_t k = 0; k < kBlock; ++k)
            scratch.auxBuffer1[k] = moving ? sweep[size_t((7919 * v + hz * (block * kBlock + k)) % 44100)] : 1.12f;
        RenderGrainPath(scratch, voice, sample->buffersFloat, kBlock, false, true, false);
    };
    // (The notes' first block, once, before the blocks measured: memory touched for the first time.)
    for (int v = 0; v < kFormantVoices; ++v)
        render(v);
    ++block;
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        const double begin = ThreadCpuMs();
        for (int v = 0; v < kFormantVoices; ++v)
            render(v);
        benchmark::DoNotOptimize(scratch.audio[0]);
        benchmark::ClobberMemory();
        times.push_back(ThreadCpuMs() - begin);
        ++block;
    }
    for (Voice& voice : voices)
        voice.playbackObject = nullptr;
    ReportBlocks(state, times, kFormantVoices);
}

// The real stereo recordings of the GrainRecording rows, from Debian's lmms-common (installed with
// the tests' packages, scripts/packages-tests.txt): a steel guitar whose channels differ a little,
// a string section whose channels are two different takes of the section's sound (which the
// analysis reads as one sound heard from two places), and a choir of bells whose channels the
// analysis reads as two sources panned apart (their grains at a phase and a time of their own,
// found again as a wheel moves the pitch).
constexpr const char* kRecordingFolder = "/usr/share/lmms/samples/";
constexpr const char* kRecordings[] = {"instruments/steel_guitar01.ogg", "stringsnpads/strings01.ogg",
                                       "stringsnpads/bell_choir01.ogg"};

// A stereo recording at 44.1 kHz read whole into float buffers and analysed as a load analyses
// it; null, with the benchmark stopped by an error, where the file, its decoder, memory or a
// period is missing. The file is read as any file is: its format's answers are checked.
std::unique_ptr<SampleData> ReadRecording(benchmark::State& state, VoiceScratch& scratch, const char* name)
{
    const std::string path = std::string(kRecordingFolder) + name;
#if !NOTARA_BENCH_SNDFILE
    static_cast<void>(scratch);
    state.SkipWithError(("built without libsndfile (libsndfile1-dev), which reads " + path).c_str());
    return nullptr;
#else
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
    if (file == nullptr) {
        state.SkipWithError(("cannot read the recording " + path + " (" + sf_strerror(nullptr) +
                             "): install lmms-common, one of scripts/packages-tests.txt")
                                .c_str());
        return nullptr;
    }
    // One second to a minute: the rows hold their voices in a loop of half the recording.
    if (info.channels != 2 || info.samplerate != 44100 || info.frames < 44100 || info.frames > 60 * 44100) {
        state.SkipWithError((path + " is no stereo recording of 1 s to a minute at 44.1 kHz").c_str());
        return nullptr;
    }
    const int32_t frames = int32_t(info.frames);
    std::vector<float> interleaved(size_t(frames) * 2);
    if (sf_readf_float(file.get(), interleaved.data(), frames) != frames) {
        state.SkipWithError(("the recording " + path + " ends before the frames its header counts").c_str());
        return nullptr;
    }
    auto sample = std::make_unique<SampleData>();
    sample->formatCode = FloatFormat::kFormatCode;
    sample->channels = 2;
    sample->frames = frames;
    sample->fileRate = info.samplerate;
    sample->pitchRatio = 1.0;
    for (int c = 0; c < 2; ++c) {
        SampleBufferFloat& buffer = sample->buffersFloat[c];
        if (!scratch.Allocate() || !buffer.Allocate(frames)) {
            state.SkipWithError("no sample memory");
            return nullptr;
        }
        float* data = reinterpret_cast<float*>(buffer.DataStart());
        for (int32_t i = 0; i < frames; ++i)
            data[i] = interleaved[size_t(i) * 2 + size_t(c)];
    }
    AnalyzeSamplePitch(*sample);
    if (!(sample->pitchPeriod > 0.0)) {
        state.SkipWithError(("the analysis found no period in " + path).c_str());
        return nullptr;
    }
    return sample;
#endif
}

// 256 voices of a real stereo recording (the first argument: kRecordings' entry) in pitch_grain,
// at keys an octave down to a twelfth up from the recording's own pitch (as its analysis found it),
// each held in a loop over the recording's middle half (starting 13 frames later per voice).
// Blocks are timed in this thread's processor time (ms; 11.6 ms of sound at 44.1 kHz), with the
// counters GrainShortLoops gives.
//
// With `starting`, every block timed is the notes' first: all voices start together, all of them
// at the recording's first frame (second argument 0: a chord struck) or each at a point of its own
// in its loop (1), so that the block holds every measure a note's start takes of the source under
// it. Without, the voices are held, their first 16 blocks untimed, and the wheel (second argument
// 1) moves their pitch every block as a vibrato of half a semitone at 5.5 Hz, or (2) of a semitone
// at 8 Hz, each block's step ramped over its frames as the smoothed wheel ramps it (0: the wheel
// at rest, the same voices).
void BM_GrainRecording(benchmark::State& state, bool starting)
{
    constexpr int kRecordingVoices = 256;
    constexpr double kTwoPi = 2.0 * 3.14159265358979323846;
    const auto which = size_t(state.range(0));
    const bool spread = state.range(1) != 0;
    const bool wide = state.range(1) == 2;
    VoiceScratch scratch;
    const std::unique_ptr<SampleData> sample = ReadRecording(state, scratch, kRecordings[which]);
    if (!sample)
        return;
    const double rate = double(sample->fileRate);
    const double rootHz = rate / sample->pitchPeriod;
    std::vector<Voice> voices(kRecordingVoices);
    std::vector<std::vector<LoopRecord>> loops(kRecordingVoices, std::vector<LoopRecord>(kLoopTableSize));
    std::vector<PlaybackModeEngine> engines(kRecordingVoices, PlaybackModeEngine(PlaybackObject::kPitchGrain));
    const int keys[] = {-12, 0, 7, 12, 19};
    const auto start = [&](int v) {
        LoopRecord& loop = loops[size_t(v)][0];
        loop.start = sample->frames / 4 + 13 * v;
        loop.length = sample->frames / 2;
        loop.mode = 3;
        const int32_t from = starting && !spread ? 0 : loop.start + int32_t(int64_t(7919) * v % loop.length);
        StartGrainVoice(voices[size_t(v)], loops[size_t(v)].data(), engines[size_t(v)], *sample, from, rate,
                        rootHz, double(keys[v % 5]));
    };
    const auto render = [&](bool wheel) {
        for (int v = 0; v < kRecordingVoices; ++v) {
            Voice& voice = voices[size_t(v)];
            if (voice.releaseState == 2)
                start(v);
            RenderGrainPath(scratch, voice, sample->buffersFloat, kBlock, wheel, false, false);
        }
    };
    for (int v = 0; v < kRecordingVoices; ++v)
        start(v);
    // (The notes' first blocks, before the blocks measured: memory touched for the first time, and
    // the held voices past their start.)
    for (int b = 0; b < (starting ? 1 : 16); ++b)
        render(false);
    const bool wheel = !starting && spread;
    // The wheel's pitch factor at block b's end; the smoothing ramps from the last block's.
    const auto bent = [&](int64_t b) {
        return std::exp2((wide ? 1.0 : 0.5) / 12.0 * std::sin(kTwoPi * (wide ? 8.0 : 5.5) * double(b * kBlock) / rate));
    };
    int64_t block = 0;
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        if (starting) {
            state.PauseTiming();
            for (int v = 0; v < kRecordingVoices; ++v)
                start(v);
            state.ResumeTiming();
        }
        if (wheel) {
            const double from = bent(block), to = bent(block + 1);
            for (int32_t k = 0; k < kBlock; ++k)
                scratch.pitchBuffer[k] = float(from + (to - from) * double(k + 1) / double(kBlock));
        }
        const double begin = ThreadCpuMs();
        // (pitch_grain only reads the pitch factors: every voice takes the block's.)
        render(wheel);
        benchmark::DoNotOptimize(scratch.audio[0]);
        benchmark::ClobberMemory();
        times.push_back(ThreadCpuMs() - begin);
        ++block;
    }
    for (Voice& voice : voices)
        voice.playbackObject = nullptr;
    ReportBlocks(state, times, kRecordingVoices);
}

// One voice's blocks on a tiny stereo 16-bit sample: 401 frames, an endless loop of its last 191,
// pitch_grain with the DC filter, the pitch factor and the formant factor each taking a value of
// their own at every frame (the pitch factor 1/64 to 64, the formant factor 1/4 to 4, as a fuzzed
// or wildly modulated input gives them; read from a table, not computed in the blocks timed): the
// grains' spacing falls under a frame again and again, and each grain measures the source under
// it. First argument, the sound: 0 noise in both channels; 1 two sources (a tone of 37.3 frames'
// period on the left, another of 29.1 on the right, half its level); 2 one tone, the right
// channel the left 9 frames late. Second: the channels' relation unknown (0) or measured as a
// load measures it (1). Third: the key, semitones above the sample's pitch. Counters as
// GrainShortLoops gives them, for the one voice.
void BM_GrainTinyLoopVoice(benchmark::State& state)
{
    constexpr int32_t kTinyFrames = 401;
    constexpr double kTwoPi = 2.0 * 3.14159265358979323846;
    const int sound = int(state.range(0));
    const bool related = state.range(1) != 0;
    const double key = double(state.range(2));
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    VoiceScratch scratch;
    SampleData sample;
    sample.formatCode = Int16Format::kFormatCode;
    sample.channels = 2;
    sample.frames = kTinyFrames;
    sample.fileRate = 44100;
    sample.pitchRatio = 1.0;
    uint32_t noise = 12345u;
    for (int c = 0; c < 2; ++c) {
        SampleBuffer16& buffer = sample.buffers16[c];
        if (!scratch.Allocate() || !buffer.Allocate(kTinyFrames)) {
            state.SkipWithError("no sample memory");
            return;
        }
        uint8_t* data = buffer.DataStart();
        for (int32_t i = 0; i < kTinyFrames; ++i) {
            double v = 0.0;
            if (sound == 0) {
                noise = noise * 1664525u + 1013904223u;
                v = double(int32_t(noise)) / 2147483648.0 * 0.8;
            } else if (sound == 1) {
                v = c == 0 ? 0.6 * std::sin(kTwoPi * i / 37.3) + 0.2 * std::sin(2.0 * kTwoPi * i / 37.3)
                           : 0.3 * std::sin(kTwoPi * i / 29.1) + 0.1 * std::sin(3.0 * kTwoPi * i / 29.1);
            } else {
                const double t = double(i - 9 * c);
                v = 0.6 * std::sin(kTwoPi * t / 37.3) + 0.2 * std::sin(2.0 * kTwoPi * t / 37.3);
            }
            const auto value = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
            std::memcpy(data + 2 * i, &value, 2);
        }
    }
    AnalyzeSamplePitch(sample);
    std::vector<LoopRecord> loops(kLoopTableSize);
    loops[0].start = kTinyFrames - 191;
    loops[0].length = 191;
    loops[0].mode = 3;
    Voice voice;
    PlaybackModeEngine engine(PlaybackObject::kPitchGrainDc);
    const double rootHz = 44100.0 / (sample.pitchPeriod > 0.0 ? sample.pitchPeriod : 37.3);
    // (The relation the analysis measured, or none.)
    const auto start = [&] {
        StartGrainVoice(voice, loops.data(), engine, sample, 0, 44100.0, rootHz, key);
        if (!related)
            engine.SetChannelRelation(ChannelRelation{});
    };
    start();
    // Four seconds of factors, a value of their own at every frame.
    std::vector<float> pitches(4 * 44100), formants(4 * 44100);
    uint32_t walk = 987654321u;
    for (size_t k = 0; k < pitches.size(); ++k) {
        walk = walk * 1664525u + 1013904223u;
        pitches[k] = float(std::exp2((double(walk >> 8) / 16777216.0 * 2.0 - 1.0) * 6.0));
        walk = walk * 1664525u + 1013904223u;
        formants[k] = float(std::exp2((double(walk >> 8) / 16777216.0 * 2.0 - 1.0) * 2.0));
    }
    int64_t block = 0;
    const auto render = [&] {
        const size_t from = size_t(block * kBlock) % (pitches.size() - kBlock);
        std::copy_n(pitches.begin() + ptrdiff_t(from), kBlock, scratch.pitchBuffer);
        std::copy_n(formants.begin() + ptrdiff_t(from), kBlock, scratch.auxBuffer1);
        ++block;
        if (voice.releaseState == 2)
            start();
        RenderGrainPath(scratch, voice, sample.buffers16, kBlock, true, true, false);
    };
    render();
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        const double begin = ThreadCpuMs();
        render();
        benchmark::DoNotOptimize(scratch.audio[0]);
        benchmark::ClobberMemory();
        times.push_back(ThreadCpuMs() - begin);
    }
    voice.playbackObject = nullptr;
    ReportBlocks(state, times, 1);
}

const bool registeredTiny = [] {
    // Args: the sound (0 noise, 1 two sources, 2 a late copy); the relation unknown (0) or measured
    // (1); the key.
    benchmark::RegisterBenchmark("GrainTinyLoopVoice/stereo_int16_dc", BM_GrainTinyLoopVoice)
        ->ArgNames({"sound", "related", "key"})
        ->ArgsProduct({{0, 1, 2}, {0, 1}, {7, 36, 60}})
        ->Iterations(500)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

const bool registeredRecording = [] {
    // Args: the recording (0 the steel guitar, 1 the string section, 2 the bells' choir); the notes
    // all from the first frame (0) or each from a point of its own (1).
    benchmark::RegisterBenchmark("GrainRecording/256_stereo_voices_starting",
                                 [](benchmark::State& st) { BM_GrainRecording(st, true); })
        ->ArgNames({"recording", "spread"})
        ->ArgsProduct({{0, 1, 2}, {0, 1}})
        ->Iterations(100)
        ->Unit(benchmark::kMillisecond);
    // Args: the recording; the wheel at rest (0) or in a vibrato (1: half a semitone each way at 5.5 Hz,
    // 2: a semitone each way at 8 Hz).
    benchmark::RegisterBenchmark("GrainRecording/256_stereo_voices_held",
                                 [](benchmark::State& st) { BM_GrainRecording(st, false); })
        ->ArgNames({"recording", "wheel"})
        ->ArgsProduct({{0, 1}, {0, 1}})
        ->Args({1, 2})
        ->Args({2, 0})
        ->Args({2, 2})
        ->Iterations(300)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

const bool registeredFormant = [] {
    // Args: the formant factor sweeps (1) or holds (0); the right channel's lag; loops (1) or none.
    benchmark::RegisterBenchmark("GrainMovingFormant/256_stereo_voices", BM_GrainMovingFormant)
        ->ArgNames({"moving", "lag", "looped"})
        ->ArgsProduct({{0, 1}, {0, 20}, {0, 1}})
        ->Iterations(400)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

const bool registered = [] {
    // Args: the loops' shortest and longest length (0, 0: the mix of short and longer loops).
    const auto spread = [](benchmark::State& st) { BM_GrainShortLoops(st, false, false); };
    benchmark::RegisterBenchmark("GrainShortLoops/256_stereo_voices", spread)
        ->ArgNames({"shortest", "longest"})
        ->Args({0, 0})
        ->Args({1, 4})
        ->Args({1, 8})
        ->Args({9, 64})
        ->Args({65, 400})
        ->Args({1, 400})
        ->Iterations(400)
        ->Unit(benchmark::kMillisecond);
    // Args: the loops' shortest and longest length and the voices' key.
    const auto oneKey = [](benchmark::State& st) { BM_GrainShortLoops(st, true, false); };
    benchmark::RegisterBenchmark("GrainShortLoops/256_stereo_voices_one_key", oneKey)
        ->ArgNames({"shortest", "longest", "key"})
        ->Args({169, 200, -12})
        ->Args({169, 200, 0})
        ->Args({169, 200, 7})
        ->Args({169, 200, 12})
        ->Args({169, 200, 19})
        ->Iterations(400)
        ->Unit(benchmark::kMillisecond);
    // Args as the first: every block starts all the notes.
    const auto starting = [](benchmark::State& st) { BM_GrainShortLoops(st, false, true); };
    benchmark::RegisterBenchmark("GrainShortLoops/256_stereo_voices_starting", starting)
        ->ArgNames({"shortest", "longest"})
        ->Args({0, 0})
        ->Args({1, 400})
        ->Args({169, 200})
        ->Iterations(200)
        ->Unit(benchmark::kMillisecond);
    RegisterVoiceCost<FloatFormat>("float");
    RegisterVoiceCost<Int16Format>("int16");
    RegisterGrain<FloatFormat>("float");
    RegisterGrain<Int24Format>("int24");
    RegisterGrain<Int16Format>("int16");
    RegisterFormat<FloatFormat>("float");
    RegisterFormat<Int24Format>("int24");
    RegisterFormat<Int16Format>("int16");
    return true;
}();

} // namespace
