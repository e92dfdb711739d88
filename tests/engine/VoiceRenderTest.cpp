// The voice's render steps: loop advance, modulation routing between modulators, the module
// chain and the per-group send feed.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/Voice.h"
#include "engine/render/VoiceScratch.h"
#include "filters/effects/Effects.h"
#include "model/Instrument.h"
#include "model/LoopRecord.h"
#include "samples/SampleData.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/engine/ModulatorDoubles.h"

namespace notara::test {
namespace {

constexpr int32_t kFrames = 1000;

// --- AdvanceLoop ---

struct LoopFixture
{
    LoopFixture()
    {
        sample.frames = kFrames;
        sample.channels = 1;
        voice.sample = &sample;
        voice.loopTable = loops;
        voice.loopSlot = 0;
        voice.keyHeld = 1;
        voice.position = 500;
        voice.preWrapPosition = 480;
        voice.inLoop = 1;
        voice.xfadeActive = 1;
    }
    SampleData sample;
    LoopRecord loops[kLoopTableSize];
    Voice voice;
};

void SetLoop(LoopRecord& loop, int8_t mode, int32_t start, int32_t length, int32_t count = 0)
{
    loop.mode = mode;
    loop.start = start;
    loop.length = length;
    loop.count = count;
}

TEST(VoiceAdvanceLoop, RemovedZoneStopsLoopingAndFadesOut)
{
    LoopFixture f;
    SetLoop(f.loops[1], 3, 100, 200);
    f.voice.zoneRemoved = 1;
    EXPECT_FALSE(f.voice.AdvanceLoop());
    EXPECT_EQ(f.voice.loopSlot, 8);
    EXPECT_EQ(f.voice.releaseState, 1);
    EXPECT_EQ(f.voice.releaseOffset[0], 0);
    EXPECT_EQ(f.voice.position, 500); // nothing else
}

struct AdvanceCase
{
    const char* name;
    int8_t mode1, mode2;
    int32_t start2, length2;
    uint8_t keyHeld;
    int32_t direction;
    int32_t endBound, startBound;
    // expected
    bool applies;
    int32_t slot, loopStart, loopLength, position;
};

TEST(VoiceAdvanceLoop, PicksTheNextUsableSlotAndPlacesThePosition)
{
    // Slot 1 holds mode1 at 100..300 (start 100, length 200), slot 2 mode2 at start2/length2.
    // The voice sits at 500 with its pre-wrap position 480.
    const AdvanceCase cases[] = {
        {"next sustaining slot, position past its end", 3, 3, 0, 0, 1, 1, 0, 0, true, 1, 100, 200, 100},
        {"off slot skipped", 0, 3, 400, 200, 1, 1, 0, 0, true, 2, 400, 200, 500},
        {"until_release skipped while held", 4, 0, 0, 0, 1, 1, 0, 0, false, 8, 0, 4, 480},
        {"until_release taken once released", 4, 0, 0, 0, 0, 1, 0, 0, true, 1, 100, 200, 100},
        {"oneshot does not apply: play on", 1, 0, 0, 0, 1, 1, 0, 0, false, 1, 100, 200, 480},
        {"no slot left", 0, 0, 0, 0, 1, 1, 0, 0, false, 8, 0, 4, 480},
        {"start past the play end skipped", 0, 3, 950, 20, 1, 1, -100, 0, false, 8, 0, 4, 480},
        {"play start after the loop: no loop", 3, 0, 0, 0, 1, 1, 0, 301, false, 1, 100, 200, 480},
        // Reverse: start = F - 100 - 200 = 700; the voice at 500 lies inside it.
        {"reverse coordinates", 3, 0, 0, 0, 1, -1, 0, 0, true, 1, 700, 200, 500},
        // File data: a start before the sample, a length of 0, a length past the end.
        {"negative start clamped", 0, 3, -50, 0, 1, 1, 0, 0, true, 2, 0, 4, 0},
        {"length beyond the end clamped", 0, 3, 998, 100, 1, 1, 0, 0, true, 2, 998, 2, 500},
    };
    for (const AdvanceCase& c : cases) {
        LoopFixture f;
        SetLoop(f.loops[0], 3, 0, 50);
        SetLoop(f.loops[1], c.mode1, 100, 200, 7);
        SetLoop(f.loops[2], c.mode2, c.start2, c.length2);
        f.voice.keyHeld = c.keyHeld;
        f.voice.direction = c.direction;
        f.voice.endBound = c.endBound;
        f.voice.startBound = c.startBound;
        EXPECT_EQ(f.voice.AdvanceLoop(), c.applies) << c.name;
        EXPECT_EQ(f.voice.loopSlot, c.slot) << c.name;
        EXPECT_EQ(f.voice.loopStart, c.loopStart) << c.name;
        EXPECT_EQ(f.voice.loopLength, c.loopLength) << c.name;
        EXPECT_EQ(f.voice.position, c.position) << c.name;
        EXPECT_EQ(f.voice.inLoop, 0) << c.name;
        EXPECT_EQ(f.voice.xfadeActive, 0) << c.name;
        if (c.slot == 1) {
            EXPECT_EQ(f.voice.loopCount, 7) << c.name;
        }
    }
}

// --- RouteModulation ---

struct RouteFixture
{
    RouteFixture() { EXPECT_TRUE(buffers.Allocate()); }

