// The grain driver of the pitch_grain and tempo_grain modes against a scripted engine whose
// frames are a known function of the read position, with a schedule of refills: the frame loop
// of every flag combination, modulation aligned with the output frame across refills, restarts
// with loop counts, and the ends (a failed refill, a refill that yields nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/core/PlaybackModeEngine.h"
#include "engine/core/Voice.h"
#include "engine/render/GrainRender.h"
#include "engine/render/RenderFormat.h"
#include "engine/render/SampleRenderer.h"
#include "engine/render/VoiceScratch.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/render/RenderTestSamples.h"
#include "tests/render/SliceRenderModel.h"

namespace notara::test {
namespace {

// A ready engine: segment s of the schedule holds lengths[s] frames from position 0; frame at
// position q reads 0.001 x q + 0.5 x segment. Every read is logged with the controls it saw.
class ScriptedEngine : public PlaybackModeEngine
{
public:
    struct Call
    {
        double position;
        bool fractional;
        double modValue;
        double speedMod;
        int format; // the buffer class of the read: 1 float, 2 24-bit, 3 16-bit
    };

    explicit ScriptedEngine(int32_t type) : PlaybackModeEngine(type) {}

    bool IsSourceReady() const override { return true; }
    bool Refill(float, uint8_t& wrapped) override
    {
        ++refills;
        if (segment + 1 >= int32_t(lengths.size()))
            return false;
        ++segment;
        wrapped = wrapOnRefill ? 1 : 0;
        return true;
    }
    int32_t FramesAvailable(int32_t position) override
    {
        return segment < int32_t(lengths.size()) ? lengths[std::size_t(segment)] - position : 0;
    }
    float ReadFrame(const SampleBufferFloat&, int32_t position) override { return Read(position, false, 1); }
    float ReadFrame(const SampleBuffer24&, int32_t position) override { return Read(position, false, 2); }
    float ReadFrame(const SampleBuffer16&, int32_t position) override { return Read(position, false, 3); }
    float ReadFrameAt(const SampleBufferFloat&, double position) override { return Read(position, true, 1); }
    float ReadFrameAt(const SampleBuffer24&, double position) override { return Read(position, true, 2); }
    float ReadFrameAt(const SampleBuffer16&, double position) override { return Read(position, true, 3); }
    void NextChannel() override { ++channelSwitches; }

    float Read(double position, bool fractional, int format)
    {
        log.push_back({position, fractional, modValue, grainSpeedMod, format});
        return float(0.001 * position + 0.5 * segment);
    }

    std::vector<int32_t> lengths = {100, 37, 1, 600};
    int32_t segment = 0;
    bool wrapOnRefill = false;
    int refills = 0;
    int channelSwitches = 0;
    std::vector<Call> log;
};

struct GrainBench
{
    explicit GrainBench(int channels = 1)
    {
        std::vector<std::vector<int16_t>> values;
        for (int c = 0; c < channels; ++c)
            values.push_back(TestSignal(1000, 1, c));
        EXPECT_TRUE(FillTestSample(sample, kSampleFormatFloat, values));
        StartTestVoice(voice, sample, loops, TestVoiceSetup{});
        EXPECT_TRUE(scratch.Allocate());
        for (int k = 0; k < 512; ++k) {
            scratch.pitchBuffer[k] = float(k);
            scratch.auxBuffer1[k] = 1.0f + 0.001f * float(k);
            scratch.auxBuffer2[k] = 0.01f * float(k);
        }
    }
    int32_t Run(ScriptedEngine& engine, int32_t n, bool pitch, bool formant, bool speed)
    {
        voice.playbackObject = &engine;
        return RenderGrainPath(scratch, voice, sample.buffersFloat, n, pitch, formant, speed);
    }

