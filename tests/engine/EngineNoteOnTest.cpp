#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/PlaybackObject.h"
#include "engine/core/SamplerEngine.h"
#include "engine/core/SliceCursor.h"
#include "engine/core/TSliceTable.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "modulation/core/Modulator.h"
#include "samples/SampleData.h"
#include "tests/common/AllocationAudit.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/engine/EngineTestBench.h"

namespace {

using notara::test::EngineTestBench;
using notara::test::InMemorySamples;
using notara::test::NearLevel;
using notara::test::ZoneSpec;

class EngineNoteOnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bench.engine->Init();
        bench.engine->noteRandom.Seed(42);
    }

    // Another group of the instrument with one DC zone over the keys.
    Group* AddGroupWithZone(Instrument* instrument, uint8_t lowKey = 0, uint8_t highKey = 127)
    {
        Group* group = instrument->AddGroup(-1, 44100.0f, 120.0f);
        Zone* zone = instrument->AddZone(instrument->groupCount - 1);
        zone->sample = bench.engine->voicePool.Acquire(InMemorySamples::Location(InMemorySamples::kDc),
                                                       true, 0, 0, nullptr, true);
        zone->lowKey = lowKey;
        zone->highKey = highKey;
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->rootKey = 60;
        zone->playable = 1;
        return group;
    }

    int32_t Note(uint8_t channel, uint8_t key, uint8_t velocity = 100, uint8_t trigger = 0)
    {
        return bench.engine->NoteOn(channel, key, velocity, 0, trigger, -1, -1);
    }

    notara::test::PrivateHeapScope heap; // module objects of the groups live on it
    EngineTestBench bench;
};

TEST_F(EngineNoteOnTest, ChannelVelocityAndTransposedKeyGates)
{
    Instrument* instrument = bench.Build(0, {ZoneSpec{.lowKey = 0, .highKey = 127}});
    ASSERT_NE(instrument, nullptr);
    struct Case { int8_t instrumentChannel; int8_t groupChannel; int8_t transpose; uint8_t lowVelocity;
                  uint8_t channel; uint8_t key; uint8_t velocity; bool plays; };
    const Case cases[] = {
        {0, 0, 0, 0, 5, 60, 100, true},      // any channel
        {3, 0, 0, 0, 3, 60, 100, true},
        {3, 0, 0, 0, 4, 60, 100, false},
        {-1, 0, 0, 0, 7, 60, 100, true},     // each group's own channel: 0 is any
        {-1, 2, 0, 0, 2, 60, 100, true},
        {-1, 2, 0, 0, 3, 60, 100, false},
        {0, 0, 0, 50, 1, 60, 49, false},     // instrument velocity range
        {0, 0, -12, 0, 1, 5, 100, false},    // 5 - 12 wraps to 249: above every zone
        {0, 0, 12, 0, 1, 120, 100, false},   // 132
        {0, 0, 12, 0, 1, 115, 100, true},    // 127
    };
    for (const Case& c : cases) {
        instrument->midiChannel = c.instrumentChannel;
        instrument->groups[0]->midiChannel = c.groupChannel;
        instrument->transpose = c.transpose;
        instrument->lowVelocity = c.lowVelocity;
        instrument->highKey = 255; // the instrument range passes; the zone's decides
        const int32_t result = Note(c.channel, c.key, c.velocity);
        EXPECT_EQ(result >= 0, c.plays) << int(c.instrumentChannel) << " " << int(c.groupChannel)
                                        << " ch " << int(c.channel) << " key " << int(c.key);
        if (result >= 0) {
            EXPECT_EQ(bench.ActiveVoice(result).key, uint8_t(c.key + c.transpose));
            bench.engine->voicePool.FreeVoice(uint16_t(result));
        }
    }
}