    // Adds a modulator to the voice with the given (destination, modulator index, amount) targets.
    ConstModulator& Add(float value, std::initializer_list<ModulationTarget> targets)
    {
        owned[voice.modulatorCount] = std::make_unique<ConstModulator>(value);
        ConstModulator& m = *owned[voice.modulatorCount];
        ModulationTargetList& list = voice.modulatorTargets[voice.modulatorCount];
        for (const ModulationTarget& t : targets)
            list.entries[list.count++] = t;
        voice.modulators[voice.modulatorCount++] = &m;
        return m;
    }

    PrivateHeapScope heap; // the scratch block comes from the private heap
    VoiceScratch buffers;
    Voice voice;
    std::unique_ptr<ConstModulator> owned[8];
    float scratch[512] = {};
};

TEST(VoiceRouteModulation, RendersEachSourceIntoItsAreaWithOneFirstWriterPerArea)
{
    RouteFixture f;
    ConstModulator& target = f.Add(1.0f, {{1, 0, 1.0f, 0}});
    ConstModulator& a = f.Add(0.25f, {{11, 0, 0.6f, 0}, {1, 0, 0.3f, 0}}); // two targets
    ConstModulator& b = f.Add(0.5f, {{12, 0, 0.8f, 0}});
    ConstModulator& c = f.Add(2.0f, {{13, 0, 1.0f, 0}});
    ConstModulator& d = f.Add(3.0f, {{14, 0, 1.0f, 0}});
    ConstModulator& other = f.Add(9.0f, {{11, 3, 1.0f, 0}}); // names modulator 3, not 0
    f.voice.RouteModulation(f.buffers, f.scratch, 512, 0);

    ASSERT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(a.calls[0].op, 'u');
    EXPECT_EQ(a.calls[0].control, f.scratch);
    EXPECT_EQ(a.calls[0].step, 32);
    EXPECT_TRUE(a.calls[0].first);
    EXPECT_EQ(a.calls[0].upperTarget, 0);
    ASSERT_EQ(a.intensities.size(), 1u); // several targets: the amount is sent again
    EXPECT_FLOAT_EQ(a.intensities[0], 0.6f);
    EXPECT_EQ(a.input, f.buffers.audio[0]);

    // "intensity_upper" shares the intensity area and its first-writer flag.
    ASSERT_EQ(b.calls.size(), 1u);
    EXPECT_EQ(b.calls[0].control, f.scratch);
    EXPECT_FALSE(b.calls[0].first);
    EXPECT_EQ(b.calls[0].upperTarget, 1);
    EXPECT_TRUE(b.intensities.empty());
    EXPECT_EQ(target.intensityInputMultiplies, 1);

    ASSERT_EQ(c.calls.size(), 1u);
    EXPECT_EQ(c.calls[0].op, 'a');
    EXPECT_EQ(c.calls[0].control, f.scratch + 64);
    EXPECT_TRUE(c.calls[0].first);
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.calls[0].op, 'u');
    EXPECT_EQ(d.calls[0].control, f.scratch + 128);
    EXPECT_TRUE(other.calls.empty());
    EXPECT_TRUE(target.calls.empty());

