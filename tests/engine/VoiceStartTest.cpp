#include "engine/core/VoiceStart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/Voice.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/RoutingEntry.h"
#include "model/Zone.h"
#include "samples/SampleData.h"

namespace {

TEST(NoteRandomTest, DrawsFollowTheGeneratorAndStayInRange)
{
    NoteRandom random;
    random.Seed(1);
    // state 1 → 1 × 196314165 + 907633515 = 0x41CCE7A0: the low 23 bits 0x4CE7A0 under the
    // exponent of 2 give 2 × (1 + 0x4CE7A0 / 2^23), minus 3 (python3 struct gives 0.201637268).
    const float expected = 2.0f * (1.0f + float(0x4CE7A0) / 8388608.0f) - 3.0f;
    EXPECT_FLOAT_EQ(random.Draw(), expected);
    for (int i = 0; i < 1000; ++i) {
        const float r = random.Draw();
        EXPECT_GE(r, -1.0f);
        EXPECT_LT(r, 1.0f);
    }
}

TEST(StartRulesTest, LevelPanAndPitch)
{
    struct LevelCase { float a, v; int32_t m; float expected; };
    for (const LevelCase c : {LevelCase{0.5f, 0.0f, 0, 0.5f}, LevelCase{0.5f, 1.0f, 0, 1.0f},
                              LevelCase{-0.5f, 1.0f, 0, 0.5f}, LevelCase{-2.0f, 1.0f, 1, 0.0f},
                              LevelCase{1.0f, 0.5f, 1, 1.5f},
                              // A table-less key position runs far outside 0..1: key 0 gives -5.
                              LevelCase{0.975f, -5.0f, 0, 0.0f}, LevelCase{-0.5f, 3.0f, 0, 0.0f}})
        EXPECT_FLOAT_EQ(StartLevelFactor(c.a, c.v, c.m), c.expected) << c.a << " " << c.v << " " << c.m;

    struct PanCase { float x, a, v; int32_t m; float expected; };
    for (const PanCase c : {PanCase{0.5f, 1.0f, 0.5f, 0, 0.75f}, PanCase{0.5f, -1.0f, 0.5f, 0, 0.25f},
                            PanCase{0.8f, 2.0f, 1.0f, 1, 1.0f}, PanCase{0.5f, -4.0f, 1.0f, 1, -1.0f},
                            PanCase{0.5f, 0.5f, 1.0f, 1, 0.75f}})
        EXPECT_FLOAT_EQ(StartPanRule(c.x, c.a, c.v, c.m), c.expected) << c.x << " " << c.a;

    // The series for curve mode 0 is close to 2^(a·v) but not exact; non-zero modes are exact.
    EXPECT_FLOAT_EQ(StartPitchFactor(1.0f, 1.0f, 1), 2.0f);
    const float series = StartPitchFactor(1.0f, 1.0f, 0);
    EXPECT_NEAR(series, 2.0f, 1e-3f);
    EXPECT_NE(series, 2.0f);
    EXPECT_FLOAT_EQ(StartPitchFactor(-1.0f, 1.0f, 0), 1.0f + float(-M_LN2 + M_LN2 * M_LN2 / 2 -
                                                                    std::pow(M_LN2, 3) / 6 +
                                                                    std::pow(M_LN2, 4) / 24 -
                                                                    std::pow(M_LN2, 5) / 120 +
                                                                    std::pow(M_LN2, 6) / 720));
    EXPECT_EQ(StartPitchFactor(1e-5f, 1.0f, 0), 1.0f); // |y| < 1e-5
    EXPECT_NE(StartPitchFactor(1e-4f, 1.0f, 0), 1.0f);
}

TEST(StartRulesTest, BalanceLaw)
{
    struct Case { float p, left, right; };
    for (const Case c : {Case{0.0f, 1.0f, 0.0f}, Case{0.25f, 1.0f, 0.5f}, Case{0.5f, 1.0f, 1.0f},
                         Case{0.75f, 0.5f, 1.0f}, Case{1.0f, 0.0f, 1.0f}, Case{-1.0f, 1.0f, 0.0f},
                         Case{2.0f, 0.0f, 1.0f}}) {
        EXPECT_FLOAT_EQ(BalanceLeft(c.p), c.left) << c.p;
        EXPECT_FLOAT_EQ(BalanceRight(c.p), c.right) << c.p;
    }
}

TEST(StartRulesTest, CrossfadesAtTheZoneEdges)
{
    Zone zone;
    zone.lowKey = 60;
    zone.highKey = 80;
    zone.lowVelocity = 1;
    zone.highVelocity = 127;
    zone.fadeLowKey = 4;
    struct Case { uint8_t key, velocity; float expected; };
    for (const Case c : {Case{60, 100, 0.2f}, Case{63, 100, 0.8f}, Case{64, 100, 1.0f}})
        EXPECT_FLOAT_EQ(ZoneCrossfade(zone, c.key, c.velocity), c.expected) << int(c.key);
    zone.fadeHighVelo = 9;
    EXPECT_FLOAT_EQ(ZoneCrossfade(zone, 64, 127), 0.1f);
    EXPECT_FLOAT_EQ(ZoneCrossfade(zone, 60, 127), 0.02f);
}

TEST(StartRulesTest, NoteTimeRoutingChangesStartValues)
{
    Group group;
    group.volume = 0.8f;
    group.routingTable[0].source = RoutingSource::kVelocity;
    group.routingTable[0].destination = 1; // volume
    group.routingTable[0].intensity = 0.5f;
    group.routingTable[0].value = 0.0f;
    group.routingTable[1].source = RoutingSource::kKeyPos;
    group.routingTable[1].destination = 3; // pitch
    group.routingTable[1].intensity = 1.0f;
    group.routingTable[1].value = 1.0f;
    group.routingTable[1].curveMode = 1;
    group.routingTable[2].source = RoutingSource::kMidiCC; // not a note-time source: left alone
    group.routingTable[2].destination = 1;
    group.routingTable[2].intensity = 1.0f;
    group.routingTable[3].source = RoutingSource::kMidiCC;
    group.routingTable[3].destination = 39; // playPos takes any source
    group.routingTable[3].intensity = 1.0f;
    group.routingTable[3].value = 0.5f;
    group.routingTable[4].source = RoutingSource::kVelocity;
    group.routingTable[4].destination = 29; // reverb send
    group.routingTable[4].intensity = -1.0f;
    group.routingTable[4].value = 0.5f;
    StartValues values;
    ComputeStartValues(group, values, nullptr);
    EXPECT_FLOAT_EQ(values.volumeFactor, 0.8f * 0.125f); // L = 0.5, cubed
    EXPECT_FLOAT_EQ(values.tune, 2.0f);
    EXPECT_FLOAT_EQ(values.playPosOffset, 2.0f * (0.5f + 0.5f * 0.5f) - 1.0f);
    EXPECT_FLOAT_EQ(values.sendLevels[4], 0.125f);
    EXPECT_FLOAT_EQ(values.sendLevels[0], 1.0f);
}

TEST(StartRulesTest, InRangeLevelRoutingsGiveTheRulesFactors)
{
    // L = 1 - a(1 - v) for m = 0 and a >= 0, else max(1 + a·v, 0); the level takes L³, however
    // far above +12 dB that lies, for every source value inside its range.
    struct Case { uint8_t source; float a, v; int32_t m; float factor; };
    const Case cases[] = {
        {RoutingSource::kVelocity, 1.0f, 0.0f, 0, 0.0f},
        {RoutingSource::kVelocity, 1.0f, 0.5f, 0, 0.125f},
        {RoutingSource::kVelocity, 1.0f, 1.0f, 0, 1.0f},
        {RoutingSource::kVelocity, -0.5f, 1.0f, 0, 0.125f},
        {RoutingSource::kVelocity, 1.0f, 0.0f, 1, 1.0f},
        {RoutingSource::kVelocity, 1.0f, 0.5f, 1, 3.375f},
        {RoutingSource::kVelocity, 1.0f, 1.0f, 1, 8.0f},
        {RoutingSource::kVelocity, 2.0f, 1.0f, 1, 27.0f},
        {RoutingSource::kReleaseVelocity, 1.0f, 1.0f, 1, 8.0f},
        {RoutingSource::kKeyPos, 1.0f, 1.0f, 1, 8.0f},
        {RoutingSource::kKeyPos, 0.5f, -1.0f, 1, 0.125f},
    };
    for (const Case& c : cases) {
        for (const int32_t destination : {1, 27, 31}) { // volume, delay send, phaser send
            Group group;
            group.volume = 0.5f;
            group.sendLevels.delay = 0.5f;
            group.sendLevels.phaser = 0.5f;
            // Two records: the factors multiply.
            for (int i = 0; i < 2; ++i) {
                RoutingTable& record = group.routingTable[i];
                record.source = c.source;
                record.destination = destination;
                record.intensity = c.a;
                record.value = c.v;
                record.curveMode = c.m;
            }
            StartValues values;
            ComputeStartValues(group, values, nullptr);
            const float level = destination == 1 ? values.volumeFactor
                                : destination == 27 ? values.sendLevels[0] : values.sendLevels[3];
            EXPECT_FLOAT_EQ(level, 0.5f * c.factor * c.factor)
                << int(c.source) << " a " << c.a << " v " << c.v << " m " << c.m << " dest "
                << destination;
        }
    }
}

TEST(StartRulesTest, KeyPositionRaisesALevelByTwelveDecibelsAtMost)
{
    // What an imported "key position to volume" record makes: intensity 0.975, no key table. Two
    // such records once multiplied two negative factors into a loud one at the lowest keys.
    Group group;
    group.volume = 0.5f;
    group.sendLevels.reverb = 0.25f;
    for (int i = 0; i < 4; ++i) {
        group.routingTable[i].source = RoutingSource::kKeyPos;
        group.routingTable[i].destination = i < 2 ? 1 : 29; // volume, reverb send
        group.routingTable[i].intensity = 0.975f;
    }
    struct Case { int key; float volume, reverb; };
    for (const Case c : {Case{0, 0.0f, 0.0f}, Case{127, 2.0f, 1.0f},
                         Case{72, 0.5f, 0.25f}}) { // key 72: v = 1, level 1
        for (int i = 0; i < 4; ++i)
            group.routingTable[i].value = float(c.key - 60) / 12.0f;
        StartValues values;
        ComputeStartValues(group, values, nullptr);
        EXPECT_FLOAT_EQ(values.volumeFactor, c.volume) << c.key;
        EXPECT_FLOAT_EQ(values.sendLevels[4], c.reverb) << c.key;
    }
}

class BoundsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sample.frames = 1000;
        zone.sample = &sample;
    }
    Voice voice;
    Zone zone;
    Group group;
    SampleData sample;
};