    PrivateHeapScope heap;
    SampleData sample;
    LoopRecord loops[kLoopTableSize];
    Voice voice;
    VoiceScratch scratch;
};

// Modulation of output frame k is entry k of its buffer, before and after each refill: the
// read of frame k sees the controls set after frame k - 1.
TEST(GrainDriver, ModulationFollowsTheOutputFrameAcrossRefills)
{
    GrainBench bench;
    ScriptedEngine engine(PlaybackObject::kPitchGrain);
    engine.lengths = {100, 300, 600};
    const int32_t made = bench.Run(engine, 512, true, false, true);
    EXPECT_EQ(made, 512);
    ASSERT_EQ(engine.log.size(), 512u);
    for (std::size_t k = 1; k < engine.log.size(); ++k) {
        ASSERT_EQ(engine.log[k].modValue, double(bench.scratch.pitchBuffer[k - 1])) << k;
        ASSERT_EQ(engine.log[k].speedMod, double(bench.scratch.auxBuffer2[k - 1])) << k;
    }
    // The speed follows its modulation: base x 4^mod, at most 8.
    EXPECT_EQ(engine.modulatedGrainSpeed, std::min(engine.grainSpeed * std::pow(4.0, engine.grainSpeedMod), 8.0));
    EXPECT_EQ(engine.refills, 2);
    EXPECT_EQ(bench.scratch.audio[0][100], 0.5f); // segment 1, position 0
}

TEST(GrainDriver, FlagCombinationsPickTheirReadsAndSteps)
{
    struct Case
    {
        int32_t type;
        float pitch;   // the voice's step (tempo_grain) or the formant factor (pitch_grain)
        bool pitchModulated, formantModulated, speedModulated;
        bool fractional;
    };
    const Case cases[] = {
        {PlaybackObject::kPitchGrain, 1.0f, false, false, false, false},  // 0
        {PlaybackObject::kPitchGrain, 1.5f, false, false, false, true},   // 1
        {PlaybackObject::kPitchGrain, 1.0f, false, true, false, true},    // 3
        {PlaybackObject::kPitchGrainDc, 1.0f, true, false, false, false}, // 64
        {PlaybackObject::kPitchGrain, 0.7f, true, false, true, true},     // 193
        {PlaybackObject::kTempoGrain, 1.0f, false, false, true, false},   // 128
        {PlaybackObject::kTempoGrain, 1.25f, false, true, false, true},   // 65
        {PlaybackObject::kTempoGrain, 1.0f, true, true, true, true},      // 195
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.pitch << " " << c.pitchModulated
                                        << c.formantModulated << c.speedModulated);
        GrainBench bench;
        ScriptedEngine engine(c.type);
        engine.lengths = {100000};
        if (c.type == PlaybackObject::kTempoGrain)
            bench.voice.pitchRatio = c.pitch;
        else
            engine.grainFactor = c.pitch;
        EXPECT_EQ(bench.Run(engine, 64, c.pitchModulated, c.formantModulated, c.speedModulated), 64);
        ASSERT_EQ(engine.log.size(), 64u);
        // The step buffer of pitch_grain is the formant's, of tempo_grain the pitch's.
        const bool stepBuffer = c.type == PlaybackObject::kTempoGrain ? c.pitchModulated : c.formantModulated;
        double x = 0.0;
        for (std::size_t k = 0; k < 64; ++k) {
            EXPECT_EQ(engine.log[k].fractional, c.fractional) << k;
            EXPECT_EQ(engine.log[k].position, c.fractional ? x : double(k)) << k;
            double factor = 1.0;
            if (stepBuffer)
                factor = c.type == PlaybackObject::kTempoGrain ? bench.scratch.pitchBuffer[k]
                                                               : bench.scratch.auxBuffer1[k];
            x += double(c.pitch) * factor;
        }
        EXPECT_EQ(bench.voice.position, c.fractional ? int32_t(x) : 64);
    }
}

TEST(GrainDriver, SourceEndsAndRestarts)
{
    {   // Refill fails: the count comes back short and the voice ends.
        GrainBench bench;
        ScriptedEngine engine(PlaybackObject::kPitchGrain);
        engine.lengths = {100, 37, 1};
        EXPECT_EQ(bench.Run(engine, 512, false, false, false), 138);
        EXPECT_EQ(bench.voice.releaseState, 2);
    }
    {   // A refill that yields no frame ends the voice instead of restarting for ever.
        GrainBench bench;
        ScriptedEngine engine(PlaybackObject::kPitchGrain);
        engine.lengths = {100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(bench.Run(engine, 512, false, false, false), 100);
        EXPECT_EQ(bench.voice.releaseState, 2);
        EXPECT_EQ(engine.refills, 1);
    }
    {   // Wrapped refills count the voice's loop down; at 0 the voice moves to its next slot.
        GrainBench bench;
        TestVoiceSetup setup;
        setup.loop = true;
        StartTestVoice(bench.voice, bench.sample, bench.loops, setup);
        bench.voice.loopCount = 5;
        ScriptedEngine engine(PlaybackObject::kTempoGrain);
        engine.wrapOnRefill = true;
        engine.lengths = {100, 100, 100, 1000};
        EXPECT_EQ(bench.Run(engine, 512, false, false, false), 512);
        EXPECT_EQ(bench.voice.loopCount, 2);
        EXPECT_EQ(engine.grainLoopOn, 1);
        EXPECT_EQ(engine.grainLoopStart, 1000.0);
        EXPECT_EQ(engine.grainLoopEnd, 3000.0);
        ScriptedEngine again(PlaybackObject::kTempoGrain);
        again.wrapOnRefill = true;
        again.lengths = {100, 100, 100, 1000};
        EXPECT_EQ(bench.Run(again, 512, false, false, false), 512);
        EXPECT_EQ(bench.voice.loopSlot, 8); // the loop was used up: no further slot
        EXPECT_EQ(again.grainLoopOn, 0);
    }
    {   // Stereo: both channels from the same state, NextChannel after each.
        GrainBench bench(2);
        ScriptedEngine engine(PlaybackObject::kPitchGrainDc);
        engine.lengths = {1000};
        EXPECT_EQ(bench.Run(engine, 50, false, false, false), 50);
        EXPECT_EQ(engine.channelSwitches, 2);
        EXPECT_EQ(bench.scratch.audio[0][49], bench.scratch.audio[1][49]);
    }
}

// A per-frame model of the grain driver: segments until the block is full, the engine has
// frames left or the source ends; the flag code and step are decided per segment and channel,
// and the modulation of output frame k is entry k of its buffer.
template <class Buffer>
int32_t ModelGrainPath(ScriptedEngine& e, Voice& v, const Buffer* sources, int channels, float* const* audio,
                       const float* pitch, const float* aux1, const float* aux2, int32_t n, bool pm, bool fm,
                       bool sm)
{
    const bool tempo = e.typeCode == PlaybackObject::kTempoGrain;
    int32_t left = n;
    bool afterRefill = false;
    for (;;) {
        const bool slotValid = v.loopTable != nullptr && v.loopSlot >= 0 && v.loopSlot < kLoopTableSize;
        const LoopRecord* loop = slotValid ? &v.loopTable[v.loopSlot] : nullptr;
        if (loop != nullptr && int64_t(v.loopStart) + v.loopLength >= v.startBound && loop->mode > 2) {
            e.grainLoopStart = loop->start;
            e.grainLoopEnd = double(loop->start) + double(loop->length);
            e.grainLoopOn = int64_t(loop->start) + loop->length > 0 ? 1 : 0;
        } else {
            e.grainLoopOn = 0;
            e.grainLoopStart = e.grainLoopEnd = 0.0;
        }
        const int32_t done = n - left;
        int32_t p = 0;
        double x = 0.0;
        int code = 0;
        int32_t made = 0;
        for (int c = 0; c < channels; ++c) {
            if (c == 0)
                e.SaveState();
            else
                e.RestoreState();
            double step = e.grainFactor;
            const float* stepBuffer = aux1;
            const float* parameterBuffer = pitch;
            code = (fm ? 3 : 0) | (pm ? 64 : 0);
            if (tempo) {
                const double tuning = v.inLoop != 0 && slotValid ? double(v.loopTable[v.loopSlot].tuning) : 1.0;
                step = tuning * double(v.pitchRatio) * double(v.tuneFactor) * double(v.tune);
                stepBuffer = pitch;
                parameterBuffer = aux1;
                code = (pm ? 3 : 0) | (fm ? 64 : 0);
            }
            code |= sm ? 128 : 0;
            if (std::fabs(float(step - 1.0)) > 1e-6f)
                code |= 1;
            p = v.position;
            if ((code & 1) != 0) {
                x = double(v.position) + double(v.fraction);
                p = int32_t(std::trunc(x));
            }
            made = 0;
            while (made < left && e.FramesAvailable(p) > 0) {
                const int32_t k = done + made;
                if ((code & 1) == 0) {
                    audio[c][k] = e.ReadFrame(sources[c], p);
                    ++p;
                } else {
                    audio[c][k] = e.ReadFrameAt(sources[c], x);
                    x += (code & 2) != 0 ? step * double(stepBuffer[k]) : step;
                    p = int32_t(std::trunc(x));
                }
                if ((code & 64) != 0)
                    e.modValue = parameterBuffer[k];
                if ((code & 128) != 0) {
                    const double value = aux2[k];
                    const bool moved = std::fabs(value - e.grainSpeedMod) > 1e-9;
                    e.grainSpeedMod = value;
                    if (moved)
                        e.modulatedGrainSpeed = std::min(e.grainSpeed * std::pow(4.0, value), 8.0);
                }
                ++made;
            }
            if (channels == 2)
                e.NextChannel();
        }
        v.position = p;
        v.fraction = (code & 1) != 0 ? float(x - double(p)) : 0.0f;
        left -= made;
        if (left <= 0)
            return n;
        // A refill that yielded no frame ends the voice.
        if (afterRefill && made == 0) {
            v.releaseState = 2;
            return n - left;
        }
        if (e.FramesAvailable(p) > 0)
            return n - left;
        uint8_t wrapped = 0;
        if (!e.Refill(float(double(v.position) + double(v.fraction)), wrapped)) {
            v.releaseState = 2;
            return n - left;
        }
        v.position = 0;
        if (!tempo)
            v.fraction = 0.0f;
        if (wrapped != 0 && v.loopCount > 0 && --v.loopCount <= 0) {
            v.preWrapPosition = 0;
            v.AdvanceLoop();
        }
        afterRefill = true;
    }
}

bool SameEngine(const ScriptedEngine& a, const ScriptedEngine& b)
{
    if (a.log.size() != b.log.size())
        return false;
    for (std::size_t i = 0; i < a.log.size(); ++i) {
        const auto& x = a.log[i];
        const auto& y = b.log[i];
        if (x.position != y.position || x.fractional != y.fractional || x.modValue != y.modValue ||
            x.speedMod != y.speedMod || x.format != y.format)
            return false;
    }
    return a.segment == b.segment && a.refills == b.refills && a.channelSwitches == b.channelSwitches &&
           a.modValue == b.modValue && a.grainSpeedMod == b.grainSpeedMod &&
           a.modulatedGrainSpeed == b.modulatedGrainSpeed && a.grainLoopOn == b.grainLoopOn &&
           a.grainLoopStart == b.grainLoopStart && a.grainLoopEnd == b.grainLoopEnd;
}

struct GrainCase
{
    int32_t type;
    bool pm, fm, sm;
    float pitch;           // the voice's pitch (tempo_grain) or the formant factor (pitch_grain)
    int32_t loopCount;     // -1 no loop
    bool wrap;
    float tune = 1.0f;     // the voice's tune factor
};

template <class Buffer>
void RunGrainCase(const GrainCase& g, int32_t format, int channels, int32_t block)
{
    PrivateHeapScope heap;
    std::vector<std::vector<int16_t>> values;
    for (int c = 0; c < channels; ++c)
        values.push_back(TestSignal(4000, 5, c));
    SampleData sample;
    ASSERT_TRUE(FillTestSample(sample, format, values));
    LoopRecord loops[kLoopTableSize];
    Voice voice, modelVoice;
    TestVoiceSetup setup;
    setup.loop = g.loopCount >= 0;
    for (Voice* v : {&voice, &modelVoice}) {
        StartTestVoice(*v, sample, loops, setup);
        v->loopCount = std::max(g.loopCount, 0);
        if (g.type == PlaybackObject::kTempoGrain) {
            v->pitchRatio = g.pitch;
            v->tune = g.tune;
        }
        // In the loop at a loop tuning of its own; the next slot plays untuned and not in a loop.
        v->inLoop = setup.loop ? 1 : 0;
    }
    if (setup.loop) {
        loops[0].tuning = 1.25f;
        loops[1] = LoopRecord{};
        loops[1].start = 3000;
        loops[1].length = 400;
        loops[1].mode = 3;
    }
    ScriptedEngine engine(g.type);
    engine.wrapOnRefill = g.wrap;
    if (g.type != PlaybackObject::kTempoGrain)
        engine.grainFactor = g.pitch;
    ScriptedEngine model = engine;
    voice.playbackObject = &engine;
    VoiceScratch scratch;
    ASSERT_TRUE(scratch.Allocate());
    ModelOutputs outputs;
    const Buffer* sources = &FormatOfT<Buffer>::Channel(sample, 0);
    int32_t rendered = 0;
    for (int sub = 0; sub < 2000 && modelVoice.releaseState != 2; ++sub) {
        for (int32_t k = 0; k < block; ++k) {
            const int32_t t = rendered + k;
            scratch.pitchBuffer[k] = 0.8f + 0.4f * float(t % 300) / 300.0f;
            scratch.auxBuffer1[k] = 1.1f - 0.3f * float(t % 170) / 170.0f;
            // Steps of 0.01 every 8 frames, with moves of 5e-10 that only store the value.
            scratch.auxBuffer2[k] = 0.01f * float(t / 8) + (t % 8 == 3 ? 5e-10f : 0.0f);
        }
        outputs.Clear(scratch);
        const int32_t expected =
            ModelGrainPath(model, modelVoice, sources, channels, outputs.out, scratch.pitchBuffer, scratch.auxBuffer1,
                           scratch.auxBuffer2, block, g.pm, g.fm, g.sm);
        const int32_t produced = RenderGrainPath(scratch, voice, sources, block, g.pm, g.fm, g.sm);
        ASSERT_EQ(produced, expected) << "sub-block " << sub;
        ASSERT_TRUE(outputs.Match(scratch, channels, produced)) << "sub-block " << sub;
        ASSERT_TRUE(SameEngine(engine, model)) << "sub-block " << sub;
        ASSERT_EQ(voice.position, modelVoice.position) << "sub-block " << sub;
        ASSERT_EQ(voice.fraction, modelVoice.fraction) << "sub-block " << sub;
        ASSERT_EQ(voice.releaseState, modelVoice.releaseState) << "sub-block " << sub;
        ASSERT_EQ(voice.loopCount, modelVoice.loopCount) << "sub-block " << sub;
        ASSERT_EQ(voice.loopSlot, modelVoice.loopSlot) << "sub-block " << sub;
        ASSERT_EQ(voice.inLoop, modelVoice.inLoop) << "sub-block " << sub;
        ASSERT_EQ(voice.preWrapPosition, modelVoice.preWrapPosition) << "sub-block " << sub;
        rendered += produced;
    }
    // The schedule of 100 + 37 + 1 + 600 engine frames ends the voice.
    EXPECT_EQ(voice.releaseState, 2);
    voice.playbackObject = nullptr;
}

// Every flag code of both modes (pitch and step buffers swap roles between them), loop counts
// 0, 1 and 2 with and without wraps, block sizes 1 .. 512, the three buffer classes.
TEST(GrainDriverModel, DriverMatchesTheModelForEveryCode)
{
    std::vector<GrainCase> cases;
    for (int32_t type : {PlaybackObject::kPitchGrain, PlaybackObject::kTempoGrain})
        for (int bits = 0; bits < 8; ++bits)
            for (float pitch : {1.0f, 1.25f})
                cases.push_back({type, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, pitch, -1, false});
    for (int32_t count : {0, 1, 2})
        for (int32_t type : {PlaybackObject::kPitchGrainDc, PlaybackObject::kTempoGrain})
            cases.push_back({type, true, false, true, 1.0f, count, true});
    cases.push_back({PlaybackObject::kTempoGrain, false, true, false, 1.0f, 2, false});
    // A step of 1 + 8.5 x 2^-23 (less a little): its float lies within 1e-6 of 1, the step
    // itself does not, so the reads are fractional.
    cases.push_back(
        {PlaybackObject::kTempoGrain, false, false, false, 1.0f + 9.0f * 0x1p-23f, -1, false, 1.0f - 0x1p-24f});
    const int32_t blocks[] = {1, 7, 33, 511, 512};
    int index = 0;
    for (const GrainCase& g : cases) {
        for (int channels : {1, 2}) {
            const int32_t block = blocks[std::size_t(index++ % 5)];
            SCOPED_TRACE(testing::Message() << "type " << g.type << " pm " << g.pm << " fm " << g.fm << " sm "
                                            << g.sm << " pitch " << g.pitch << " loop count " << g.loopCount
                                            << " wrap " << g.wrap << " channels " << channels << " block "
                                            << block);
            RunGrainCase<SampleBufferFloat>(g, kSampleFormatFloat, channels, block);
            RunGrainCase<SampleBuffer24>(g, kSampleFormat24, channels, block);
            RunGrainCase<SampleBuffer16>(g, kSampleFormat16, channels, block);
            if (HasFatalFailure())
                return;
        }
    }
}

// Through the tree: a ready grain engine takes the grain path.
TEST(GrainDriver, ReadyEngineTakesTheGrainPathInTheTree)
{
    GrainBench bench;
    ScriptedEngine engine(PlaybackObject::kPitchGrain);
    engine.lengths = {10000};
    bench.voice.playbackObject = &engine;
    std::vector<float> left(512, 0.0f);
    float* out[2] = {left.data(), nullptr};
    SampleRenderer(bench.scratch, out, bench.voice, 512);
    EXPECT_EQ(engine.log.size(), 512u);
    EXPECT_FLOAT_EQ(left[200], 0.2f);
}

// The library's tempo_grain engine under the driver: a grain-speed modulation of v plays the
// source at 4^v times the speed, a grain-size modulation scales the grain length.
TEST(GrainDriver, GrainModulationScalesSpeedAndLength)
{
    struct Case
    {
        bool speed, size;
        float value;
        int32_t frames;  // output frames until the 1000 source frames are played
        float grainFrames; // the grain length the engine reports
    };
    const Case cases[] = {
        {false, false, 0.0f, 1000, 64.0f},
        {true, false, 0.5f, 500, 64.0f},  // 4^0.5 = 2
        {true, false, -0.5f, 2000, 64.0f},
        {false, true, 2.0f, 1000, 128.0f},
    };
    for (const Case& c : cases) {
        GrainBench bench;
        PlaybackModeEngine engine(PlaybackObject::kTempoGrain);
        engine.ApplySettings(1.0f, 1.0f, 64.0f, 1000.0f); // 64 frames
        engine.Reset();
        engine.SetGrainSource(100.0, 1.0, 1000.0);
        bench.voice.playbackObject = &engine;
        for (int k = 0; k < 512; ++k) {
            bench.scratch.auxBuffer1[k] = c.value;
            bench.scratch.auxBuffer2[k] = c.value;
        }
        int32_t frames = 0;
        while (bench.voice.releaseState != 2 && frames < 10000)
            frames += RenderGrainPath(bench.scratch, bench.voice, bench.sample.buffersFloat, 64, false, c.size, c.speed);
        EXPECT_NEAR(frames, c.frames, 2) << c.speed << " " << c.value;
        EXPECT_EQ(engine.modulatedGrainFrames, c.grainFrames) << c.speed << " " << c.value;
        bench.voice.playbackObject = nullptr;
    }
}

// A tone of three harmonics of the period (frames), `lag` frames late.
std::vector<int16_t> LaggedTone(int32_t frames, double period, int32_t lag, int kind = 0)
{
    std::vector<int16_t> values(static_cast<std::size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        const double w = 2.0 * 3.14159265358979 * double(i - lag) / period;
        // The tone (kind 0), negated (1), or another of the same period (2).
        double v = 0.5 * std::sin(w) + 0.25 * std::sin(2.0 * w + 0.7) + 0.12 * std::sin(3.0 * w + 1.9);
        if (kind == 1)
            v = -v;
        else if (kind == 2)
            v = 0.2 * std::sin(w + 2.0) + 0.45 * std::sin(2.0 * w + 2.6) + 0.2 * std::sin(4.0 * w + 0.3);
        values[std::size_t(i)] = int16_t(std::lround(v * 32767.0));
    }
    return values;
}

// The library's engine, driven frame by frame: the driver runs spans only on the engine itself.
class FrameByFrameEngine : public PlaybackModeEngine
{
public:
    using PlaybackModeEngine::PlaybackModeEngine;
};

// The driver runs the engine in spans, grain by grain between grain starts and ends. The spans
// make the frames the reads one by one make (to rounding: the spans keep read positions in
// double) and end, loop and restart on the same frames, for every engine, step, format, channel
// count, interpolation, block size and per-frame control (pitch, formant or grain size, grain
// speed); the spans run on across the wraps of an endless loop (of 1 to 40 frames, which wraps
// under every grain, on a period that moves along the sample), where the driver restarts the
// frame-by-frame engine at each wrap, and stop at the wraps of a counted loop and at a loop that
// reaches past the sample's end; a stereo tone's later channel sounds each grain as late as each
// frame's read step makes it, under a formant factor that moves.
TEST(GrainDriver, SpansMakeTheFramesOfReadsOneByOne)
{
    struct Case
    {
        int32_t type;
        float step;  // the formant factor (pitch_grain) or the voice's pitch (tempo_grain)
        int32_t format;
        int channels;
        bool loop;
        float speed;
        bool cubic;
        int32_t block;
        bool pitchModulated, formantModulated, speedModulated;
        int32_t loopFrames = 2000; // with loop: from loopStart
        int32_t loopStart = 1000;
        int32_t loopCount = 0;     // 0: endless
        int32_t lag = -1;          // 0 and up: a tone of the engine's period, the second channel that late
        int second = 0;            // that channel: the tone (0), the tone negated (1), another tone (2)
    };
    const Case cases[] = {
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormatFloat, 1, false, 1.0f, true, 512, false, false, false},
        {PlaybackObject::kPitchGrainDc, 1.37f, kSampleFormat16, 2, false, 1.0f, true, 300, false, false, false},
        {PlaybackObject::kPitchGrain, 0.8f, kSampleFormat24, 1, true, 1.0f, true, 512, false, false, false},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormat16, 1, false, 0.7f, false, 77, false, false, false},
        {PlaybackObject::kTempoGrain, 1.0f, kSampleFormatFloat, 2, false, 0.5f, true, 512, false, false, false},
        {PlaybackObject::kTempoGrain, 1.12f, kSampleFormat16, 1, true, 1.3f, true, 256, false, false, false},
        {PlaybackObject::kTempoGrain, 0.7f, kSampleFormat24, 2, false, 2.0f, false, 512, false, false, false},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormatFloat, 2, false, 1.0f, true, 512, true, false, false},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormat24, 2, true, 1.0f, true, 512, false, false, false},
        {PlaybackObject::kPitchGrainDc, 1.2f, kSampleFormat16, 1, true, 0.8f, true, 200, true, true, true},
        {PlaybackObject::kTempoGrain, 1.0f, kSampleFormatFloat, 1, false, 1.0f, true, 512, true, false, false},
        {PlaybackObject::kTempoGrain, 0.9f, kSampleFormat24, 2, true, 0.6f, true, 333, true, true, true},
        {PlaybackObject::kTempoGrain, 1.0f, kSampleFormat16, 1, false, 1.0f, false, 512, false, true, true},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormatFloat, 2, true, 1.0f, true, 512, false, false, false, 1},
        {PlaybackObject::kPitchGrain, 0.8f, kSampleFormat16, 1, true, 1.7f, true, 512, false, false, false, 3},
        {PlaybackObject::kPitchGrainDc, 1.0f, kSampleFormat24, 2, true, 0.6f, true, 200, true, false, true, 2},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormatFloat, 1, true, 1.0f, false, 77, true, false, false, 8},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormat16, 2, true, 1.0f, true, 512, true, false, false, 1},
        {PlaybackObject::kTempoGrain, 1.1f, kSampleFormatFloat, 1, true, 1.0f, true, 512, true, false, true, 1},
        {PlaybackObject::kPitchGrain, 1.3f, kSampleFormatFloat, 1, true, 2.5f, true, 512, false, true, false, 5},
        {PlaybackObject::kTempoGrain, 1.0f, kSampleFormatFloat, 2, true, 1.0f, true, 512, false, false, false, 1},
        {PlaybackObject::kTempoGrain, 1.12f, kSampleFormat16, 1, true, 1.3f, true, 256, true, true, false, 5},
        {PlaybackObject::kTempoGrain, 0.7f, kSampleFormat24, 2, true, 2.0f, false, 512, false, false, true, 40},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormatFloat, 1, true, 1.0f, true, 512, false, false, false, 24},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormat16, 2, true, 1.3f, true, 512, true, false, false, 31},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormatFloat, 2, true, 1.0f, true, 512, false, false, false, 4, 1000, 30},
        {PlaybackObject::kTempoGrain, 1.0f, kSampleFormat16, 1, true, 0.8f, true, 300, false, false, false, 3, 1000, 7},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormatFloat, 2, true, 1.0f, true, 512, false, false, false, 20, 4990},
        {PlaybackObject::kTempoGrain, 0.9f, kSampleFormat16, 1, true, 1.0f, true, 512, true, false, false, 20, 4990},
        // A stereo tone whose second channel lies 0, 5 or 20 frames behind the first (its grains
        // sound that much later, by a delay that goes with the read step) under a formant factor
        // that swings up and down (and the pitch factor with it or alone), mono alike, with and
        // without loops.
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormatFloat, 2, false, 1.0f, true, 512, false, true, false, 2000, 1000, 0, 20},
        {PlaybackObject::kPitchGrain, 0.8f, kSampleFormat16, 2, false, 1.0f, true, 300, true, true, false, 2000, 1000, 0, 5},
        {PlaybackObject::kPitchGrainDc, 1.3f, kSampleFormat24, 2, true, 1.0f, true, 512, false, true, true, 2000, 1000, 0, 20},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormatFloat, 2, true, 0.7f, false, 512, true, true, false, 2000, 1000, 0, 0},
        {PlaybackObject::kPitchGrain, 1.2f, kSampleFormat16, 1, false, 1.0f, true, 512, false, true, false, 2000, 1000, 0, 20},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormatFloat, 2, true, 1.0f, true, 512, false, true, false, 40, 1000, 0, 5},
        {PlaybackObject::kPitchGrain, 0.9f, kSampleFormatFloat, 2, true, 1.0f, true, 512, true, false, false, 2000, 1000, 0, 20},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormat24, 2, true, 1.0f, true, 200, false, true, false, 400, 1000, 3, 20},
        {PlaybackObject::kPitchGrain, 1.1f, kSampleFormatFloat, 2, true, 1.0f, true, 512, false, true, false, 20, 4990, 0, 5},
        // The same swings on a tone whose second channel is the first negated (as the channels'
        // relation reads it), and on two tones apart (the second channel's grains at a phase and a
        // time of their own, found again as the formant factor moves them), late copies as before.
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormatFloat, 2, false, 1.0f, true, 512, true, true, false, 2000, 1000, 0, 0, 1},
        {PlaybackObject::kPitchGrain, 0.8f, kSampleFormat16, 2, true, 1.0f, true, 300, false, true, false, 400, 1000, 0, 7, 1},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormatFloat, 2, false, 1.0f, true, 512, true, true, false, 2000, 1000, 0, 15, 2},
        {PlaybackObject::kPitchGrainDc, 1.3f, kSampleFormat24, 2, true, 1.0f, false, 512, false, true, true, 2000, 1000, 0, 15, 2},
        {PlaybackObject::kPitchGrain, 0.9f, kSampleFormat16, 2, true, 1.0f, true, 200, true, true, false, 40, 1000, 0, 22, 2},
        {PlaybackObject::kPitchGrain, 1.0f, kSampleFormatFloat, 2, true, 1.0f, true, 512, true, true, false, 2000, 1000, 0, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " step " << c.step << " format " << c.format
                                          << " channels " << c.channels << " loop " << c.loop << " of "
                                          << c.loopFrames << " from " << c.loopStart << " counted "
                                          << c.loopCount << " speed " << c.speed << " controls "
                                          << c.pitchModulated << c.formantModulated << c.speedModulated << " lag "
                                          << c.lag);
        PrivateHeapScope heap;
        struct Side
        {
            SampleData sample;
            LoopRecord loops[kLoopTableSize];
            Voice voice;
            VoiceScratch scratch;
        };
        Side sides[2];
        PlaybackModeEngine spans(c.type);
        FrameByFrameEngine frames(c.type);
        PlaybackModeEngine* engines[2] = {&spans, &frames};
        const bool tempo = c.type == PlaybackObject::kTempoGrain;
        std::vector<float> track(201);
        for (std::size_t k = 0; k < track.size(); ++k)
            track[k] = c.lag < 0 ? float(37.3 + 12.0 * std::sin(0.05 * double(k))) : 37.3f;
        for (int e = 0; e < 2; ++e) {
            Side& side = sides[e];
            std::vector<std::vector<int16_t>> values;
            for (int ch = 0; ch < c.channels; ++ch)
                values.push_back(c.lag < 0 ? TestSignal(5000, 3, ch)
                                           : LaggedTone(5000, 37.3, ch == 0 ? 0 : c.lag, ch == 0 ? 0 : c.second));
            ASSERT_TRUE(FillTestSample(side.sample, c.format, values));
            TestVoiceSetup setup;
            setup.pitch = tempo ? c.step : 1.0f;
            setup.loop = c.loop;
            StartTestVoice(side.voice, side.sample, side.loops, setup);
            if (c.loop) {
                side.loops[0].start = c.loopStart;
                side.loops[0].length = c.loopFrames;
                side.voice.loopStart = c.loopStart;
                side.voice.loopLength = c.loopFrames;
                side.voice.loopCount = c.loopCount;
            }
            ASSERT_TRUE(side.scratch.Allocate());
            PlaybackModeEngine& engine = *engines[e];
            engine.ApplySettings(c.speed, tempo ? 1.0f : c.step, 3.0f, 44100.0f);
            engine.ApplyShape(0.8f, c.cubic);
            engine.Reset();
            engine.SetGrainSource(37.3, 1.0, 5000.0);
            engine.SetPeriod(29);
            // The other loops' cases: a period that moves along the sample (the marks' wraps take
            // it where they wrap to); the tone's: its own, all along.
            if ((c.loop && c.loopFrames != 2000) || c.lag >= 0) {
                engine.SetSamplePeriod(37.3);
                engine.SetPitchTrack(track.data(), int32_t(track.size()), 25);
            }
            // The channels' relation as a sample's analysis finds it (two tones apart: as it reads
            // channels half a period apart that do not repeat each other).
            if (c.lag >= 0 && c.channels == 2) {
                ChannelRelation relation = MeasureChannelRelation(side.sample);
                if (c.second == 2)
                    relation = ChannelRelation{1, c.lag, 0.4f, 1.0f};
                engine.SetChannelRelation(relation);
            }
            engine.SetStartPosition(0.0);
            side.voice.playbackObject = &engine;
        }
        int32_t total = 0;
        for (int b = 0; b < 60 && sides[0].voice.releaseState != 2; ++b) {
            int32_t made[2];
            for (int e = 0; e < 2; ++e) {
                Side& side = sides[e];
                // A vibrato of about a semitone, a slow swing of the formant factor or grain size, and
                // a grain speed that moves from block to block.
                for (int32_t k = 0; k < c.block; ++k) {
                    const double t = double(total + k);
                    side.scratch.pitchBuffer[k] = float(1.0 + 0.06 * std::sin(0.002 * t));
                    side.scratch.auxBuffer1[k] = float(1.0 + 0.3 * std::sin(0.0007 * t + 1.0));
                    side.scratch.auxBuffer2[k] = float(0.2 * std::sin(0.001 * double(total)));
                }
                const auto* sources = c.format == kSampleFormatFloat ? static_cast<const void*>(side.sample.buffersFloat)
                                      : c.format == kSampleFormat16  ? static_cast<const void*>(side.sample.buffers16)
                                                                     : static_cast<const void*>(side.sample.buffers24);
                if (c.format == kSampleFormatFloat)
                    made[e] = RenderGrainPath(side.scratch, side.voice, static_cast<const SampleBufferFloat*>(sources),
                                              c.block, c.pitchModulated, c.formantModulated, c.speedModulated);
                else if (c.format == kSampleFormat16)
                    made[e] = RenderGrainPath(side.scratch, side.voice, static_cast<const SampleBuffer16*>(sources),
                                              c.block, c.pitchModulated, c.formantModulated, c.speedModulated);
                else
                    made[e] = RenderGrainPath(side.scratch, side.voice, static_cast<const SampleBuffer24*>(sources),
                                              c.block, c.pitchModulated, c.formantModulated, c.speedModulated);
            }
            ASSERT_EQ(made[0], made[1]) << "block " << b;
            ASSERT_EQ(sides[0].voice.releaseState, sides[1].voice.releaseState) << "block " << b;
            ASSERT_EQ(sides[0].voice.position, sides[1].voice.position) << "block " << b;
            ASSERT_EQ(sides[0].voice.loopCount, sides[1].voice.loopCount) << "block " << b;
            ASSERT_EQ(sides[0].voice.loopSlot, sides[1].voice.loopSlot) << "block " << b;
            ASSERT_NEAR(sides[0].voice.fraction, sides[1].voice.fraction, 1e-5f) << "block " << b;
            for (int ch = 0; ch < c.channels; ++ch)
                for (int32_t k = 0; k < made[0]; ++k)
                    ASSERT_NEAR(sides[0].scratch.audio[ch][k], sides[1].scratch.audio[ch][k], 2e-4f)
                        << "block " << b << " frame " << k << " channel " << ch;
            total += made[0];
        }
        // The source ends (or loops) within the blocks rendered.
        EXPECT_GT(total, 2000);
        for (Side& side : sides)
            side.voice.playbackObject = nullptr;
    }
}