    EXPECT_EQ(target.intensityInput, f.scratch);
    EXPECT_EQ(target.rateInput, f.scratch + 64);
    EXPECT_EQ(target.pulseWidthInput, f.scratch + 128);
    // 16 control values per area: 0.25 first, then + 0.5.
    EXPECT_FLOAT_EQ(f.scratch[15], 0.75f);
    EXPECT_FLOAT_EQ(f.scratch[64 + 15], 2.0f);
    EXPECT_FLOAT_EQ(f.scratch[128 + 15], 3.0f);
}

TEST(VoiceRouteModulation, AreasOfShortSubBlocksAndUnroutedInputs)
{
    {
        RouteFixture f;
        ConstModulator& target = f.Add(1.0f, {{1, 0, 1.0f, 0}});
        f.Add(0.5f, {{13, 0, 1.0f, 0}});
        f.Add(0.5f, {{14, 0, 1.0f, 0}});
        f.voice.RouteModulation(f.buffers, f.scratch, 5, 0);
        EXPECT_EQ(target.intensityInput, nullptr);
        EXPECT_EQ(target.rateInput, f.scratch + 64);
        EXPECT_EQ(target.pulseWidthInput, f.scratch + 128);
    }
    {
        // Nothing routes: the inputs of the last block are cleared.
        RouteFixture f;
        ConstModulator& target = f.Add(1.0f, {{1, 0, 1.0f, 0}});
        float stale = 1.0f;
        target.intensityInput = target.rateInput = target.pulseWidthInput = &stale;
        target.intensityInputMultiplies = 1;
        f.voice.RouteModulation(f.buffers, f.scratch, 512, 0);
        EXPECT_EQ(target.intensityInput, nullptr);
        EXPECT_EQ(target.rateInput, nullptr);
        EXPECT_EQ(target.pulseWidthInput, nullptr);
        EXPECT_EQ(target.intensityInputMultiplies, 0);
    }
}

TEST(VoiceRouteModulation, RoutingSourcesAndUnmodulatableTargetsAreLeftAlone)
{
    for (uint8_t kind : {Modulator::kKindRoutingSource, uint8_t(0)}) {
        RouteFixture f;
        ConstModulator& target = f.Add(1.0f, {{1, 0, 1.0f, 0}});
        ConstModulator& source = f.Add(0.5f, {{11, 0, 1.0f, 0}});
        float stale = 1.0f;
        target.rateInput = &stale;
        if (kind == Modulator::kKindRoutingSource)
            target.kind = kind;
        else
            target.acceptsModulation = 0;
        f.voice.RouteModulation(f.buffers, f.scratch, 512, 0);
        EXPECT_TRUE(source.calls.empty()) << int(kind);
        EXPECT_EQ(target.rateInput, &stale) << int(kind);
    }
}

// --- FeedSends and ProcessModules ---

constexpr int kDelay = 0;
constexpr int kChorus = 1;
constexpr int kReverb = 4;

struct SendFixture
{
    explicit SendFixture(int channels)
    {
        EXPECT_TRUE(buffers.Allocate());
        sample.channels = channels;
        sample.frames = kFrames;
        voice.sample = &sample;
        voice.instrument = &instrument;
        for (int i = 0; i < 512; ++i) {
            buffers.audio[0][i] = 1.0f + float(i);
            buffers.audio[1][i] = -1.0f - float(i);
        }
    }

    SendEffect& AddSend(int send, int16_t mode, float level, std::size_t floats = 512)
    {
        EXPECT_EQ(instrument.sendSlots[send].block.Create<ReverbEffect>(), 0);
        SendEffect& p = *instrument.sendSlots[send].Get<SendEffect>();
        for (int side = 0; side < 2; ++side) {
            EXPECT_EQ(p.sendBuffers[side].Alloc(floats * sizeof(float), true), 0);
            p.sendData[side] = static_cast<float*>(p.sendBuffers[side].GetData());
            for (std::size_t i = 0; i < floats; ++i)
                p.sendData[side][i] = 10.0f;
        }
        instrument.sendSlots[send].Publish();
        instrument.sendMode[send] = mode;
        voice.sendLevels[send] = level;
        return p;
    }