TEST_F(BoundsTest, ForwardReverseAndOffsets)
{
    struct Case { uint8_t reverse; int32_t mode; int32_t start, end; float offset;
                  int32_t direction, position, endBound, startBound; };
    const Case cases[] = {
        {0, 0, 0, 0, 0.0f, 1, 0, 0, 0},
        {1, 0, 0, 0, 0.0f, -1, 0, 0, 0},          // reverse: frame F - 0, the last frame
        {1, 2, 0, 0, 0.0f, 1, 0, 0, 0},           // reverse only in sampler mode
        {0, 0, 100, -200, 0.0f, 1, 100, -200, 100},
        {1, 0, 100, -200, 0.0f, -1, 200, -100, 200},
        {0, 0, 100, -200, 0.5f, 1, 600, -200, 100},
        {0, 0, 100, 0, -1.0f, 1, 0, 0, 100},       // clamped to the first frame
        {0, 0, 5000, 50, 0.0f, 1, 999, 0, 1000},   // file data past the ends
    };
    for (const Case& c : cases) {
        group.reverse = c.reverse;
        group.grain.type = c.mode;
        zone.sampleStart = c.start;
        zone.sampleEnd = c.end;
        ASSERT_TRUE(SetPlayBounds(voice, zone, group, sample, c.offset));
        EXPECT_EQ(voice.direction, c.direction) << c.start << " " << c.end;
        EXPECT_EQ(voice.position, c.position) << c.start << " " << c.end << " " << c.offset;
        EXPECT_EQ(voice.endBound, c.endBound);
        EXPECT_EQ(voice.startBound, c.startBound);
    }
    sample.frames = 0; // no frames: no voice
    EXPECT_FALSE(SetPlayBounds(voice, zone, group, sample, 0.0f));
}

