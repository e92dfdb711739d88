#include "model/Instrument.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/Group.h"
#include "model/Multi.h"
#include "model/SampleProvider.h"
#include "model/Zone.h"
#include "samples/SampleData.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

// Records releases; acquiring is not used by these tests.
class RecordingProvider : public SampleProvider
{
public:
    SampleData* Acquire(const ContentPath&, bool, int32_t, int32_t, bool*, bool) override { return nullptr; }
    void Release(SampleData* sample, bool purge) override { released.push_back({sample, purge}); }
    int32_t LastLoadResult() const override { return 0; }

    struct Call
    {
        SampleData* sample;
        bool purge;
    };
    std::vector<Call> released;
};

class InstrumentTest : public ::testing::Test
{
protected:
    RecordingProvider provider;
    Instrument instrument{&provider};
};

TEST_F(InstrumentTest, NewInstrumentHasItsDefaults)
{
    EXPECT_EQ(instrument.voiceGroups[0].maxNumVoices, 32);
    EXPECT_STREQ(instrument.voiceGroups[0].name.GetText(), "<instrument>");
    for (int i = 1; i < Instrument::kVoiceGroups; ++i) {
        const VoiceGroupSettings& v = instrument.voiceGroups[i];
        EXPECT_EQ(v.maxNumVoices, 1);
        EXPECT_EQ(v.mode, 1);
        EXPECT_EQ(v.preferReleased, 1);
        EXPECT_EQ(v.msFadeTime, 10);
        EXPECT_EQ(v.exclusionGroup, -1);
        EXPECT_EQ(v.name.GetText(), nullptr);
    }
    EXPECT_FLOAT_EQ(instrument.masterVolume, 0.5f);
    EXPECT_FLOAT_EQ(instrument.masterPan, 0.5f);
    EXPECT_FLOAT_EQ(instrument.masterTune, 1.0f);
    EXPECT_EQ(instrument.highKey, 127);
    EXPECT_EQ(instrument.monitor.groupFilter, -1);
    EXPECT_EQ(instrument.monitor.trackers[0].state, 255);
    // The filter insert is an eq3band outside the chain, its filter at order 1.
    EXPECT_EQ(instrument.fxFilter.executionOrder, 0);
    EXPECT_EQ(instrument.fxFilter.filter.type, 18);
    EXPECT_EQ(instrument.fxFilter.filter.executionOrder, 1);
    EXPECT_FLOAT_EQ(instrument.fxFilter.filter.freq_2, 1450.0f);
    // Send effects as a new instrument has them.
    EXPECT_EQ(instrument.delay.present, 0);
    EXPECT_FLOAT_EQ(instrument.delay.time, 500.0f);
    EXPECT_FLOAT_EQ(instrument.chorus.speed, 0.85f);
    EXPECT_FLOAT_EQ(instrument.flanger.color, 1.5f);
    EXPECT_FLOAT_EQ(instrument.phaser.speed, 0.6f);
    EXPECT_FLOAT_EQ(instrument.reverb.stereo, 0.8f);
    EXPECT_EQ(instrument.delay.noteValue_time.enabled, 0);
    EXPECT_EQ(instrument.delay.noteValue_time.rounding, 1);
    EXPECT_FLOAT_EQ(instrument.compressor.threshold, 0.125f);
    EXPECT_FLOAT_EQ(instrument.distortion.drive, 0.25f);
    for (const LevelPair& g : instrument.insertGain)
        EXPECT_EQ(g.left, 1.0f);
}

TEST_F(InstrumentTest, ZoneAndGroupTablesStopAt4096)
{
    ASSERT_NE(instrument.AddGroup(-1, 44100.0f, 120.0f), nullptr);
    for (int i = 1; i < Instrument::kMaxGroups; ++i)
        ASSERT_NE(instrument.AddGroup(-1, 44100.0f, 120.0f), nullptr);
    EXPECT_EQ(instrument.AddGroup(-1, 44100.0f, 120.0f), nullptr);
    for (int i = 0; i < Instrument::kMaxZones; ++i)
        ASSERT_NE(instrument.AddZone(0), nullptr);
    EXPECT_EQ(instrument.AddZone(0), nullptr);
    EXPECT_EQ(instrument.groups[0]->zoneCount, Instrument::kMaxZones);
}

