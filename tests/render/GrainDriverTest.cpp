// The grain driver of the pitch_grain and tempo_grain modes against a scripted engine whose
// frames are a known function of the read position, with a schedule of refills: the frame loop
// of every flag combination, modulation aligned with the output frame across refills, restarts
// with loop counts, and the ends (a failed refill, a refill that yields nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/PlaybackModeEngine.h"
#include "engine/core/Voice.h"
#include "engine/render/GrainRender.h"
#include "engine/render/SampleRenderer.h"
#include "engine/render/VoiceScratch.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/render/RenderTestSamples.h"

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
    float ReadFrame(const SampleBufferFloat&, int32_t position) override { return Read(position, false); }
    float ReadFrame(const SampleBuffer24&, int32_t position) override { return Read(position, false); }
    float ReadFrame(const SampleBuffer16&, int32_t position) override { return Read(position, false); }
    float ReadFrameAt(const SampleBufferFloat&, double position) override { return Read(position, true); }
    float ReadFrameAt(const SampleBuffer24&, double position) override { return Read(position, true); }
    float ReadFrameAt(const SampleBuffer16&, double position) override { return Read(position, true); }
    void NextChannel() override { ++channelSwitches; }

    float Read(double position, bool fractional)
    {
        log.push_back({position, fractional, modValue, grainSpeedMod});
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

// Through the tree: a ready grain engine takes the grain path; the engines of the library are
// never ready and play as the sampler mode.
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

} // namespace
} // namespace notara::test