TEST_F(BoundsTest, LoopChoiceAndWindowStayInsideTheSample)
{
    ASSERT_TRUE(SetPlayBounds(voice, zone, group, sample, 0.0f));
    // No loop with a mode: slot 8.
    ChooseLoop(voice, zone, group, sample, 0.0f, 0.0f);
    EXPECT_EQ(voice.loopSlot, 8);

    zone.loops[1] = LoopRecord{.start = 2000, .length = 100, .mode = 3}; // starts past the end
    zone.loops[2] = LoopRecord{.start = 100, .length = 200, .count = 2, .mode = 3};
    zone.loops[2].changed = 1;
    ChooseLoop(voice, zone, group, sample, 0.0f, 0.0f);
    EXPECT_EQ(voice.loopSlot, 2);
    EXPECT_EQ(voice.loopStart, 100);
    EXPECT_EQ(voice.loopLength, 200);
    EXPECT_EQ(voice.loopCount, 2);
    EXPECT_EQ(zone.loops[2].changed, 0);

    // Offsets push the window out of the sample: it is pulled back inside, at least 4 frames
    // where the sample has them.
    struct Case { float startOffset, lengthOffset; int32_t start, length; };
    for (const Case c : {Case{-0.5f, 0.0f, 0, 200}, Case{0.0f, -0.9f, 100, 4},
                         Case{0.85f, 0.0f, 950, 50}, Case{0.9f, 0.0f, 999, 1}}) {
        ChooseLoop(voice, zone, group, sample, c.startOffset, c.lengthOffset);
        EXPECT_EQ(voice.loopStart, c.start) << c.startOffset << " " << c.lengthOffset;
        EXPECT_EQ(voice.loopLength, c.length) << c.startOffset << " " << c.lengthOffset;
    }

    // Reverse: the loop start is measured from the end. The loop past the end now lies before
    // the start (-1100): it is taken and its window pulled inside the sample.
    group.reverse = 1;
    ASSERT_TRUE(SetPlayBounds(voice, zone, group, sample, 0.0f));
    ChooseLoop(voice, zone, group, sample, 0.0f, 0.0f);
    EXPECT_EQ(voice.loopSlot, 1);
    EXPECT_EQ(voice.loopStart, 0);
    EXPECT_EQ(voice.loopLength, 100);
    zone.loops[1].mode = 0;
    ChooseLoop(voice, zone, group, sample, 0.0f, 0.0f);
    EXPECT_EQ(voice.loopStart, 1000 - (100 + 196) - 4);

    // A streamed voice starting beyond a loop's start takes the next usable slot.
    group.reverse = 0;
    sample.streamed = 1;
    zone.loops[4] = LoopRecord{.start = 700, .length = 100, .mode = 4};
    zone.sampleStart = 500;
    ASSERT_TRUE(SetPlayBounds(voice, zone, group, sample, 0.0f));
    ChooseLoop(voice, zone, group, sample, 0.0f, 0.0f);
    EXPECT_EQ(voice.loopSlot, 4);

    // Nor does it start before the frame its preload begins with, whatever moves the start.
    sample.preloadStart = 500;
    for (const float offset : {-0.25f, -1.0f, 0.0f, 0.2f}) {
        ASSERT_TRUE(SetPlayBounds(voice, zone, group, sample, offset));
        EXPECT_EQ(voice.position, offset > 0.0f ? 700 : 500) << offset;
    }
    sample.streamed = 0; // a loaded sample starts where the offset puts it
    ASSERT_TRUE(SetPlayBounds(voice, zone, group, sample, -0.25f));
    EXPECT_EQ(voice.position, 250);
}

class StartConditionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instrument = std::make_unique<Instrument>();
        for (int i = 0; i < 3; ++i)
            groups[i] = instrument->AddGroup(-1, 44100.0f, 120.0f);
        random.Seed(12345);
    }
    bool Plays(int g) { return StartCriteria::Evaluate(*groups[g]); }

    std::unique_ptr<Instrument> instrument;
    Group* groups[3] = {};
    NoteRandom random;
};

TEST_F(StartConditionTest, FirstNoteSelectsTheLowestKeySwitchAndLaterNotesKeepTheLast)
{
    const int32_t ranges[3][2] = {{26, 26}, {24, 24}, {28, 29}};
    for (int g = 0; g < 3; ++g) {
        groups[g]->startCriteria[0].mode = StartCriteria::kOnKey;
        groups[g]->startCriteria[0].key_min = ranges[g][0];
        groups[g]->startCriteria[0].key_max = ranges[g][1];
    }
    PrepareStartConditions(*instrument, 60, 0, -1, -1, random);
    EXPECT_FALSE(Plays(0));
    EXPECT_TRUE(Plays(1));
    EXPECT_FALSE(Plays(2));
    PrepareStartConditions(*instrument, 29, 0, -1, -1, random); // the switch itself
    EXPECT_TRUE(Plays(2));
    EXPECT_FALSE(Plays(1));
    PrepareStartConditions(*instrument, 61, 0, -1, -1, random);
    EXPECT_TRUE(Plays(2));
    EXPECT_FALSE(Plays(1));
}

