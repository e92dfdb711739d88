// Notes shaped by a group's AHDSR envelope, rendered through the engine: the output written as a
// WAV file and measured by sox, the voice freed by its finished volume envelope, and one
// free-running envelope serving two voices that start at different frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "modulation/core/Modulator.h"
#include "samples/SampleData.h"
#include "tests/common/MappedTempDir.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/RenderedWav.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};
constexpr int kRate = 44100;

struct Ahdsr
{
    float attack = 20.0f;
    float hold = 50.0f;
    float decay = 100.0f;
    float sustain = 0.25f;
    float release = 100.0f;
    uint8_t retrigger = 1;
};

// Slot 0 of the instrument's only group becomes an AHDSR on volume at full amount.
void ShapeVolume(Instrument& instrument, const Ahdsr& shape)
{
    Group& group = *instrument.groups[0];
    ModSlot& slot = group.modulators[0];
    slot.kind = ModKind::kEnvelope;
    slot.retrigger = shape.retrigger;
    slot.Envelope.type = 0;
    slot.Envelope.attack = shape.attack;
    slot.Envelope.hold = shape.hold;
    slot.Envelope.decay = shape.decay;
    slot.Envelope.sustain = shape.sustain;
    slot.Envelope.release = shape.release;
    slot.Envelope.atkCurving = 0.0f;
    OnVolumeAndBuilt(group, slot);
}

TEST(ShapedNotesTest, VolumeEnvelopeShapesTheNoteAndFreesItsVoice)
{
    if (!HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    // The level of the unshaped note first: the envelope's hold stage must reproduce it.
    const float plainLevel = PlainLevel(kLoopingDc);
    ASSERT_GT(plainLevel, 0.01f);

    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    ASSERT_NE(instrument, nullptr);
    ShapeVolume(*instrument, Ahdsr{});
    const Modulator* prototype =
        static_cast<const Modulator*>(instrument->groups[0]->moduleSlots[0].GetObject());
    ASSERT_NE(prototype, nullptr);
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);

    // 0.5 s held (attack 20 ms, hold to 70 ms, decay to 170 ms), then the note-off at frame 0
    // of the next block and 0.5 s more: the release ends 100 ms later.
    std::vector<float> out;
    double noteOff = 0.0;
    const int blocksToFree = RenderHeldAndReleased(bench, (kRate / 2 + 511) / 512, out, noteOff);

    // The envelope owns the release: the voice ends when the release does, not at a fade.
    EXPECT_GE(blocksToFree, int(0.1 * kRate / 512) - 1);
    EXPECT_LE(blocksToFree, int(0.1 * kRate / 512) + 2);
    EXPECT_EQ(prototype->userCount, 0);

    MappedTempDir dir;
    ASSERT_TRUE(WriteRendered(dir, "shaped.wav", out));
    const std::string file = dir.File("shaped.wav");

    struct Segment
    {
        const char* what;
        double start, length;
        double minMax, maxMax; // bounds of the segment's maximum, relative to the plain level
        double minRms, maxRms;
    };
    const Segment segments[] = {
        {"attack rises below the peak", 0.0, 0.018, 0.8, 1.0, 0.3, 0.7},
        {"hold at the peak", 0.025, 0.040, 0.999, 1.001, 0.999, 1.001},
        {"decay falls from the peak", 0.075, 0.090, 0.25, 1.0, 0.3, 0.95},
        {"sustain at a quarter", 0.200, noteOff - 0.210, 0.2495, 0.2505, 0.2495, 0.2505},
        {"release falls from the sustain", noteOff, 0.095, 0.0, 0.2505, 0.01, 0.2},
        {"silent tail", noteOff + 0.105, 0.3, 0.0, 1e-6, 0.0, 1e-6},
    };
    for (const Segment& s : segments) {
        const double max = SoxStat(file, s.start, s.length, "Maximum amplitude") / plainLevel;
        const double rms = SoxStat(file, s.start, s.length, "RMS     amplitude") / plainLevel;
        EXPECT_GE(max, s.minMax) << s.what;
        EXPECT_LE(max, s.maxMax) << s.what;
        EXPECT_GE(rms, s.minRms) << s.what;
        EXPECT_LE(rms, s.maxRms) << s.what;
    }
}