TEST_F(InstrumentTest, AddZoneAcceptsUnboundZonesOnlyWithoutGroups)
{
    Zone* unbound = instrument.AddZone(3);
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(unbound->group, nullptr);
    EXPECT_EQ(unbound->groupIndex, 3);

    instrument.ResetGroups(48000.0f, 100.0f);
    ASSERT_EQ(instrument.groupCount, 1);
    EXPECT_EQ(unbound->group, instrument.groups[0]);
    EXPECT_EQ(unbound->groupIndex, 0);
    EXPECT_EQ(instrument.groups[0]->zoneCount, 1);
    EXPECT_EQ(instrument.groups[0]->sampleRate, 48000.0f);

    // Once groups exist, an index that names none is refused.
    EXPECT_EQ(instrument.AddZone(1), nullptr);
    EXPECT_EQ(instrument.AddZone(-1), nullptr);
    EXPECT_EQ(instrument.zoneCount, 1);
}

TEST_F(InstrumentTest, RemoveZoneFixesSliceTriggersAndSourceIndices)
{
    Group* g = instrument.AddGroup(-1, 44100.0f, 120.0f);
    for (int i = 0; i < 4; ++i)
        instrument.AddZone(0);
    SampleData sample;
    instrument.zones[1]->sample = &sample;
    instrument.zones[2]->sourceZoneIdx = 1;
    instrument.zones[3]->sourceZoneIdx = 2;
    struct Case
    {
        int32_t zone, slice, expectZone, expectSlice;
    } cases[] = {{1, 5, -1, -1}, {3, 6, 2, 6}, {0, 7, 0, 7}};
    for (int i = 0; i < 3; ++i) {
        g->startCriteria[i].mode = StartCriteria::kSliceTrigger;
        g->startCriteria[i].sliceZoneIdx = cases[i].zone;
        g->startCriteria[i].sliceZoneSliceIdx = cases[i].slice;
    }
    // Only slice_trigger records hold zone indices.
    g->startCriteria[3].mode = StartCriteria::kOnKey;
    g->startCriteria[3].sliceZoneIdx = 3;

    ASSERT_TRUE(instrument.RemoveZone(1));
    EXPECT_FALSE(instrument.RemoveZone(3));
    EXPECT_FALSE(instrument.RemoveZone(-1));

    ASSERT_EQ(provider.released.size(), 1u);
    EXPECT_EQ(provider.released[0].sample, &sample);
    EXPECT_TRUE(provider.released[0].purge);
    EXPECT_EQ(g->zoneCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g->startCriteria[i].sliceZoneIdx, cases[i].expectZone) << i;
        EXPECT_EQ(g->startCriteria[i].sliceZoneSliceIdx, cases[i].expectSlice) << i;
    }
    EXPECT_EQ(g->startCriteria[3].sliceZoneIdx, 3);
    EXPECT_EQ(instrument.zones[1]->sourceZoneIdx, -1);
    EXPECT_EQ(instrument.zones[2]->sourceZoneIdx, 1);
}

TEST_F(InstrumentTest, RemoveGroupTakesItsZonesAndRenumbersTheRest)
{
    instrument.AddGroup(-1, 44100.0f, 120.0f);
    instrument.AddGroup(-1, 44100.0f, 120.0f);
    instrument.AddGroup(-1, 44100.0f, 120.0f);
    SampleData sample;
    instrument.AddZone(0);
    instrument.AddZone(1)->sample = &sample;
    Zone* last = instrument.AddZone(2);

    EXPECT_FALSE(instrument.RemoveGroup(3));
    ASSERT_TRUE(instrument.RemoveGroup(1));
    EXPECT_EQ(instrument.groupCount, 2);
    EXPECT_EQ(instrument.zoneCount, 2);
    ASSERT_EQ(provider.released.size(), 1u);
    EXPECT_EQ(last->groupIndex, 1);
    EXPECT_EQ(last->group, instrument.groups[1]);
}