TEST_F(EngineNoteOnTest, RoundRobinAcrossGroupsAndReleaseTriggersDoNotAdvanceIt)
{
    Instrument* instrument = bench.Build(0, {ZoneSpec{}});
    AddGroupWithZone(instrument);
    AddGroupWithZone(instrument);
    for (int g = 0; g < 3; ++g) {
        instrument->groups[g]->startCriteria[0].mode = StartCriteria::kCycleRoundRobin;
        instrument->groups[g]->startCriteria[0].cycleClass = g;
    }
    instrument->voiceGroups[0].maxNumVoices = 64;
    std::vector<int> groups;
    for (int i = 0; i < 4; ++i) {
        const int32_t n = Note(1, 60);
        ASSERT_GE(n, 0);
        groups.push_back(bench.ActiveVoice(n).groupIndex.load());
        Note(1, 60, 100, 1); // a release trigger: no release group, no voice, no advance
    }
    EXPECT_EQ(groups, std::vector<int>({1, 2, 0, 1}));
}

TEST_F(EngineNoteOnTest, MonophonicReleaseTriggerEndsTheReleaseVoicesOfTheKey)
{
    Instrument* instrument = bench.Build(0, {ZoneSpec{}});
    Group* release = AddGroupWithZone(instrument);
    release->releaseTrigger = 1;
    release->releaseTriggerNoteMonophonic = 1;
    instrument->voiceGroups[0].maxNumVoices = 64;
    const int32_t first = Note(1, 60, 100, 1);
    ASSERT_GE(first, 0);
    EXPECT_EQ(bench.ActiveVoice(first).groupIndex.load(), 1);
    // A new note on key 60 fades it in 10 ms, though it starts no voice of the release group.
    ASSERT_GE(Note(1, 60), 0);
    EXPECT_EQ(bench.ActiveVoice(first).releaseState, 1);
    EXPECT_FLOAT_EQ(bench.ActiveVoice(first).releaseFadeMs, 10.0f);
    // Another key leaves release voices alone.
    const int32_t second = Note(1, 62, 100, 1);
    Note(1, 64);
    EXPECT_EQ(bench.ActiveVoice(second).releaseState, 0);
}

TEST_F(EngineNoteOnTest, CrossfadesAndPanSetTheGains)
{
    Instrument* instrument = bench.Build(0, {ZoneSpec{.lowKey = 60, .highKey = 90}});
    Zone* zone = instrument->zones[0];
    zone->fadeLowKey = 4;
    instrument->voiceGroups[0].maxNumVoices = 64;
    // Group volume 0.5, master volume 0.5, all pans centred: the gain is 0.25 times the fade.
    struct Case { uint8_t key; float zonePan; float left, right; };
    const Case cases[] = {{60, 0.5f, 0.05f, 0.05f}, {63, 0.5f, 0.2f, 0.2f}, {64, 0.5f, 0.25f, 0.25f},
                          {70, 0.25f, 0.25f, 0.125f}, {70, 1.0f, 0.0f, 0.25f}};
    for (const Case& c : cases) {
        zone->zonePan = c.zonePan;
        const int32_t n = Note(1, c.key);
        ASSERT_GE(n, 0);
        const Voice& voice = bench.ActiveVoice(n);
        EXPECT_TRUE(NearLevel(voice.gainLeft, c.left)) << int(c.key) << " " << c.zonePan;
        EXPECT_TRUE(NearLevel(voice.gainRight, c.right)) << int(c.key) << " " << c.zonePan;
        EXPECT_EQ(voice.startGainLeft, voice.gainLeft);
        EXPECT_EQ(voice.startGainRight, voice.gainRight);
    }
    // Muted group: both gains 0, the voice still starts.
    instrument->groups[0]->m_bMuted = 1;
    const int32_t n = Note(1, 70);
    ASSERT_GE(n, 0);
    EXPECT_EQ(bench.ActiveVoice(n).gainLeft, 0.0f);
    // A group volume of 0 leaves no start volume: no voice.
    instrument->groups[0]->volume = 0.0f;
    EXPECT_EQ(Note(1, 70), -1);
}