// Two notes on one group, the second starting at frame 100 of the fourth block. With retrigger
// off the group's envelope runs once for both: the mix is twice the single note from the second
// start on. With retrigger on each voice starts its own attack.
TEST(ShapedNotesTest, FreeRunningEnvelopeServesVoicesStartedAtDifferentFrames)
{
    constexpr int kSecondBlock = 3;
    constexpr int kSecondFrame = 100;
    for (uint8_t retrigger : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(retrigger ? "retrigger" : "free-running");
        Ahdsr shape;
        shape.attack = 200.0f; // still rising when the second note starts
        shape.retrigger = retrigger;

        std::vector<float> single;
        {
            EngineTestBench bench;
            Instrument* instrument = bench.Build(0, {kLoopingDc});
            ASSERT_NE(instrument, nullptr);
            ShapeVolume(*instrument, shape);
            bench.engine->Init();
            ASSERT_GE(bench.Play(60), 0);
            RenderInto(bench, 8, single);
        }

        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {kLoopingDc});
        ASSERT_NE(instrument, nullptr);
        ShapeVolume(*instrument, shape);
        const Modulator* prototype =
            static_cast<const Modulator*>(instrument->groups[0]->moduleSlots[0].GetObject());
        ASSERT_NE(prototype, nullptr);
        bench.engine->Init();
        ASSERT_GE(bench.Play(60), 0);
        std::vector<float> mix;
        RenderInto(bench, kSecondBlock, mix);
        ASSERT_GE(bench.Play(62, 100, kSecondFrame), 0);
        EXPECT_EQ(prototype->userCount, 2);
        RenderInto(bench, 8 - kSecondBlock, mix);
        ASSERT_EQ(mix.size(), single.size());

        const size_t second = size_t(kSecondBlock) * 512 + kSecondFrame;
        for (size_t i = 0; i < mix.size(); ++i) {
            float expected = single[i];
            if (i >= second)
                expected += retrigger ? single[i - second] : single[i];
            ASSERT_NEAR(mix[i], expected, 1e-6f + 1e-5f * std::fabs(expected)) << "frame " << i;
        }
    }
}

// A release-trigger voice gets no note-off of its own: its volume envelope runs in note-off-less
// mode, through its stages and the release, and ends the looping voice by itself.
TEST(ShapedNotesTest, ReleaseTriggerEnvelopeEndsItsVoiceWithoutANoteOff)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    ASSERT_NE(instrument, nullptr);
    instrument->groups[0]->releaseTrigger = 1;
    Ahdsr shape;
    shape.attack = 1.0f;
    shape.hold = 0.0f;
    shape.decay = 30.0f;
    shape.release = 30.0f;
    ShapeVolume(*instrument, shape);
    bench.engine->Init();

    bench.Play(60); // the group answers only the release
    EXPECT_EQ(bench.Active(), 0);
    bench.Render();
    bench.engine->NoteOff(1, 60, 64, 0, -1, -1, -1);
    ASSERT_EQ(bench.Active(), 1);
    bench.Render();
    EXPECT_NE(bench.channels[0][100], 0.0f);
    int blocks = 1;
    while (bench.Active() > 0 && blocks < 200) {
        bench.Render();
        ++blocks;
    }
    // 61 ms of stages is about 5.3 blocks at 44.1 kHz; a sustain without end would hit the cap.
    EXPECT_LE(blocks, 8);
    EXPECT_GE(blocks, 5);
}

// Velocity routed to the envelope's sustain: the note-on's update reaches the voice that the same
// note-on starts, so loud and soft notes settle at different levels; the stored settings keep
// their value.
TEST(ShapedNotesTest, VelocityRoutedToSustainShapesTheNoteItStarts)
{
    auto sustainAt = [](uint8_t velocity) {
        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {kLoopingDc});
        EXPECT_NE(instrument, nullptr);
        if (instrument == nullptr)
            return -1.0f;
        Group& group = *instrument->groups[0];
        RoutingEntry& entry = group.routings[0];
        entry.active = 1;
        entry.source = RoutingSource::kVelocity;
        entry.targetCount = 1;
        entry.targets[0].target = 45; // ahdsr_sustain
        entry.targets[0].targetModIdx = 0;
        entry.targets[0].intensity = 1.0f;
        Ahdsr shape;
        shape.attack = 1.0f;
        shape.decay = 10.0f;
        ShapeVolume(*instrument, shape);
        bench.engine->Init();
        EXPECT_GE(bench.Play(60, velocity), 0);
        for (int b = 0; b < 8; ++b)
            bench.Render();
        EXPECT_FLOAT_EQ(group.modulators[0].Envelope.sustain, 0.25f);
        return bench.channels[0][511];
    };
    const float loud = sustainAt(127);
    const float soft = sustainAt(20);
    ASSERT_GT(loud, 0.0f);
    ASSERT_GT(soft, 0.0f);
    EXPECT_GT(std::fabs(loud - soft), 0.05f * loud) << "loud " << loud << " soft " << soft;
}

} // namespace
} // namespace notara::test