TEST_F(InstrumentTest, CopiedGroupKeepsSettingsButNotRunTimeState)
{
    Group* source = instrument.AddGroup(-1, 44100.0f, 120.0f);
    source->name = HeapString("strings");
    source->dimensionMark = 7;
    source->modulators[2].kind = ModKind::kLfo;
    source->modulators[2].targets[0].target = ModTarget::kSendLevelReverb;
    source->RecountSendTargetUses();
    source->lastKey = 60;
    source->routingTable[0].lookup = new float[128]();
    source->routingTable[0].source = 5;
    instrument.AddZone(0);

    Group* copy = instrument.AddGroup(0, 96000.0f, 90.0f);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->name.GetText(), "strings");
    EXPECT_EQ(copy->dimensionMark, 7);
    EXPECT_EQ(copy->modulators[2].kind, ModKind::kLfo);
    EXPECT_EQ(copy->sendTargetUses[2], 1);
    EXPECT_EQ(copy->zoneCount, 0);
    EXPECT_EQ(copy->lastKey, -1);
    EXPECT_EQ(copy->routingTable[0].lookup, nullptr);
    EXPECT_EQ(copy->routingTable[0].source, 0);
    EXPECT_EQ(copy->sampleRate, 96000.0f);
    EXPECT_EQ(copy->tempo, 90.0f);
    EXPECT_EQ(instrument.AddGroup(5, 44100.0f, 120.0f), nullptr);
}

TEST_F(InstrumentTest, ClearKeepsSixSettingsOnlyWhenAsked)
{
    for (bool keep : {false, true}) {
        instrument.midiChannel = 5;
        instrument.output = 3;
        instrument.muteMode = 2;
        instrument.masterVolume = 0.9f;
        instrument.masterPan = 0.1f;
        instrument.masterTune = 1.5f;
        instrument.transpose = 12;
        instrument.playable.store(1);
        instrument.AddGroup(-1, 44100.0f, 120.0f);
        instrument.AddZone(0);
        instrument.Clear(keep);
        EXPECT_EQ(instrument.zoneCount, 0);
        EXPECT_EQ(instrument.groupCount, 0);
        EXPECT_EQ(instrument.playable.load(), 0);
        EXPECT_EQ(instrument.transpose, 0);
        EXPECT_EQ(instrument.midiChannel, keep ? 5 : 0) << keep;
        EXPECT_EQ(instrument.output, keep ? 3 : 0);
        EXPECT_EQ(instrument.muteMode, keep ? 2 : 0);
        EXPECT_FLOAT_EQ(instrument.masterVolume, keep ? 0.9f : 0.5f);
        EXPECT_FLOAT_EQ(instrument.masterPan, keep ? 0.1f : 0.5f);
        EXPECT_FLOAT_EQ(instrument.masterTune, keep ? 1.5f : 1.0f);
    }
}

namespace {
// Stand-in processors in the insert holders (the chain counts an insert only with one), made on
// a private heap and released before it goes.
class InsertProcessors
{
public:
    explicit InsertProcessors(Instrument& instrument) : m_instrument(instrument) {}
    ~InsertProcessors()
    {
        for (ModuleSlot& slot : m_instrument.insertSlots)
            slot.Clear();
    }
    bool Give(int index)
    {
        if (m_instrument.insertSlots[index].block.Create<int>(1) != kMemoryOk)
            return false;
        m_instrument.insertSlots[index].Publish();
        return true;
    }
    bool GiveAll()
    {
        for (int i = 0; i < Instrument::kInserts; ++i)
            if (!Give(i))
                return false;
        return true;
    }

private:
    notara::test::PrivateHeapScope m_heap;
    Instrument& m_instrument;
};
} // namespace

TEST_F(InstrumentTest, ResetInsertLevelsGoesToTheLastInsertWithTies)
{
    InsertProcessors processors(instrument);
    ASSERT_TRUE(processors.GiveAll());
    instrument.ResetInsertLevels(0.3f, 0.4f);
    EXPECT_EQ(instrument.insertGain[0].left, 1.0f); // no active insert: nothing changes

    // Lo-fi and shaper share the highest order: the shaper comes first in
    // the tie order. The bypassed stereo and the filter of type 0 do not count.
    instrument.compressor.executionOrder = 1;
    instrument.lofi.executionOrder = 3;
    instrument.shaper.executionOrder = 3;
    instrument.stereo.executionOrder = 5;
    instrument.stereo.bypass = 1;
    instrument.fxFilter.executionOrder = 6;
    instrument.fxFilter.filter.type = 0;
    instrument.insertGain[0] = {0.0f, 0.0f};
    instrument.ResetInsertLevels(0.3f, 0.4f);
    EXPECT_EQ(instrument.insertGain[0].left, 1.0f);
    EXPECT_EQ(instrument.insertGain[3].left, 0.3f);
    EXPECT_EQ(instrument.insertGain[3].right, 0.4f);
    EXPECT_EQ(instrument.insertGain[2].left, 1.0f);

    instrument.fxFilter.filter.type = 18;
    EXPECT_TRUE(instrument.HasActiveInserts());
    instrument.ResetInsertLevels(0.3f, 0.4f);
    EXPECT_EQ(instrument.insertGain[5].left, 0.3f);
    EXPECT_EQ(instrument.insertGain[3].left, 1.0f);
}