TEST_F(EngineNoteOnTest, WholeSampleForwardAndReversed)
{
    Instrument* instrument = bench.Build(0, {ZoneSpec{}});
    const int32_t frames = instrument->zones[0]->sample->frames;
    int32_t n = Note(1, 60);
    ASSERT_GE(n, 0);
    EXPECT_EQ(bench.ActiveVoice(n).direction, 1);
    EXPECT_EQ(bench.ActiveVoice(n).position, 0);
    EXPECT_EQ(bench.ActiveVoice(n).endBound, 0);
    bench.engine->voicePool.FreeVoice(uint16_t(n));
    instrument->groups[0]->reverse = 1;
    n = Note(1, 60);
    ASSERT_GE(n, 0);
    EXPECT_EQ(bench.ActiveVoice(n).direction, -1);
    EXPECT_EQ(bench.ActiveVoice(n).position, 0); // frame F - 0: the last frame first
    EXPECT_EQ(bench.ActiveVoice(n).startBound, 0);
    EXPECT_LE(bench.ActiveVoice(n).position, frames - 1);
}

TEST_F(EngineNoteOnTest, ReleaseGroupWithoutVolumeEnvelopePlaysWithoutLoops)
{
    Instrument* instrument = bench.Build(0, {ZoneSpec{.looping = true}});
    int32_t n = Note(1, 60);
    ASSERT_GE(n, 0);
    EXPECT_EQ(bench.ActiveVoice(n).loopSlot, 0);
    instrument->groups[0]->releaseTrigger = 1;
    n = Note(1, 60, 100, 1);
    ASSERT_GE(n, 0);
    EXPECT_EQ(bench.ActiveVoice(n).loopSlot, 8);
}

TEST_F(EngineNoteOnTest, FullVoiceListAnswersMinusOneAndKeepsEarlierVoices)
{
    Instrument* instrument = bench.Build(0, {ZoneSpec{}, ZoneSpec{.lowKey = 100}});
    instrument->voiceGroups[0].maxNumVoices = 256;
    bench.engine->multi.engineVoiceLimit.maxNumVoices = 256;
    for (int i = 0; i < 255; ++i)
        ASSERT_GE(Note(1, 10), 0);
    // Key 110 has two zones: the first takes the last record, the second finds the list full.
    // The call answers -1, but the voice it started stays; nothing is stolen.
    EXPECT_EQ(Note(1, 110), -1);
    EXPECT_EQ(bench.Active(), 256);
    EXPECT_EQ(bench.ActiveVoice(255).key, 110);
    EXPECT_EQ(Note(1, 60), -1);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(bench.ActiveVoice(i).releaseState, 0);
}

TEST_F(EngineNoteOnTest, DamagedPatchValuesStartSafely)
{
    Instrument* instrument = bench.Build(0, {ZoneSpec{}});
    instrument->voiceGroups[0].maxNumVoices = 64;
    // A voice group beyond the instrument's 64 records counts as none.
    instrument->groups[0]->voiceGroup = 200;
    int32_t n = Note(1, 60);
    ASSERT_GE(n, 0);
    EXPECT_EQ(bench.ActiveVoice(n).voiceGroup, -1);
    EXPECT_EQ(bench.ActiveVoice(n).exclusionGroup, -1);
    // An exclusion group beyond int16 cannot be told apart from others: none.
    instrument->groups[0]->voiceGroup = 3;
    instrument->voiceGroups[3].maxNumVoices = 8;
    instrument->voiceGroups[3].exclusionGroup = 70000;
    n = Note(1, 61);
    ASSERT_GE(n, 0);
    EXPECT_EQ(bench.ActiveVoice(n).voiceGroup, 3);
    EXPECT_EQ(bench.ActiveVoice(n).exclusionGroup, -1);
    // A sample without frames has no play range: no voice.
    instrument->zones[0]->sample->frames = 0;
    EXPECT_EQ(Note(1, 62), -1);
}

TEST_F(EngineNoteOnTest, NothingStartsWhileEditLocked)
{
    bench.Build(0, {ZoneSpec{}});
    bench.engine->editLocked.store(1);
    EXPECT_EQ(Note(1, 60), -1);
    EXPECT_EQ(bench.Active(), 0);
    bench.engine->editLocked.store(0);
    EXPECT_GE(Note(1, 60), 0);
}

