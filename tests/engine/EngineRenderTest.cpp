#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <new>

#include <gtest/gtest.h>

#include "engine/core/BusPeakRing.h"
#include "engine/core/SamplerEngine.h"
#include "filters/EffectProcessor.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "modulation/core/Modulator.h"
#include "settings/Preferences.h"
#include "tests/common/AllocationAudit.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};

float Peak(const std::vector<float>& channel, int32_t frames)
{
    float peak = 0.0f;
    for (int32_t i = 0; i < frames; ++i)
        peak = std::max(peak, std::fabs(channel[i]));
    return peak;
}

TEST(EngineRender, BusMeterTakesThePeakAndTheClipOfEveryFrame)
{
    // Each block's peak of |x| (a value that is not a number never becomes the peak) and whether
    // any frame lies above full scale, whatever the frame's place and the block's length.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { std::vector<float> block; float peak; bool clip; };
    const Case cases[] = {
        {{}, 0.0f, false},
        {{-0.25f}, 0.25f, false},
        {{0.1f, -0.9f, 0.3f, 0.2f, 0.5f}, 0.9f, false},
        {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, -1.5f}, 1.5f, true},   // in the vector part
        {{0.1f, 0.2f, 0.3f, 0.4f, 1.0f, 0.6f, 0.7f, 0.8f, -1.25f}, 1.25f, true}, // in the tail
        {{nan, 0.5f, -nan, 0.75f, 0.1f}, 0.75f, false},
        {{1.0f, -1.0f, 1.0f, 1.0f}, 1.0f, false},
    };
    for (const Case& c : cases) {
        BusPeakRing ring;
        ring.Clear();
        ring.MeterBlock(c.block.data(), int32_t(c.block.size()), true);
        EXPECT_EQ(ring.PeakBack(1), c.peak) << c.block.size();
        EXPECT_EQ(ring.clipCounter.load(), c.clip ? 1 : 0) << c.block.size();
    }
}

TEST(EngineRender, NothingIsWrittenBeforeInit)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    EXPECT_EQ(bench.Play(60), -1);
    for (auto& channel : bench.channels)
        std::fill(channel.begin(), channel.end(), 3.0f);
    bench.Render(512, true, true);
    EXPECT_EQ(bench.channels[0][0], 3.0f);
    EXPECT_EQ(bench.channels[1][511], 3.0f);
}

TEST(EngineRender, DcVoiceReachesItsPairAtItsGains)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    const Voice& voice = bench.ActiveVoice(0);
    const float left = 0.5f * voice.gainLeft * voice.blockGain[0];
    const float right = 0.5f * voice.gainRight * voice.blockGain[1];
    ASSERT_GT(left, 0.0f);
    bench.Render();
    for (int i : {0, 100, 511}) {
        EXPECT_TRUE(NearLevel(bench.channels[0][i], left)) << i;
        EXPECT_TRUE(NearLevel(bench.channels[1][i], right)) << i;
    }
    for (int c = 2; c < EngineTestBench::kChannels; ++c)
        EXPECT_EQ(Peak(bench.channels[c], 512), 0.0f) << c;
}

// Two instruments on the same pair: the first (slot order) overwrites what the host left, the
// second adds; channels nobody writes keep what the host wrote.
TEST(EngineRender, FirstWriterReplacesLaterWritersAdd)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.Build(1, {kLoopingDc});
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    const float one = 0.5f * bench.ActiveVoice(0).gainLeft;
    ASSERT_EQ(bench.Active(), 2);
    for (auto& channel : bench.channels)
        std::fill(channel.begin(), channel.end(), 7.0f);
    bench.Render(512, true, true);
    EXPECT_TRUE(NearLevel(bench.channels[0][10], 2.0f * one));
    EXPECT_EQ(bench.channels[2][10], 7.0f);
    // Without replace every writer adds.
    for (auto& channel : bench.channels)
        std::fill(channel.begin(), channel.end(), 1.0f);
    bench.Render(512, false, true);
    EXPECT_TRUE(NearLevel(bench.channels[0][10], 1.0f + 2.0f * one));
}

struct OutputCase
{
    int8_t code;
    int32_t stereo;
    int32_t mono;
    int32_t left;  // channel the left bus reaches
    int32_t right; // -1: none
};