TEST_F(InstrumentTest, InsertWithoutProcessorLeavesTheMasterLevelsToTheVoices)
{
    // Records of a chain whose processors were never made (a patch read in a build without
    // them, or a failed creation): nothing would apply the levels handed to an insert.
    instrument.compressor.executionOrder = 1;
    instrument.fxFilter.executionOrder = 2;
    EXPECT_FALSE(instrument.HasActiveInserts());
    instrument.ResetInsertLevels(0.3f, 0.4f);
    for (const LevelPair& gain : instrument.insertGain)
        EXPECT_EQ(gain.left, 1.0f);

    InsertProcessors processors(instrument);
    ASSERT_TRUE(processors.Give(0));
    EXPECT_TRUE(instrument.HasActiveInserts());
    instrument.ResetInsertLevels(0.3f, 0.4f);
    EXPECT_EQ(instrument.insertGain[0].left, 0.3f); // the filter insert has no processor
}

TEST_F(InstrumentTest, CompactInsertOrderRenumbersOldElementsOnly)
{
    // Version 0.50 chains are numbered in the fixed sequence lo-fi,
    // distortion, compressor, inverter, shaper, stereo, filter.
    instrument.compressor.executionOrder = 1;
    instrument.compressor.version = 0x50;
    instrument.lofi.executionOrder = 4;
    instrument.lofi.version = 0x50;
    instrument.stereo.executionOrder = 7;
    instrument.stereo.version = 0x60;
    instrument.fxFilter.executionOrder = 4;
    instrument.fxFilter.version = 0x60;
    instrument.CompactInsertOrder();
    EXPECT_EQ(instrument.lofi.executionOrder, 1);
    EXPECT_EQ(instrument.compressor.executionOrder, 2);
    EXPECT_EQ(instrument.stereo.executionOrder, 7);
    // The filter clashed with the lo-fi at 4 and took the highest order used.
    EXPECT_EQ(instrument.fxFilter.executionOrder, 7);
    EXPECT_EQ(instrument.fxFilter.filter.executionOrder, 7);
}

TEST_F(InstrumentTest, RemoveBypassedInsertsClosesTheGap)
{
    instrument.compressor.executionOrder = 1;
    instrument.lofi.executionOrder = 2;
    instrument.lofi.bypass = 1;
    instrument.fxFilter.executionOrder = 3;
    instrument.RemoveBypassedInserts();
    EXPECT_EQ(instrument.compressor.executionOrder, 1);
    EXPECT_EQ(instrument.lofi.executionOrder, 0);
    EXPECT_EQ(instrument.fxFilter.executionOrder, 2);
    EXPECT_EQ(instrument.fxFilter.filter.executionOrder, 2);
}

TEST_F(InstrumentTest, UpdateGroupFxFlagsChoosesTheSendModes)
{
    notara::test::PrivateHeapScope heap;
    struct Stub
    {
        int value = 0;
    };
    Group* a = instrument.AddGroup(-1, 44100.0f, 120.0f);
    Group* b = instrument.AddGroup(-1, 44100.0f, 120.0f);
    instrument.delay.present = 1;
    instrument.reverb.present = 1;
    instrument.chorus.present = 1;
    ASSERT_EQ(instrument.sendSlots[0].block.Create<Stub>(), 0); // delay
    instrument.sendSlots[0].Publish();
    ASSERT_EQ(instrument.sendSlots[1].block.Create<Stub>(), 0); // chorus
    instrument.sendSlots[1].Publish();
    ASSERT_EQ(instrument.sendSlots[4].block.Create<Stub>(), 0); // reverb
    instrument.sendSlots[4].Publish();
    a->sendLevels.delay = 0.7f;
    b->sendLevels.delay = 0.7f;
    b->sendLevels.reverb = 0.2f;
    a->modulators[0].kind = ModKind::kLfo;
    a->modulators[0].targets[0].target = ModTarget::kSendLevelChorus;
    a->RecountSendTargetUses();

    instrument.UpdateGroupFxFlags();
    EXPECT_EQ(instrument.sendMode[0], 1);
    EXPECT_FLOAT_EQ(instrument.commonSendLevel[0], 0.7f);
    EXPECT_EQ(instrument.sendMode[1], 2); // modulated send level
    EXPECT_EQ(instrument.sendMode[2], 0); // no processor
    EXPECT_EQ(instrument.sendMode[4], 2); // levels differ

    instrument.output = -1;
    instrument.UpdateGroupFxFlags();
    EXPECT_EQ(instrument.sendMode[0], 2);
}