TEST_F(EngineNoteOnTest, NoteOnAllocatesNothing)
{
    Instrument* instrument = bench.Build(0, {ZoneSpec{.looping = true}, ZoneSpec{.lowKey = 40}});
    instrument->voiceGroups[0].maxNumVoices = 8;
    Note(1, 60); // seeds and warms up
    notara::test::AllocationAuditScope audit;
    for (int i = 0; i < 40; ++i)
        Note(1, uint8_t(30 + i));
    bench.engine->ShedVoices();
    EXPECT_EQ(audit.Stop(), 0);
}

// What the voice start told the playback object; kept outside the object, whose copy must fit
// the last region of a voice's area (sized for the base class until the playback modes exist).
struct PlaybackLog
{
    int32_t period = -1;
    double start = -1.0;
    int resets = 0;
};
PlaybackLog playbackLog;

class RecordingPlayback : public PlaybackObject
{
public:
    RecordingPlayback() { typeCode = kPitchGrain; }
    bool IsSourceReady() const override { return true; } // voice start sets up ready objects only
    RecordingPlayback(const RecordingPlayback&) = default;
    void SetPeriod(int32_t frames) override { playbackLog.period = frames; }
    void SetStartPosition(double frames) override { playbackLog.start = frames; }
    void Reset() override { ++playbackLog.resets; }
    PlaybackObject* CloneInto(void* place) const override { return new (place) RecordingPlayback(*this); }
};
static_assert(sizeof(RecordingPlayback) <= kPlaybackObjectPlaceSize);

TEST_F(EngineNoteOnTest, GrainPeriodAndItsDegenerateCases)
{
    Instrument* instrument = bench.Build(0, {ZoneSpec{}});
    Group* group = instrument->groups[0];
    ASSERT_EQ(group->playbackEngineSlot.block.Create<RecordingPlayback>(), 0);
    group->keyTracking = 1;
    struct Case { uint8_t key; float tune; int32_t period; };
    // 44100 / (440 × 2^((key - 69) / 12) × tune); a tune of 0 or less has no period.
    const Case cases[] = {{69, 1.0f, 100}, {81, 1.0f, 50}, {69, 0.0f, -1}, {69, -1.0f, -1},
                          {69, 1e30f, 1}};
    for (const Case& c : cases) {
        group->tune = c.tune;
        playbackLog = PlaybackLog{};
        const int32_t n = Note(1, c.key);
        ASSERT_GE(n, 0) << c.tune;
        const Voice& voice = bench.ActiveVoice(n);
        ASSERT_NE(voice.playbackObject, nullptr);
        EXPECT_NE(voice.playbackObject, group->playbackEngineSlot.GetObject());
        EXPECT_EQ(playbackLog.period, c.period) << int(c.key) << " " << c.tune;
        EXPECT_EQ(playbackLog.resets, 1);
        EXPECT_EQ(playbackLog.start, 0.0);
        EXPECT_EQ(voice.position, 0);
        bench.engine->voicePool.FreeVoice(uint16_t(n));
    }
}