// The output code against the layout in use; codes the layout lacks fall back to channels 0/1.
TEST(EngineRender, OutputCodeSelectsChannels)
{
    const OutputCase cases[] = {
        {0, 8, 0, 0, 1},   {3, 8, 0, 6, 7},    {5, 2, 0, 0, 1},  {64, 2, 1, 4, -1},
        {65, 2, 1, 0, 1},  {64, 7, 2, 14, -1}, {-2, 8, 0, 0, 1},
    };
    for (const OutputCase& c : cases) {
        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {kLoopingDc});
        ASSERT_NE(instrument, nullptr);
        instrument->output = c.code;
        bench.engine->Init();
        numOutStereo = c.stereo;
        numOutMono = c.mono;
        ASSERT_GE(bench.Play(60), 0);
        bench.Render();
        const int32_t count = 2 * c.stereo + c.mono;
        for (int32_t ch = 0; ch < EngineTestBench::kChannels; ++ch) {
            const bool written = ch == c.left || ch == c.right;
            EXPECT_EQ(Peak(bench.channels[ch], 512) > 0.0f, written && ch < count)
                << "code " << int(c.code) << " channel " << ch;
        }
    }
}

// More than 32 channels: the replace mask covers them all, so the first writer of channel 40
// overwrites what the host left there instead of adding to it.
TEST(EngineRender, ReplaceMaskCoversChannelsAbove31)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    instrument->output = 20;
    bench.engine->Init();
    numOutStereo = 24;
    std::vector<float> wide[48];
    float* outputs[48];
    for (int c = 0; c < 48; ++c) {
        wide[c].assign(512, 9.0f);
        outputs[c] = wide[c].data();
    }
    ASSERT_GE(bench.Play(60), 0);
    const float left = 0.5f * bench.ActiveVoice(0).gainLeft;
    bench.engine->Render(outputs, nullptr, 512, true);
    EXPECT_TRUE(NearLevel(wide[40][0], left));
    EXPECT_EQ(wide[0][0], 9.0f);
}

// A direct-output voice keeps the channels of its start; when the device shrinks they name
// channels the host no longer passes, which receive nothing (ASan guards the array).
TEST(EngineRender, DirectVoiceChannelsBeyondTheLayoutAreSkipped)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    instrument->output = -1;
    instrument->groups[0]->output = 3;
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    ASSERT_EQ(bench.ActiveVoice(0).directOutput, 1);
    bench.Render();
    EXPECT_GT(Peak(bench.channels[6], 512), 0.0f);
    EXPECT_GT(Peak(bench.channels[7], 512), 0.0f);

    numOutStereo = 2;
    std::vector<float> narrow[4];
    float* outputs[4];
    for (int c = 0; c < 4; ++c) {
        narrow[c].assign(512, 0.0f);
        outputs[c] = narrow[c].data();
    }
    bench.engine->Render(outputs, nullptr, 512, true);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Peak(narrow[c], 512), 0.0f) << c;
    EXPECT_EQ(bench.Active(), 1);
}

// On a mono output only the left counter rises, yet the voices render into both buses: the
// right bus is cleared with the left one and stays at one block's worth.
TEST(EngineRender, MonoOutputKeepsTheRightBusBounded)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    instrument->output = 64;
    bench.engine->Init();
    numOutStereo = 2;
    numOutMono = 1;
    ASSERT_GE(bench.Play(60), 0);
    const float level = 0.5f * bench.ActiveVoice(0).gainLeft;
    for (int block = 0; block < 200; ++block)
        bench.Render();
    const float* right = bench.engine->busBuffers[1];
    float peak = 0.0f;
    for (int i = 0; i < 512; ++i)
        peak = std::max(peak, std::fabs(right[i]));
    EXPECT_LE(peak, 2.0f * level);
    EXPECT_TRUE(NearLevel(bench.channels[4][0], level));
}