TEST_F(InstrumentTest, SetSampleRateKeepsTheReadersTuning)
{
    instrument.AddGroup(-1, 44100.0f, 120.0f);
    SampleData tuned, rateless;
    tuned.fileRate = 22050;
    tuned.tuningRatio = 1.5;
    rateless.fileRate = 0;
    instrument.AddZone(0)->sample = &tuned;
    instrument.AddZone(0)->sample = &rateless;
    instrument.SetSampleRate(44100.9f);
    EXPECT_EQ(tuned.outputRate, 44100);
    EXPECT_DOUBLE_EQ(tuned.pitchRatio, 0.5 * 1.5);
    EXPECT_DOUBLE_EQ(rateless.pitchRatio, 1.0);
    instrument.SetSampleRate(0.0f);
    EXPECT_DOUBLE_EQ(tuned.pitchRatio, 1.5);
    EXPECT_EQ(instrument.groups[0]->sampleRate, 0.0f);
}

TEST_F(InstrumentTest, SampleMemoryCountsEachSampleOnceAndSaturates)
{
    instrument.AddGroup(-1, 44100.0f, 120.0f);
    SampleData big, small;
    big.formatCode = kSampleFormat16;
    big.bitsPerSample = 16;
    big.channels = 2;
    big.frames = 0x30000000; // 1.5 GiB in the file
    small.formatCode = kSampleFormat16;
    small.bitsPerSample = 16;
    small.channels = 1;
    small.frames = 100;
    instrument.AddZone(0)->sample = &small;
    instrument.AddZone(0)->sample = &small;
    EXPECT_EQ(instrument.GetSampleMemory(false, false), 200);
    instrument.AddZone(0)->sample = &big;
    instrument.AddZone(0)->sample = &big;
    EXPECT_EQ(instrument.GetSampleMemory(false, false), INT32_MAX);
}

TEST_F(InstrumentTest, FitZoneRangesOnThreeLayers)
{
    instrument.AddGroup(-1, 44100.0f, 120.0f);
    // Velocity layers 1-50, 40-90, 80-127 over the same keys.
    const uint8_t layers[3][2] = {{1, 50}, {40, 90}, {80, 127}};
    for (const auto& l : layers) {
        Zone* z = instrument.AddZone(0);
        z->lowKey = 0;
        z->highKey = 127;
        z->lowVelocity = l[0];
        z->highVelocity = l[1];
    }
    EXPECT_EQ(instrument.FitZoneRanges(1, true, true), 2);
    const Zone& middle = *instrument.zones[1];
    EXPECT_EQ(middle.fadeLowVelo, 11); // 50 - 40 + 1
    EXPECT_EQ(middle.fadeHighVelo, 11); // 90 - 80 + 1
    EXPECT_EQ(instrument.zones[0]->fadeHighVelo, 11);
    EXPECT_EQ(instrument.zones[2]->fadeLowVelo, 11);
    EXPECT_EQ(middle.fadeLowKey, 0);
    EXPECT_EQ(instrument.FitZoneRanges(3, true, true), 0);
}