// The start state of the slice objects at voice start: a slice cursor from the zone's slices
// (raised to the start slice), a slice table from the sample's transients or from the play
// position of another held voice of the same mode, and a list too short to play, which leaves a
// sampler voice at its own start position.
TEST_F(EngineNoteOnTest, SliceObjectsStartFromTheZoneOrAnotherVoice)
{
    Instrument* instrument = bench.Build(0, {ZoneSpec{}});
    Group* group = instrument->groups[0];
    Zone* zone = instrument->zones[0];
    SampleData* sample = zone->sample;
    ASSERT_GE(sample->frames, 20000);
    zone->sampleStart = 500;

    {   // Slice cursor, start slice 2: the start frame is that slice's boundary.
        ASSERT_EQ(group->playbackEngineSlot.block.Create<SliceCursor>(), 0);
        auto* prototype = static_cast<SliceCursor*>(group->playbackEngineSlot.GetObject());
        prototype->pendingRate = 2.0;
        ASSERT_TRUE(zone->slices.Resize(4, 0));
        for (int32_t i = 0; i < 4; ++i)
            zone->slices.SetPosition(i, 1000 * i);
        zone->slices.index1 = 2;
        const int32_t n = Note(1, 60);
        ASSERT_GE(n, 0);
        const Voice& voice = bench.ActiveVoice(n);
        ASSERT_NE(voice.playbackObject, nullptr);
        const auto& cursor = static_cast<const SliceCursor&>(*voice.playbackObject);
        EXPECT_EQ(cursor.sliceSource, &zone->slices);
        EXPECT_EQ(cursor.sliceIndex, 2);
        EXPECT_EQ(cursor.readFrame, 2000);
        EXPECT_EQ(cursor.tailFrame, 2000);
        EXPECT_EQ(cursor.rate, 2.0);
        EXPECT_EQ(cursor.timePos, 4000);
        EXPECT_EQ(voice.position, 0);
        bench.engine->voicePool.FreeVoice(uint16_t(n));

        // One entry holds no slice: a sampler voice at the zone's start.
        ASSERT_TRUE(zone->slices.Resize(1, 0));
        const int32_t m = Note(1, 60);
        ASSERT_GE(m, 0);
        EXPECT_FALSE(bench.ActiveVoice(m).playbackObject->IsSourceReady());
        EXPECT_EQ(bench.ActiveVoice(m).position, 500);
        bench.engine->voicePool.FreeVoice(uint16_t(m));
    }

    // Slice table on the sample's transients.
    group->playbackEngineSlot.Release();
    ASSERT_EQ(group->playbackEngineSlot.block.Create<TSliceTable>(), 0);
    ASSERT_TRUE(sample->transientSlices.Resize(5, sample->frames));
    for (int32_t i = 0; i < 5; ++i)
        sample->transientSlices.SetPosition(i, 4000 * i);
    for (uint8_t retrigger : {1, 0}) {
        SCOPED_TRACE(int(retrigger));
        group->grain.retrigger = retrigger;
        const int32_t first = Note(1, 60);
        ASSERT_GE(first, 0);
        const auto& table = static_cast<const TSliceTable&>(*bench.ActiveVoice(first).playbackObject);
        EXPECT_EQ(table.sliceSource, &sample->transientSlices);
        EXPECT_EQ(table.playPosition, 500.0);
        EXPECT_EQ(table.mainOffset, 500);
        EXPECT_EQ(table.fadeOffset, 500);
        EXPECT_EQ(table.mainRemaining, 0.0f);
        EXPECT_EQ(table.fadeRemaining, 0.0f);
        EXPECT_EQ(table.ended, 0);
        for (int b = 0; b < 4; ++b)
            bench.Render();
        const double reached = table.playPosition;
        ASSERT_GT(reached, 500.0);
        // A second held key of the same mode starts where the first one plays now, unless the
        // group does not retrigger.
        const int32_t second = Note(1, 62);
        ASSERT_GE(second, 0);
        const auto& next = static_cast<const TSliceTable&>(*bench.ActiveVoice(second).playbackObject);
        const double expected = retrigger ? reached : 500.0;
        EXPECT_EQ(next.playPosition, expected);
        EXPECT_EQ(next.mainOffset, int32_t(expected));
        EXPECT_EQ(bench.ActiveVoice(second).position, 0);
        bench.engine->voicePool.FreeVoice(uint16_t(second));
        bench.engine->voicePool.FreeVoice(uint16_t(first));
    }
}

// A modulator double: a concrete class with no behaviour but its identity.
class TestModulator : public Modulator
{
public:
    explicit TestModulator(uint8_t runtimeKind) { kind = runtimeKind; factoryType = 100 + runtimeKind; }
    TestModulator(const TestModulator&) = default;
    void SetIntensity(float, bool) override {}
    void Trigger() override { ++triggers; }
    void Release(uint32_t) override {}
    void SetControlStep(int) override {}
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    void CopyStateFrom(const Modulator&) override {}
    void ModulateMono(float*, int) override {}
    void ModulateStereo(StereoBuffers*, int) override {}
    void CombineUnipolar(float*, int, int, bool) override {}
    void AddToControl(float*, int, int, bool) override {}
    void MultiplyControl(float*, int, bool) override {}
    float CurrentValue() const override { return 0.0f; }
    Modulator* CloneInto(void* place) const override { return new (place) TestModulator(*this); }
    int triggers = 0;
};

