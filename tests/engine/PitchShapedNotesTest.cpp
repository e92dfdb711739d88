// Notes bent by the pitch modulators through the engine, written as WAV files and measured by
// sox: a glide from the group's last key, a two-decay pitch envelope, a smoothed pitch bend, a
// step sequence and an envelope follower on the note's own pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "model/Group.h"
#include "model/Instrument.h"
#include "tests/engine/RenderedWav.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingSine{InMemorySamples::kSine, 0, 127, 1, 127, true};

// One slot of the group with one pitch target of `amount`.
ModSlot& PitchSlot(Group& group, int32_t kind, float amount)
{
    ModSlot& slot = group.modulators[0];
    slot.kind = kind;
    slot.retrigger = 1;
    slot.targetCount = 1;
    slot.targets[0].target = ModTarget::kPitch;
    slot.targets[0].intensity = amount;
    return slot;
}

// Renders one second of the sample's root key after `shape` set up the group and `afterStart`
// ran on the engine; the file's path.
std::string Render(MappedTempDir& dir, const char* name, const std::function<void(Group&)>& shape,
                   const std::function<void(EngineTestBench&)>& afterStart = nullptr)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    EXPECT_NE(instrument, nullptr);
    if (instrument == nullptr)
        return {};
    Group& group = *instrument->groups[0];
    shape(group);
    group.RouteModulation(true, true, true, true, true);
    group.BuildAllModulators();
    group.BuildAllRoutingSources();
    bench.engine->Init();
    EXPECT_GE(bench.Play(InMemorySamples::kSineRootKey), 0);
    if (afterStart)
        afterStart(bench);
    std::vector<float> out;
    RenderInto(bench, kRenderedRate / 512 + 1, out);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_TRUE(WriteRendered(dir, name, out));
    return dir.File(name);
}

double Hz(const std::string& file, double at)
{
    return SoxStat(file, at, 0.02, "Rough   frequency");
}

} // namespace