TEST_F(StartConditionTest, RoundRobinCyclesAndReleaseTriggersDoNotAdvance)
{
    for (int g = 0; g < 3; ++g) {
        groups[g]->startCriteria[0].mode = StartCriteria::kCycleRoundRobin;
        groups[g]->startCriteria[0].cycleClass = g;
    }
    const int expected[] = {1, 2, 0, 1};
    for (int note = 0; note < 4; ++note) {
        PrepareStartConditions(*instrument, 60, 0, -1, -1, random);
        for (int g = 0; g < 3; ++g)
            EXPECT_EQ(Plays(g), g == expected[note]) << note << " " << g;
        PrepareStartConditions(*instrument, 60, 1, -1, -1, random); // release trigger
        EXPECT_EQ(instrument->roundRobinCounter, expected[note]);
    }
}

TEST_F(StartConditionTest, RandomChoiceFollowsTheSeed)
{
    for (int g = 0; g < 3; ++g)
        groups[g]->startCriteria[0].mode = StartCriteria::kCycleRandom;
    NoteRandom twin;
    twin.Seed(12345);
    for (int note = 0; note < 20; ++note) {
        PrepareStartConditions(*instrument, 60, 0, -1, -1, random);
        int chosen = int(3.0f * std::fabs(twin.Draw()));
        if (chosen > 2)
            chosen = 2;
        for (int g = 0; g < 3; ++g)
            EXPECT_EQ(Plays(g), g == chosen) << note;
    }
}