TEST_F(EngineNoteOnTest, VoiceModulatorsAreCopiedIntoTheVoiceArea)
{
    Instrument* instrument = bench.Build(0, {ZoneSpec{}});
    Group* group = instrument->groups[0];
    // Slot 2: an LFO that does not retrigger, two targets, the second naming slot 5.
    ASSERT_EQ(group->moduleSlots[2].block.Create<TestModulator>(Modulator::kKindLfo), 0);
    group->modulators[2].retrigger = 0;
    // As the group's builder does for a slot that does not retrigger: the shared mode needs it.
    ASSERT_EQ(static_cast<Modulator*>(group->moduleSlots[2].GetObject())->AllocateBuffer(), 0);
    group->modulators[2].targetCount = 2;
    group->modulators[2].targets[0].target = 1;
    group->modulators[2].targets[1].target = 13; // frequency of another modulator
    group->modulators[2].targets[1].targetModIdx = 5;
    // Slot 5: an envelope with one target.
    ASSERT_EQ(group->moduleSlots[5].block.Create<TestModulator>(Modulator::kKindEnvelope), 0);
    group->modulators[5].targetCount = 1;
    group->modulators[5].targets[0].target = 3;
    // Slot 7: bypassed; slot 8: no target; both take no place.
    ASSERT_EQ(group->moduleSlots[7].block.Create<TestModulator>(Modulator::kKindLfo), 0);
    group->modulators[7].targets[0].target = 1;
    static_cast<Modulator*>(group->moduleSlots[7].GetObject())->bypass = 1;
    ASSERT_EQ(group->moduleSlots[8].block.Create<TestModulator>(Modulator::kKindLfo), 0);
    group->modulators[8].targets[0].target = 0;

    const int32_t n = Note(1, 60);
    ASSERT_GE(n, 0);
    Voice& voice = bench.ActiveVoice(n);
    ASSERT_EQ(voice.modulatorCount, 2);
    auto* lfo = static_cast<Modulator*>(group->moduleSlots[2].GetObject());
    EXPECT_EQ(lfo->mode, 2);
    EXPECT_EQ(lfo->freeRunning, 1);
    EXPECT_EQ(lfo->multiTarget, 1);
    auto* envelope = static_cast<Modulator*>(group->moduleSlots[5].GetObject());
    EXPECT_EQ(envelope->mode, 0);
    EXPECT_EQ(voice.modulatorSlot[0], 2);
    EXPECT_EQ(voice.modulatorSlot[1], 5);
    EXPECT_NE(voice.modulators[0], lfo);
    EXPECT_EQ(voice.modulators[0]->shared, lfo);
    EXPECT_EQ(static_cast<TestModulator*>(voice.modulators[0])->triggers, 1);
    EXPECT_EQ(voice.modulatorTargets[0].entries[1].modulatorIndex, 1); // slot 5 → list index 1
    EXPECT_EQ(lfo->userCount, 1);

    // A refresh keeps copies of the same class and prototype, with their state.
    Modulator* kept = voice.modulators[0];
    static_cast<TestModulator*>(kept)->triggers = 77;
    bench.engine->BuildVoiceModulators(voice, true);
    EXPECT_EQ(voice.modulators[0], kept);
    EXPECT_EQ(static_cast<TestModulator*>(kept)->triggers, 77);

    // A settings refresh brings the copies in step with their prototypes.
    lfo->bypass = 1;
    bench.engine->RefreshVoiceModules(voice);
    EXPECT_EQ(kept->bypass, 1);
    EXPECT_EQ(voice.modulators[1]->bypass, 0);
    bench.engine->voicePool.FreeVoice(uint16_t(n));
    EXPECT_EQ(lfo->userCount, 0);
}

} // namespace