// The stereo tone of the span tests: the left channel a tone of `period` frames, the right (second)
// 0 the tone x3 clipped at 0.9, 1 the tone negated, 2 another tone, `lag` frames late.
std::vector<std::vector<int16_t>> SpanTestTone(double period, int second, int32_t lag, int32_t frames)
{
    const auto tone = [period](int32_t i, int kind) {
        const double w = 2.0 * 3.14159265358979 * double(i) / period;
        if (kind == 2)
            return 0.2 * std::sin(w + 2.0) + 0.45 * std::sin(2.0 * w + 2.6) + 0.2 * std::sin(4.0 * w + 0.3);
        return 0.5 * std::sin(w) + 0.25 * std::sin(2.0 * w + 0.7) + 0.12 * std::sin(3.0 * w + 1.9);
    };
    std::vector<std::vector<int16_t>> values(2, std::vector<int16_t>(std::size_t(frames)));
    for (int32_t i = 0; i < frames; ++i) {
        const double left = tone(i, 0), late = tone(i - lag, second == 2 ? 2 : 0);
        const double right = second == 0 ? std::clamp(3.0 * late, -0.9, 0.9) : second == 1 ? -late : late;
        values[0][std::size_t(i)] = int16_t(std::lround(left * 32767.0));
        values[1][std::size_t(i)] = int16_t(std::lround(right * 32767.0));
    }
    return values;
}