TEST(EngineRender, ZeroFramesAgeVoicesAndAdvanceMeters)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    bench.Render(512);
    const int32_t age = bench.ActiveVoice(0).age;
    const uint32_t position = bench.engine->levelMeters[0].writePosition.load();
    const uint32_t frames = bench.engine->frameCounter;
    bench.engine->levelMeters[5].clipCounter.store(3);
    for (auto& channel : bench.channels)
        std::fill(channel.begin(), channel.end(), 0.25f);
    bench.Render(0, true, true);
    EXPECT_EQ(bench.ActiveVoice(0).age, age + 1);
    EXPECT_EQ(bench.engine->levelMeters[0].writePosition.load(), position + 1);
    EXPECT_EQ(bench.engine->levelMeters[5].clipCounter.load(), 4);
    EXPECT_EQ(bench.engine->frameCounter, frames);
    EXPECT_EQ(bench.channels[0][0], 0.25f);
}

// A host block of 1000 frames is two chunks; the second is a new length and clears the buses of
// every occupied slot over its 488 frames.
TEST(EngineRender, ChunkLengthChangeClearsOccupiedBuses)
{
    EngineTestBench bench;
    bench.Build(2, {kLoopingDc});
    bench.engine->Init();
    bench.Render(512);
    float* left = bench.engine->busBuffers[4];
    std::fill(left, left + 512, 5.0f);
    bench.engine->voicePool.busUseCounts[4] = 0; // idle: only the length change clears it
    bench.engine->voicePool.busUseCounts[5] = 0;
    bench.Render(488);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(left[487], 0.0f);
    EXPECT_EQ(left[488], 5.0f);
    EXPECT_EQ(bench.engine->lastBlockFrames.load(), 488);
}

// A finished voice is freed at the end of its block; its buses stay live for one more block
// (tail) and then go idle, since no insert keeps them.
TEST(EngineRender, FinishedVoiceIsFreedAndItsBusesTailOff)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    bench.Render();
    EXPECT_EQ(bench.engine->voicePool.busUseCounts[0], 2);
    bench.ActiveVoice(0).releaseState = 2;
    bench.Render();
    EXPECT_EQ(bench.Active(), 0);
    EXPECT_EQ(bench.engine->voicePool.busUseCounts[0], 1);
    bench.Render();
    EXPECT_EQ(bench.engine->voicePool.busUseCounts[0], 0);
}

// An instrument under edit whose buses no voice writes keeps its tail counter: the GUI may be
// rebuilding what the tail test and the insert chain read.
TEST(EngineRender, BusyInstrumentKeepsItsTailUntouched)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    bench.engine->Init();
    instrument->busy.store(1);
    bench.Render();
    bench.Render();
    EXPECT_EQ(bench.engine->voicePool.busUseCounts[0], 1);
    instrument->busy.store(0);
    bench.Render();
    EXPECT_EQ(bench.engine->voicePool.busUseCounts[0], 0);
}

// Host load 150 against the threshold 100: the smoothed load passes it after 11 chunks, one
// voice is shed, the average restarts at 135 and the next chunk sheds the next one.
TEST(EngineRender, ThrottleShedsOneVoicePerChunkOnceTheAverageIsAbove)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.engine->Init();
    bench.engine->multi.GetInstrument(0)->voiceGroups[0].maxNumVoices = 64;
    for (uint8_t key = 40; key < 52; ++key)
        ASSERT_GE(bench.Play(key), 0);
    ASSERT_EQ(bench.Active(), 12);
    auto released = [&] {
        int n = 12 - bench.Active();
        for (int32_t i = 0; i < bench.Active(); ++i)
            n += bench.ActiveVoice(i).releaseState != 0 ? 1 : 0;
        return n;
    };
    bench.host.cpuLoad = 150;
    for (int chunk = 1; chunk <= 10; ++chunk)
        bench.Render();
    EXPECT_EQ(released(), 0);
    bench.Render();
    EXPECT_EQ(released(), 1);
    EXPECT_NEAR(bench.engine->cpuLoad, 135.0f, 1e-3f);
    bench.Render();
    EXPECT_EQ(released(), 2);
}

// A load that stays at the threshold sheds nothing: the average must pass it.
TEST(EngineRender, ThrottleKeepsVoicesAtTheThreshold)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc});
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    bench.host.cpuLoad = 100;
    for (int chunk = 0; chunk < 100; ++chunk)
        bench.Render();
    EXPECT_EQ(bench.ActiveVoice(0).releaseState, 0);
}