TEST_F(InstrumentTest, ResolveZoneOverlapsFindsAMatchingNeighbour)
{
    instrument.AddGroup(-1, 44100.0f, 120.0f);
    Zone* a = instrument.AddZone(0);
    Zone* b = instrument.AddZone(0);
    a->lowKey = b->lowKey = 40;
    a->highKey = b->highKey = 50;
    a->lowVelocity = 1;
    a->highVelocity = 60;
    b->lowVelocity = 61; // touching
    b->highVelocity = 127;
    b->zoneVolume = 1.0f + 1e-7f;
    EXPECT_EQ(instrument.ResolveZoneOverlaps(b, false), a);
    EXPECT_EQ(a->highVelocity, 60);
    EXPECT_EQ(instrument.ResolveZoneOverlaps(b, true), a);
    EXPECT_EQ(a->lowVelocity, 1);
    EXPECT_EQ(a->highVelocity, 127);

    b->loops[0].mode = 3; // a different loop table
    EXPECT_EQ(instrument.ResolveZoneOverlaps(b, false), nullptr);
    b->loops[0].mode = 0;
    b->rootKey = 37;
    EXPECT_EQ(instrument.ResolveZoneOverlaps(b, false), nullptr);
}

TEST_F(InstrumentTest, ClampRangesTable)
{
    struct Case
    {
        uint8_t in[5]; // lowVelocity, highVelocity, lowKey, highKey, rootKey
        uint8_t out[5];
    } cases[] = {
        {{0, 0, 0, 0, 36}, {1, 1, 0, 0, 36}},
        {{200, 10, 130, 5, 255}, {10, 127, 5, 127, 127}},
        {{5, 100, 60, 70, 60}, {5, 100, 60, 70, 60}},
    };
    for (const Case& c : cases) {
        Zone z;
        z.lowVelocity = c.in[0], z.highVelocity = c.in[1], z.lowKey = c.in[2], z.highKey = c.in[3];
        z.rootKey = c.in[4];
        z.ClampRanges();
        const uint8_t got[5] = {z.lowVelocity, z.highVelocity, z.lowKey, z.highKey, z.rootKey};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(got[i], c.out[i]) << i;
    }
}

TEST_F(InstrumentTest, ReportLengthToGroupStoresSecondsOnce)
{
    Group* g = instrument.AddGroup(-1, 44100.0f, 120.0f);
    Zone* z = instrument.AddZone(0);
    SampleData s;
    s.frames = 88200;
    s.fileRate = 44100;
    z->sample = &s;
    z->sampleStart = 22050;
    z->sampleEnd = -22050;
    z->ReportLengthToGroup(true, false);
    EXPECT_FLOAT_EQ(g->grain.noteValue_speed.factor, 1.0f);
    EXPECT_FLOAT_EQ(g->loopOffset.noteValue_offsetLoopLength.factor, 1.0f);
    z->ReportLengthToGroup(false, false); // already set: kept
    EXPECT_FLOAT_EQ(g->playPosOffset.noteValue_offset.factor, 1.0f);
    z->ReportLengthToGroup(false, true);
    EXPECT_FLOAT_EQ(g->playPosOffset.noteValue_offset.factor, 2.0f);
    s.fileRate = 0; // never divided by
    z->ReportLengthToGroup(false, true);
    EXPECT_FLOAT_EQ(g->playPosOffset.noteValue_offset.factor, 2.0f);
}

TEST(MultiTest, SlotsAreCreatedClearedAndRemoved)
{
    notara::test::PrivateHeapScope heap;
    RecordingProvider provider;
    Multi multi;
    EXPECT_STREQ(multi.name.GetText(), "New Multi");
    EXPECT_EQ(multi.engineVoiceLimit.maxNumVoices, 256);
    EXPECT_EQ(multi.engineVoiceLimit.mode, 1);
    EXPECT_EQ(multi.numOutStereo, 8);

    EXPECT_EQ(multi.GetOrCreateInstrument(32, &provider), nullptr);
    EXPECT_EQ(multi.GetOrCreateInstrument(-1, &provider), nullptr);
    EXPECT_EQ(multi.changed, 0);

    Instrument* first = multi.GetOrCreateInstrument(3, &provider);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pool, &provider);
    EXPECT_EQ(multi.changed, 1);
    first->midiChannel = 4;
    first->playable.store(1);
    Instrument* again = multi.GetOrCreateInstrument(3, &provider, true);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->midiChannel, 4);
    EXPECT_EQ(again->playable.load(), 0);

    multi.RemoveInstrument(99); // out of range: nothing
    multi.RemoveInstrument(3);
    EXPECT_EQ(multi.GetInstrument(3), nullptr);
    multi.GetOrCreateInstrument(5, &provider);
    multi.name = HeapString("Bank");
    multi.Clear();
    EXPECT_EQ(multi.GetInstrument(5), nullptr);
    EXPECT_STREQ(multi.name.GetText(), "New Multi");
}

} // namespace