// One voice of the span tests: the engine of side 0 renders in spans, that of side 1 frame by frame.
struct SpanSide
{
    SampleData sample;
    LoopRecord loops[kLoopTableSize];
    Voice voice;
    VoiceScratch scratch;
};

// Starts both sides on `values` in `format`, the engines held at `period` with the relation
// `relationOf` gives for the side's sample.
template <typename RelationOf>
void StartSpanSides(SpanSide (&sides)[2], PlaybackModeEngine* (&engines)[2], int32_t format,
                    const std::vector<std::vector<int16_t>>& values, double period, std::vector<float>& track,
                    RelationOf relationOf)
{
    const auto frames = int32_t(values[0].size());
    track.assign(std::size_t(frames / 25 + 1), float(period));
    for (int e = 0; e < 2; ++e) {
        SpanSide& side = sides[e];
        ASSERT_TRUE(FillTestSample(side.sample, format, values));
        StartTestVoice(side.voice, side.sample, side.loops, TestVoiceSetup{});
        ASSERT_TRUE(side.scratch.Allocate());
        PlaybackModeEngine& engine = *engines[e];
        engine.ApplySettings(1.0f, 1.0f, 3.0f, 44100.0f);
        engine.ApplyShape(0.8f, true);
        engine.Reset();
        engine.SetGrainSource(period, 1.0, double(frames));
        engine.SetPeriodFrames(period);
        engine.SetSamplePeriod(period);
        engine.SetPitchTrack(track.data(), int32_t(track.size()), 25);
        engine.SetChannelRelation(relationOf(side.sample));
        engine.SetStartPosition(0.0);
        side.voice.playbackObject = &engine;
    }
}