// Meters: the hold look-back reads a block already written even in the first blocks; a clip is
// reported once and counted up to 32; pairs outside 0..31 answer zeros.
TEST(EngineRender, BusPeakHoldsAndReportsClipsOnce)
{
    EngineTestBench bench;
    bench.Build(2, {kLoopingDc});
    bench.engine->Init();
    float peaks[2] = {-1.0f, -1.0f};
    uint8_t clips[2] = {9, 9};
    EXPECT_EQ(bench.engine->GetBusPeak(2, peaks, clips), 0);
    EXPECT_EQ(peaks[0], 0.0f);
    EXPECT_EQ(clips[0], 0);

    ASSERT_GE(bench.Play(60), 0);
    bench.Render();
    const float level = 0.5f * bench.ActiveVoice(0).gainLeft;
    bench.engine->GetBusPeak(2, peaks, clips);
    EXPECT_TRUE(NearLevel(peaks[0], level));
    EXPECT_EQ(clips[0], 0);

    bench.engine->busBuffers[4][0] = 1.5f; // as a voice pass would leave it
    bench.engine->levelMeters[4].MeterBlock(bench.engine->busBuffers[4], 512, true);
    EXPECT_EQ(bench.engine->levelMeters[4].clipCounter.load(), 1);
    for (int block = 0; block < 40; ++block)
        bench.Render();
    EXPECT_EQ(bench.engine->levelMeters[4].clipCounter.load(), 32);
    bench.engine->GetBusPeak(2, peaks, clips);
    EXPECT_EQ(clips[0], 1);
    bench.engine->GetBusPeak(2, peaks, clips);
    EXPECT_EQ(clips[0], 0);

    for (int32_t n : {-1, 32, 1000}) {
        peaks[0] = peaks[1] = -1.0f;
        clips[0] = clips[1] = 9;
        EXPECT_EQ(bench.engine->GetBusPeak(n, peaks, clips), 0);
        EXPECT_EQ(peaks[0], 0.0f);
        EXPECT_EQ(peaks[1], 0.0f);
        EXPECT_EQ(clips[0], 0);
        EXPECT_EQ(clips[1], 0);
    }
}

TEST(EngineRender, RenderAllocatesNothing)
{
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc, {InMemorySamples::kSine, 0, 127, 1, 127, true}});
    bench.engine->Init();
    bench.engine->multi.GetInstrument(0)->voiceGroups[0].maxNumVoices = 64;
    for (uint8_t key = 50; key < 60; ++key)
        bench.Play(key);
    bench.engine->RequestSlotFastRelease(3);
    bench.engine->UpdateVoiceLevels(0, -1, -1);
    bench.Render();
    std::int64_t count = 0;
    {
        AllocationAuditScope audit;
        for (int block = 0; block < 20; ++block)
            bench.engine->Render(bench.outputs, nullptr, block % 2 ? 512 : 100, true);
        bench.engine->ThrottleCpu();
        count = audit.Stop();
    }
    EXPECT_EQ(count, 0);
}

// A direct voice on channels 2/3 (output code -1, its group on pair 1) and an instrument on pair 1:
// the direct voice counts as the first writer, so the bus output adds to it.
TEST(EngineRender, DirectVoiceAndBusOutputShareAPair)
{
    EngineTestBench bench;
    Instrument* direct = bench.Build(0, {kLoopingDc});
    direct->output = -1;
    direct->groups[0]->output = 1;
    Instrument* bused = bench.Build(1, {kLoopingDc});
    bused->output = 1;
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    ASSERT_EQ(bench.Active(), 2);
    float sum = 0.0f;
    for (int32_t i = 0; i < 2; ++i)
        sum += 0.5f * bench.ActiveVoice(i).gainLeft;
    bench.Render();
    EXPECT_TRUE(NearLevel(bench.channels[2][0], sum));
    EXPECT_EQ(Peak(bench.channels[0], 512), 0.0f);
    // The direct slot's voice never raised its buses: after their tail they went idle.
    EXPECT_EQ(bench.engine->voicePool.busUseCounts[0], 0);
}