    PrivateHeapScope heap;
    VoiceScratch buffers;
    SampleData sample;
    Instrument instrument;
    Voice voice;
};

TEST(VoiceFeedSends, MonoVoiceAddsBufferZeroIntoPerGroupSendsOnly)
{
    SendFixture f(1);
    SendEffect& chorus = f.AddSend(kChorus, 2, 0.5f);
    SendEffect& delay = f.AddSend(kDelay, 1, 0.5f); // common level: not fed by voices
    f.voice.FeedSends(f.buffers, 100, 64);
    EXPECT_FLOAT_EQ(chorus.sendData[0][99], 10.0f);
    EXPECT_FLOAT_EQ(chorus.sendData[0][100], 10.0f + 0.5f * 1.0f);
    EXPECT_FLOAT_EQ(chorus.sendData[0][163], 10.0f + 0.5f * 64.0f);
    EXPECT_FLOAT_EQ(chorus.sendData[0][164], 10.0f);
    EXPECT_FLOAT_EQ(chorus.sendData[1][100], 10.0f); // one channel, not copied
    EXPECT_FLOAT_EQ(delay.sendData[0][100], 10.0f);

    // A copied mono voice feeds both sides.
    f.voice.monoCopied = 1;
    f.voice.FeedSends(f.buffers, 0, 1);
    EXPECT_FLOAT_EQ(chorus.sendData[1][0], 10.0f + 0.5f * -1.0f);
}

TEST(VoiceFeedSends, SendLevelModulationAppliesPerSendAndLeavesTheAudioAsGiven)
{
    SendFixture f(2);
    SendEffect& chorus = f.AddSend(kChorus, 2, 1.0f);
    SendEffect& reverb = f.AddSend(kReverb, 2, 1.0f);
    ModulationTargetList& targets = f.voice.modulatorTargets[0];
    targets.entries[0] = {28, 0, 1.0f, 0}; // "sendLevelChorus"
    targets.count = 1;
    ConstModulator half(0.5f);
    f.voice.modulators[0] = &half;
    f.voice.modulatorCount = 1;

    f.voice.FeedSends(f.buffers, 0, 32);
    EXPECT_EQ(half.amplitudeCalls, 2); // one stereo pass
    EXPECT_FLOAT_EQ(chorus.sendData[0][3], 10.0f + 0.5f * 4.0f);
    EXPECT_FLOAT_EQ(chorus.sendData[1][3], 10.0f + 0.5f * -4.0f);
    // The reverb, after the chorus, gets the unmodulated audio back.
    EXPECT_FLOAT_EQ(reverb.sendData[0][3], 10.0f + 4.0f);
    EXPECT_FLOAT_EQ(reverb.sendData[1][3], 10.0f - 4.0f);
    EXPECT_FLOAT_EQ(f.buffers.audio[0][3], 4.0f);
    EXPECT_FLOAT_EQ(f.buffers.audio[1][3], -4.0f);
}

TEST(VoiceFeedSends, SendBuffersTooShortForTheChunkAreSkipped)
{
    SendFixture f(2);
    SendEffect& chorus = f.AddSend(kChorus, 2, 1.0f, 64);
    f.voice.FeedSends(f.buffers, 40, 32); // would end at 72
    EXPECT_FLOAT_EQ(chorus.sendData[0][63], 10.0f);
    f.voice.FeedSends(f.buffers, 32, 32);
    EXPECT_FLOAT_EQ(chorus.sendData[0][63], 10.0f + 32.0f);
}

TEST(VoiceProcessModules, WithoutModuleCopiesTheBuffersPass)
{
    SendFixture f(2);
    f.voice.ProcessModules(f.buffers, 512);
    EXPECT_FLOAT_EQ(f.buffers.audio[0][511], 512.0f);
    EXPECT_FLOAT_EQ(f.buffers.audio[1][511], -512.0f);
}

} // namespace
} // namespace notara::test