struct SpanDifference
{
    int32_t total = 0;     // frames rendered
    int32_t differing = 0; // samples of either channel that differ between the sides
    float worst = 0.0f;
};

// Renders both sides in blocks of `block` up to `output` frames, the pitch factor stepAt(frame, 0)
// and the formant's stepAt(frame, formantOffset) (1 without `formant`), and counts what differs.
template <typename StepAt>
SpanDifference CompareSpansWithReads(SpanSide (&sides)[2], int32_t format, int32_t block, int32_t output,
                                     bool formant, int formantOffset, StepAt stepAt)
{
    SpanDifference result;
    while (result.total < output && sides[0].voice.releaseState != 2) {
        const int32_t n = std::min(block, output - result.total);
        int32_t made[2];
        for (int e = 0; e < 2; ++e) {
            SpanSide& side = sides[e];
            for (int32_t k = 0; k < n; ++k) {
                side.scratch.pitchBuffer[k] = float(stepAt(result.total + k, 0));
                side.scratch.auxBuffer1[k] = formant ? float(stepAt(result.total + k, formantOffset)) : 1.0f;
            }
            if (format == kSampleFormatFloat)
                made[e] = RenderGrainPath(side.scratch, side.voice, side.sample.buffersFloat, n, true, formant, false);
            else if (format == kSampleFormat16)
                made[e] = RenderGrainPath(side.scratch, side.voice, side.sample.buffers16, n, true, formant, false);
            else
                made[e] = RenderGrainPath(side.scratch, side.voice, side.sample.buffers24, n, true, formant, false);
        }
        EXPECT_EQ(made[0], made[1]) << "at " << result.total;
        if (made[0] != made[1])
            break;
        for (int ch = 0; ch < 2; ++ch)
            for (int32_t k = 0; k < made[0]; ++k) {
                const float d = std::fabs(sides[0].scratch.audio[ch][k] - sides[1].scratch.audio[ch][k]);
                if (d > 2e-4f) {
                    ++result.differing;
                    result.worst = std::max(result.worst, d);
                }
            }
        if (made[0] == 0)
            break;
        result.total += made[0];
    }
    for (SpanSide& side : sides)
        side.voice.playbackObject = nullptr;
    return result;
}