// An envelope whose end the test decides.
class EndingEnvelope : public Modulator
{
public:
    EndingEnvelope() { kind = kKindEnvelope; factoryType = 501; }
    EndingEnvelope(const EndingEnvelope&) = default;
    void SetIntensity(float, bool) override {}
    void Trigger() override {}
    void Release(uint32_t) override {}
    void SetControlStep(int) override {}
    bool IsFinished() const override { return finished; }
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    void CopyStateFrom(const Modulator&) override {}
    void ModulateMono(float*, int) override {}
    void ModulateStereo(StereoBuffers*, int) override {}
    void CombineUnipolar(float*, int, int, bool) override {}
    void AddToControl(float*, int, int, bool) override {}
    void MultiplyControl(float*, int, bool) override {}
    float CurrentValue() const override { return 1.0f; }
    Modulator* CloneInto(void* place) const override { return new (place) EndingEnvelope(*this); }
    bool finished = false;
};

// Only a finished envelope that drives the volume ends a voice.
TEST(EngineRender, FinishedVolumeEnvelopeEndsTheVoice)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    Group* group = instrument->groups[0];
    const int16_t destinations[2] = {3, 1}; // pitch, then volume
    for (int slot = 0; slot < 2; ++slot) {
        ASSERT_EQ(group->moduleSlots[slot].block.Create<EndingEnvelope>(), 0);
        group->modulators[slot].targetCount = 1;
        group->modulators[slot].targets[0].target = destinations[slot];
    }
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    Voice& voice = bench.ActiveVoice(0);
    ASSERT_EQ(voice.modulatorCount, 2);
    auto envelopeFor = [&](int16_t destination) {
        for (int k = 0; k < voice.modulatorCount; ++k) {
            if (voice.modulatorTargets[k].entries[0].destination == destination)
                return static_cast<EndingEnvelope*>(voice.modulators[k]);
        }
        return static_cast<EndingEnvelope*>(nullptr);
    };
    ASSERT_NE(envelopeFor(3), nullptr);
    ASSERT_NE(envelopeFor(1), nullptr);
    envelopeFor(3)->finished = true;
    bench.Render();
    EXPECT_EQ(bench.Active(), 1);
    envelopeFor(1)->finished = true;
    bench.Render();
    EXPECT_EQ(bench.Active(), 0);
}

// A send effect that adds its input, scaled by the input gain and return level, to its outputs.
class PassSend : public SendEffect
{
public:
    void Process() override
    {
        ++calls;
        for (int32_t i = 0; i < frameCount; ++i) {
            output[0][i] += left[i] * inputGain * returnLevel;
            output[1][i] += right[i] * inputGain * returnLevel;
        }
    }
    void Reset() override {}
    int calls = 0;
};

struct SendCase
{
    int16_t muteMode;
    uint8_t busy;
    int8_t output;
    bool runs;
};

// Send mode 1 feeds the slot's buses at the common level into the instrument's channels; a
// muted, busy or per-group-output instrument runs no send effect.
TEST(EngineRender, SendEffectsOfPlayingSlotsAddToTheirChannels)
{
    const SendCase cases[] = {{0, 0, 0, true}, {1, 0, 0, false}, {4, 0, 0, false},
                              {2, 0, 0, true}, {0, 1, 0, false}, {0, 0, -1, false}};
    for (const SendCase& c : cases) {
        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {kLoopingDc});
        constexpr int kChorus = 1;
        ASSERT_EQ(instrument->sendSlots[kChorus].block.Create<PassSend>(), 0);
        instrument->sendSlots[kChorus].Publish();
        auto* send = instrument->sendSlots[kChorus].Get<PassSend>();
        send->SetEnabled(true);
        send->returnLevel = 1.0f;
        instrument->chorus.present = 1;
        instrument->sendMode[kChorus] = 1;
        instrument->commonSendLevel[kChorus] = 0.5f;
        instrument->output = c.output;
        bench.engine->Init();
        ASSERT_GE(bench.Play(60), 0);
        const float dry = 0.5f * bench.ActiveVoice(0).gainLeft;
        // Muted or locked after the note started: its voice still sounds through the buses.
        instrument->muteMode = c.muteMode;
        instrument->busy.store(c.busy);
        bench.Render();
        EXPECT_EQ(send->calls, c.runs ? 1 : 0) << "mute " << c.muteMode << " busy " << int(c.busy);
        EXPECT_TRUE(NearLevel(bench.channels[0][5], c.runs ? 1.5f * dry : dry))
            << "mute " << c.muteMode << " busy " << int(c.busy);
    }
}

} // namespace
} // namespace notara::test