TEST_F(StartConditionTest, SliceTriggersAndSequenceSteps)
{
    groups[0]->startCriteria[0].mode = StartCriteria::kSliceTrigger;
    groups[0]->startCriteria[0].sliceZoneIdx = 4;
    groups[0]->startCriteria[0].sliceZoneSliceIdx = 2;
    groups[1]->startCriteria[0].mode = StartCriteria::kSliceTrigger;
    groups[1]->startCriteria[0].sequencerOnly = 1;
    PrepareStartConditions(*instrument, 60, 0, 4, 2, random);
    EXPECT_TRUE(Plays(0));
    EXPECT_FALSE(Plays(1));
    EXPECT_EQ(groups[2]->sliceExcluded, 1); // no slice trigger: out of sequence steps
    PrepareStartConditions(*instrument, 60, 0, -1, -1, random);
    EXPECT_TRUE(Plays(0));
    EXPECT_FALSE(Plays(1)); // sequencer only
    EXPECT_EQ(groups[2]->sliceExcluded, 0);
}

TEST(NoteRoutingTest, NoteTimeSourceValues)
{
    Group group;
    group.routingTable[0].source = RoutingSource::kKeyPos;
    group.routingTable[1].source = RoutingSource::kVelocity;
    group.routingTable[2].source = RoutingSource::kRlsTrigCounter;
    NoteRandom random;
    random.Seed(7);
    struct Case { uint8_t key, velocity; float keyPos, velocityValue; };
    for (const Case c : {Case{60, 127, 0.0f, 1.0f}, Case{72, 0, 1.0f, 0.0f}, Case{48, 64, -1.0f, 64.0f / 127.0f}}) {
        SetNoteRoutingValues(group, c.key, c.velocity, 0.0f, random);
        EXPECT_FLOAT_EQ(group.routingTable[0].value, c.keyPos);
        EXPECT_FLOAT_EQ(group.routingTable[1].value, c.velocityValue);
    }

    // The release-trigger counter: 1 at once, 0 after its span; nothing outside release groups;
    // a counter of 0 or less measures nothing (no division by zero).
    group.releaseTrigger = 1;
    struct CounterCase { int32_t counter; float timer; float expected; };
    for (const CounterCase c : {CounterCase{500, 0.0f, 1.0f}, CounterCase{500, 250.0f, 0.5f},
                                CounterCase{500, 500.0f, 0.0f}, CounterCase{500, 900.0f, 0.0f},
                                CounterCase{0, 0.0f, 0.0f}, CounterCase{-5, 0.0f, 0.0f}}) {
        group.rlsTrigCounter = c.counter;
        SetNoteRoutingValues(group, 60, 100, c.timer, random);
        EXPECT_FLOAT_EQ(group.routingTable[2].value, c.expected) << c.counter << " " << c.timer;
        EXPECT_FALSE(std::isnan(group.routingTable[2].value));
    }
    group.releaseTrigger = 0;
    group.routingTable[2].value = 0.25f;
    SetNoteRoutingValues(group, 60, 100, 0.0f, random);
    EXPECT_FLOAT_EQ(group.routingTable[2].value, 0.25f);
}

TEST(NoteRoutingTest, RandomAndConstantControllers)
{
    Group group;
    for (int i = 0; i < 3; ++i) {
        group.routings[i].source = RoutingSource::kMidiCC;
        group.routings[i].ccNumber = uint8_t(129 + i);
        group.routingTable[i].source = RoutingSource::kMidiCC;
    }
    NoteRandom random;
    random.Seed(99);
    NoteRandom twin;
    twin.Seed(99);
    SetNoteRoutingValues(group, 60, 100, 0.0f, random);
    EXPECT_FLOAT_EQ(group.routingTable[0].value, std::fabs(twin.Draw()));
    EXPECT_FLOAT_EQ(group.routingTable[1].value, twin.Draw());
    EXPECT_FLOAT_EQ(group.routingTable[2].value, 1.0f);
}

} // namespace