// A stereo tone under every relation its channels may have (a copy, a late copy clipped louder,
// a channel the other negated, in step and late, two sources apart on either side), with the
// pitch and formant factors stepping by fifths at frames that fall inside the grains and the
// blocks: the spans make the frames the reads one by one make, in each channel. (A late channel
// once took its delay from the step a span began with, not the frame's.)
TEST(GrainDriver, SpansMakeTheFramesOfReadsOneByOneUnderEveryRelation)
{
    struct Case
    {
        const char* name;
        double period;  // the tone's, in frames
        int second;     // the right channel: 0 the tone x3 clipped at 0.9, 1 negated, 2 another tone
        int32_t lag;    // that channel late by (frames), as the relation reads it
        float likeness; // the relation's likeness
        float power;    // and its power
        int32_t format;
        int32_t block;
        int32_t every;  // the factors step every so many frames
        bool formant;   // the formant factor steps too
    };
    const Case cases[] = {
        {"late clipped copy", 1980.0, 0, 13, 0.95f, 6.0f, kSampleFormatFloat, 512, 700, true},
        {"late clipped copy, pitch alone", 1980.0, 0, 13, 0.95f, 6.0f, kSampleFormat16, 512, 700, false},
        {"clipped copy in step", 1980.0, 0, 0, 0.95f, 6.0f, kSampleFormat24, 300, 700, true},
        {"late copy, short period", 91.7, 0, 37, 0.995f, 6.0f, kSampleFormatFloat, 512, 333, true},
        {"negated", 1980.0, 1, 0, -1.0f, 1.0f, kSampleFormatFloat, 512, 700, true},
        {"negated late", 412.3, 1, 13, -1.0f, 1.0f, kSampleFormat16, 256, 500, true},
        {"two sources ahead", 1980.0, 2, -521, 0.4f, 0.5f, kSampleFormatFloat, 512, 700, true},
        {"two sources behind", 377.0, 2, 130, 0.4f, 2.0f, kSampleFormat16, 512, 250, true},
        // Steps every few frames: a grain's later channel outlives a high step's delay within a
        // span whose next steps would delay it more.
        {"late copy, steps every 7 frames", 1980.0, 0, 13, 0.995f, 1.0f, kSampleFormatFloat, 512, 7, true},
        {"late copy, steps every 3 frames", 412.3, 0, 40, 0.995f, 1.0f, kSampleFormat16, 300, 3, true},
        {"negated late, steps every 5 frames", 377.0, 1, 21, -1.0f, 1.0f, kSampleFormatFloat, 512, 5, true},
        {"two sources, steps every 11 frames", 1980.0, 2, -521, 0.4f, 0.5f, kSampleFormatFloat, 512, 11, true},
    };
    constexpr int32_t kFrames = 20000, kOutput = 16385;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateHeapScope heap;
        SpanSide sides[2];
        PlaybackModeEngine spans(PlaybackObject::kPitchGrain);
        FrameByFrameEngine frames(PlaybackObject::kPitchGrain);
        PlaybackModeEngine* engines[2] = {&spans, &frames};
        std::vector<float> track;
        // The relation as the analysis reads these channels.
        const ChannelRelation relation{1, c.lag, c.likeness, c.power};
        StartSpanSides(sides, engines, c.format, SpanTestTone(c.period, c.second, c.lag, kFrames), c.period, track,
                       [&](const SampleData&) { return relation; });
        if (::testing::Test::HasFatalFailure())
            return;
        // Fifths up and down: 0, +1, -1, +1, 0, -1, ... fifths, the formant's a third of a cycle on.
        const double fifth = std::exp2(7.0 / 12.0);
        const auto stepAt = [&c, fifth](int32_t frame, int offset) {
            static const int kSteps[] = {0, 1, -1, 1, 0, -1};
            return std::pow(fifth, double(kSteps[(frame / c.every + offset) % 6]));
        };
        const SpanDifference run = CompareSpansWithReads(sides, c.format, c.block, kOutput, c.formant, 2, stepAt);
        EXPECT_EQ(run.differing, 0) << "worst " << run.worst;
        EXPECT_GT(run.total, kOutput / 2);
    }
}