// The group's last note an octave up: a 400 ms time-mode glide starts near 880 Hz and lands on
// the sample's 440 Hz.
TEST(PitchShapedNotesTest, TimeGlideFromTheOctaveAbove)
{
    if (!HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    MappedTempDir dir;
    const std::string file = Render(dir, "glide.wav", [](Group& group) {
        ModSlot& slot = PitchSlot(group, ModKind::kGlide, 1.0f);
        slot.Glide.type = 1;
        slot.Glide.coef = 400.0f;
        group.lastKey = int16_t(InMemorySamples::kSineRootKey + 12);
    });
    ASSERT_FALSE(file.empty());
    EXPECT_NEAR(Hz(file, 0.0), 880.0 * std::pow(2.0, -0.025), 15.0);
    EXPECT_NEAR(Hz(file, 0.2), 880.0 * std::pow(2.0, -0.525), 15.0);
    EXPECT_NEAR(Hz(file, 0.5), 440.0, 6.0);
    EXPECT_NEAR(Hz(file, 0.9), 440.0, 6.0);
}

// Amount 1/3 (a = 1 octave), break 0, decay 1 of 400 ms: from 880 Hz down to 440 Hz, where
// decay 2 and the end hold it.
TEST(PitchShapedNotesTest, TwoDecayEnvelopeFallsAnOctave)
{
    if (!HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    MappedTempDir dir;
    const std::string file = Render(dir, "dbd.wav", [](Group& group) {
        ModSlot& slot = PitchSlot(group, ModKind::kEnvelope, 1.0f / 3.0f);
        slot.Envelope.type = 2;
        slot.Envelope.breakLevel = 0.0f;
        slot.Envelope.decay1 = 400.0f;
        slot.Envelope.decay2 = 100.0f;
    });
    ASSERT_FALSE(file.empty());
    EXPECT_NEAR(Hz(file, 0.0), 880.0 * std::pow(2.0, -0.025), 15.0);
    EXPECT_NEAR(Hz(file, 0.2), 880.0 * std::pow(2.0, -0.525), 15.0);
    EXPECT_NEAR(Hz(file, 0.5), 440.0, 6.0);
}

// A pitch-bend entry of amount 1 with 50 ms smoothing: a full bend 46 ms after the note-on moves
// the note up to about an octave within the smoothing time and stays there.
TEST(PitchShapedNotesTest, SmoothedPitchBendReachesTheOctave)
{
    if (!HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    MappedTempDir dir;
    const std::string file = Render(
        dir, "bend.wav",
        [](Group& group) { RouteBendToPitch(group, 0, 50.0f); },
        [](EngineTestBench& bench) {
            for (int b = 0; b < 4; ++b) // 46 ms unbent
                bench.Render();
            bench.engine->HandleMidiEvent(0xE0, 0x7F, 0x7F, 0, 1);
            bench.engine->HandleMidiEvent(0, 0, 0, 0, 1);
        });
    ASSERT_FALSE(file.empty());
    // The file starts with the bend: rising over the first 20 ms, at the octave once the
    // smoothing time has passed.
    const double rising = Hz(file, 0.0);
    EXPECT_GT(rising, 450.0);
    EXPECT_LT(rising, 840.0);
    EXPECT_NEAR(Hz(file, 0.06), 880.0, 12.0);
    EXPECT_NEAR(Hz(file, 0.2), 880.0, 10.0);
    EXPECT_NEAR(Hz(file, 0.8), 880.0, 10.0);
}

// A 4 Hz step sequence on pitch with amount 1 and steps 0 and 1: the note alternates between
// 440 and 880 Hz every 250 ms (a step lasts 2^26 / 6086 samples, a little over 250 ms).
TEST(PitchShapedNotesTest, StepSequenceChangesPitchEveryQuarterSecond)
{
    if (!HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    MappedTempDir dir;
    const std::string file = Render(dir, "steps.wav", [](Group& group) {
        ModSlot& slot = PitchSlot(group, ModKind::kArpegg, 1.0f);
        slot.Arpegg.type = 0;
        slot.Arpegg.numSteps = 2;
        slot.Arpegg.steps[0] = 0.0f;
        slot.Arpegg.steps[1] = 1.0f;
        slot.frequency = 4.0f;
    });
    ASSERT_FALSE(file.empty());
    // 150 ms windows inside each step: sox's rough estimate is coarse on short ones.
    for (double at : {0.05, 0.55})
        EXPECT_NEAR(SoxStat(file, at, 0.15, "Rough   frequency"), 440.0, 4.0) << at;
    for (double at : {0.3, 0.8})
        EXPECT_NEAR(SoxStat(file, at, 0.15, "Rough   frequency"), 880.0, 6.0) << at;
}

// A follower on pitch (amount 1, instant attack, a slow decay) hears the sample's own sine of
// amplitude 1 before the voice's volume: with gain 0.5 the held peak 0.5 bends the note up half
// an octave, with gain 1 a whole octave.
TEST(PitchShapedNotesTest, FollowerBendsTheNoteByItsOwnLevel)
{
    if (!HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    MappedTempDir dir;
    for (float gain : {0.5f, 1.0f}) {
        const std::string name = gain < 1.0f ? "half.wav" : "full.wav";
        const std::string file = Render(dir, name.c_str(), [gain](Group& group) {
            ModSlot& slot = PitchSlot(group, ModKind::kEnvFollow, 1.0f);
            slot.EnvFollow.type = 0;
            slot.EnvFollow.attack = 0.0f;
            slot.EnvFollow.decay = 2000.0f;
            slot.EnvFollow.adaptionSpeed = 0.01f;
            slot.EnvFollow.gain = gain;
        });
        ASSERT_FALSE(file.empty());
        EXPECT_NEAR(SoxStat(file, 0.3, 0.15, "Rough   frequency"), 440.0 * std::pow(2.0, double(gain)), 8.0) << gain;
    }
}

} // namespace notara::test