// Stereo tones drawn at random (seeded): the period, the right channel (the tone x3 clipped at
// 0.9, negated, or another tone), its lag either way, the relation the analysis reads from these
// channels (their own measure, or two sources apart), the DC filter or none, the sample format,
// the block length and how often the pitch and formant factors step (by fifths, or to a random
// factor within an octave): the spans make the frames the reads one by one make, in each channel.
// (NOTARA_GRAIN_SWEEP sets the count of inputs for a longer search.)
TEST(GrainDriver, SpansMakeTheFramesOfReadsOneByOneOverRandomRelations)
{
    int inputs = 60;
    if (const char* text = std::getenv("NOTARA_GRAIN_SWEEP"))
        inputs = std::max(1, std::atoi(text));
    constexpr int32_t kFrames = 12000, kOutput = 8192;
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    const auto next = [&seed]() {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    const auto uniform = [&next](double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) * 0x1.0p-53; };
    int differingInputs = 0;
    for (int input = 0; input < inputs; ++input) {
        const double period = std::exp(uniform(std::log(40.0), std::log(2100.0)));
        const int second = int(next() % 3);
        const int32_t lag = int32_t(std::lround(uniform(-0.6, 0.6) * std::min(period, 900.0)));
        const bool measured = (next() % 2) == 0;
        const int32_t type = (next() % 2) == 0 ? PlaybackObject::kPitchGrain : PlaybackObject::kPitchGrainDc;
        const int32_t format = (next() % 2) == 0 ? kSampleFormatFloat : kSampleFormat16;
        const int32_t block = 16 + int32_t(next() % 600);
        const int32_t every = 1 + int32_t(next() % 900);
        const bool fifths = (next() % 2) == 0, formant = (next() % 4) != 0;
        SCOPED_TRACE(::testing::Message() << "input " << input << ": period " << period << " second " << second
                                          << " lag " << lag << " measured " << measured << " type " << type
                                          << " format " << format << " block " << block << " every " << every
                                          << " fifths " << fifths << " formant " << formant);
        PrivateHeapScope heap;
        SpanSide sides[2];
        PlaybackModeEngine spans(type);
        FrameByFrameEngine frames(type);
        PlaybackModeEngine* engines[2] = {&spans, &frames};
        std::vector<float> track;
        StartSpanSides(sides, engines, format, SpanTestTone(period, second, lag, kFrames), period, track,
                       [&](const SampleData& sample) {
                           return measured ? MeasureChannelRelation(sample)
                                           : ChannelRelation{1, lag, 0.4f, second == 2 ? 0.5f : 1.0f};
                       });
        if (::testing::Test::HasFatalFailure())
            return;
        // The factors at each step: fifths up and down, or drawn within an octave either way.
        std::vector<double> steps(std::size_t(kOutput / every + 2) * 2);
        static const int kFifths[] = {0, 1, -1, 1, 0, -1};
        for (std::size_t k = 0; k < steps.size(); ++k)
            steps[k] = fifths ? std::exp2(7.0 / 12.0 * kFifths[k % 6]) : std::exp2(uniform(-1.0, 1.0));
        const auto stepAt = [&](int32_t frame, int offset) {
            return steps[std::size_t(frame / every) * 2 + std::size_t(offset)];
        };
        const SpanDifference run = CompareSpansWithReads(sides, format, block, kOutput, formant, 1, stepAt);
        EXPECT_EQ(run.differing, 0) << "worst " << run.worst;
        differingInputs += run.differing > 0 ? 1 : 0;
    }
    EXPECT_EQ(differingInputs, 0) << "of " << inputs;
}

} // namespace
} // namespace notara::test
