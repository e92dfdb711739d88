#include "patch/GroupPlaybackElements.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/Model.h"
#include "patch/ModuleElementReaders.h"
#include "settings/Preferences.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/patch/ElementRoundTrip.h"
#include "tests/patch/ElementTestSupport.h"

namespace notara::test {
namespace {

// The empty forms may drop nothing: a negative offset, snapping or an enabled sync each need
// the full element.
TEST(GroupPlaybackElementsTest, OffsetsUseTheEmptyFormOnlyWhenNothingIsSet)
{
    struct Row
    {
        float offset;
        uint8_t snap;
        bool synced;
        int expected;
    };
    const Row rows[] = {
        {0.0f, 0, false, 0}, {1e-10f, 0, false, 0}, {-1e-10f, 0, false, 0}, {0.0f, 1, false, 1},
        {-0.25f, 0, false, 1}, {0.0f, 0, true, 1},  {0.5f, 0, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.offset << " snap " << int(row.snap) << " sync " << row.synced);
        PlayPosOffsetSettings play;
        play.offset = row.offset;
        play.snapToZero = row.snap;
        play.noteValue_offset.enabled = row.synced ? 1 : 0;
        CapturingStream playStream;
        EXPECT_EQ(WritePlayPosOffsetXml(play, &playStream, 0), row.expected);

        // The same rule on either loop offset.
        for (int which = 0; which < 2; ++which) {
            LoopOffsetSettings loop;
            (which == 0 ? loop.offsetLoopStart : loop.offsetLoopLength) = row.offset;
            loop.snapToZero = row.snap;
            (which == 0 ? loop.noteValue_offsetLoopStart : loop.noteValue_offsetLoopLength).enabled =
                row.synced ? 1 : 0;
            CapturingStream loopStream;
            EXPECT_EQ(WriteLoopOffsetXml(loop, &loopStream, 0), row.expected) << "loop offset " << which;
        }
    }
}

TEST(GroupPlaybackElementsTest, ReadersResetSyncsAndEnableThemAboveTheThreshold)
{
    PlayPosOffsetSettings play;
    play.noteValue_offset = NoteValueSync{1, 0.5f, 0, 2.0f, 1};
    const TestValueList unsynced{{"offset", "0.5"}, {"noteValue_offset", "0"}, {"Offset", "1"}};
    EXPECT_EQ(ReadPlayPosOffsetValues(play, unsynced.Get(), 0x50), 2);
    EXPECT_EQ(play.noteValue_offset.enabled, 0);
    EXPECT_EQ(play.noteValue_offset.noteValue, 0.0f);
    EXPECT_EQ(play.noteValue_offset.rounding, 1);
    EXPECT_EQ(play.noteValue_offset.noRounding, 0);

    LoopOffsetSettings loop;
    loop.noteValue_offsetLoopStart.enabled = 1;
    const TestValueList synced{{"noteValue_offsetLoopLength", "0.25"}, {"snapToZero", "Yes"}};
    EXPECT_EQ(ReadLoopOffsetValues(loop, synced.Get(), 0x50), 2);
    EXPECT_EQ(loop.noteValue_offsetLoopStart.enabled, 0);
    EXPECT_EQ(loop.noteValue_offsetLoopLength.enabled, 1);
    EXPECT_EQ(loop.noteValue_offsetLoopLength.noteValue, 0.25f);
    EXPECT_EQ(loop.snapToZero, 0); // only "yes" sets a flag
}

TEST(GroupPlaybackElementsTest, GrainReaderKeywordsCountsAndSyncFactor)
{
    GrainSettings grain;
    grain.type = PlaybackMode::kTempoGrain;
    grain.noteValue_speed.factor = 3.5f; // the sample length, kept
    grain.noteValue_speed.enabled = 1;
    const TestValueList list{{"type", "sampler"}, {"type", "Pitch_grain"}, {"speed", "2"},
                             {"retrigger", "1"},  {"noteValue_speed", "0.25"}, {"hiQuality", "no"},
                             {"unknown", "1"},    {"transientSize", "300x"}};
    EXPECT_EQ(ReadGrainValues(grain, list.Get(), 0x70, 44100.0f), 5);
    EXPECT_EQ(grain.type, PlaybackMode::kTempoGrain);
    EXPECT_EQ(grain.speed, 2.0f);
    EXPECT_EQ(grain.retrigger, 0);
    EXPECT_EQ(grain.noteValue_speed.enabled, 1);
    EXPECT_EQ(grain.noteValue_speed.noteValue, 0.25f);
    EXPECT_EQ(grain.noteValue_speed.factor, 3.5f);
    EXPECT_EQ(grain.hiQuality, 0);
    EXPECT_EQ(grain.transientSize, 300);
}

TEST(GroupPlaybackElementsTest, GrainLengthConversionAndRange)
{
    struct Row
    {
        const char* value;
        uint16_t version;
        float sampleRate;
        float expected;
    };
    const Row rows[] = {
        {"441", 0x50, 44100.0f, 10.0f}, // samples before 0.60
        {"441", 0x70, 44100.0f, 6.0f},  // already ms, out of range
        {"0.2", 0x70, 44100.0f, 6.0f},   {"0.3", 0x70, 44100.0f, 0.3f},   {"100", 0x70, 44100.0f, 100.0f},
        {"100.5", 0x70, 44100.0f, 6.0f}, {"nan", 0x70, 44100.0f, 6.0f},  {"1e999", 0x70, 44100.0f, 6.0f},
        {"-5", 0x70, 44100.0f, 6.0f},
        {"50", 0x50, 0.0f, 50.0f},       // no sample rate: no conversion
        {"50", 0x50, -1.0f, 50.0f},      {"50", 0x50, NAN, 50.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.value << " at " << std::hex << row.version << " rate "
                                        << row.sampleRate);
        GrainSettings grain;
        const TestValueList list{{"grainLength", row.value}};
        EXPECT_EQ(ReadGrainValues(grain, list.Get(), row.version, row.sampleRate), 1);
        EXPECT_EQ(grain.grainLength, row.expected);
    }
    // A length stored in the record as NaN is replaced as well.
    GrainSettings grain;
    grain.grainLength = NAN;
    EXPECT_EQ(ReadGrainValues(grain, nullptr, 0x70, 44100.0f), 0);
    EXPECT_EQ(grain.grainLength, 6.0f);
}

TEST(GroupPlaybackElementsTest, GrainAndStartWritersGiveEmptyFormsForValuesWithoutKeywords)
{
    for (int32_t type : {0, -1, 6, 1000}) {
        GrainSettings grain;
        grain.type = type;
        CapturingStream stream;
        EXPECT_EQ(WriteGrainXml(grain, &stream, 1), 0);
        EXPECT_EQ(stream.text, "  <Grain version=\"0.70\"/>\n") << type;
    }
    for (int32_t mode : {0, -3, 6}) {
        StartCriteria criteria;
        criteria.mode = mode;
        CapturingStream stream;
        EXPECT_EQ(WriteStartCriteriaXml(criteria, &stream, -1, 0), 0);
        EXPECT_EQ(stream.text, "<StartCriteria version=\"0.70\"/>\n") << mode;
    }
    // An unknown link is written as "and"; a record with an unknown mode counts as unused, so
    // it alone does not call for the GroupStart form.
    StartCriteria chain[StartCriteria::kPerGroup];
    chain[0].mode = StartCriteria::kCycleRandom;
    chain[0].nextCriteria = 7;
    chain[2].mode = 9;
    CapturingStream stream;
    EXPECT_EQ(WriteGroupStartCriteriaXml(chain, &stream, 0), 1);
    const std::vector<std::string> expected = {
        "<StartCriteria version=\"0.70\">",
        "  <V name=\"mode\" value=\"cycle_random\"/>",
        "  <V name=\"nextCriteria\" value=\"and\"/>",
        "</StartCriteria>",
    };
    EXPECT_EQ(stream.Lines(), expected);
}

TEST(GroupPlaybackElementsTest, StartCriteriaReaderVersionsAndKeywords)
{
    // Before 0.60 one key gives both bounds; key_min and key_max are not read.
    StartCriteria old;
    const TestValueList oldList{{"key_min", "10"}, {"key", "60"}, {"key_max", "70"}, {"mode", "on_key"}};
    EXPECT_EQ(ReadStartCriteriaValues(old, oldList.Get(), 0x50), 2);
    EXPECT_EQ(old.key_min, 60);
    EXPECT_EQ(old.key_max, 60);
    EXPECT_EQ(old.mode, StartCriteria::kOnKey);

    // From 0.60 on "key" is unknown. An unknown mode keeps the mode and is not counted; an
    // unknown link keeps the link and still counts.
    StartCriteria current;
    current.mode = StartCriteria::kOnController;
    current.nextCriteria = StartCriteria::kOr;
    const TestValueList list{{"key", "60"},         {"key_min", "36"},  {"key_max", "48"},
                             {"mode", "On_key"},    {"nextCriteria", "xor"}, {"sequencerOnly", "yes"},
                             {"cc_max", "-7"}};
    EXPECT_EQ(ReadStartCriteriaValues(current, list.Get(), 0x70), 5);
    EXPECT_EQ(current.key_min, 36);
    EXPECT_EQ(current.key_max, 48);
    EXPECT_EQ(current.mode, StartCriteria::kOnController);
    EXPECT_EQ(current.nextCriteria, StartCriteria::kOr);
    EXPECT_EQ(current.sequencerOnly, 1);
    EXPECT_EQ(current.cc_max, -7);
}

class GroupPlaybackRoundTripTest : public ::testing::Test
{
protected:
    void TearDown() override { enableQBS = false; }

    const Group& LoadedGroup() const { return *trip.LoadedInstrument()->groups[0]; }

    PrivateHeapScope heap;
    ElementRoundTrip trip;
};

TEST_F(GroupPlaybackRoundTripTest, OffsetRows)
{
    struct Row
    {
        const char* tag;
        const char* input;
        const char* canonical;
    };
    const Row rows[] = {
        {"PlayPosOffset",
         "<PlayPosOffset version=\"0.50\">\n  <V name=\"offset\" value=\"0\"/>\n"
         "  <V name=\"snapToZero\" value=\"yes\"/>\n</PlayPosOffset>",
         "<PlayPosOffset version=\"0.50\">\n  <V name=\"offset\" value=\"0\"/>\n"
         "  <V name=\"snapToZero\" value=\"yes\"/>\n</PlayPosOffset>\n"},
        {"PlayPosOffset",
         "<PlayPosOffset version=\"0.50\">\n  <V name=\"noteValue_offset\" value=\"0.25\"/>\n"
         "  <V name=\"offset\" value=\"0.5\"/>\n</PlayPosOffset>",
         "<PlayPosOffset version=\"0.50\">\n  <V name=\"offset\" value=\"0.5\"/>\n"
         "  <V name=\"snapToZero\" value=\"no\"/>\n  <V name=\"noteValue_offset\" value=\"0.25\"/>\n"
         "</PlayPosOffset>\n"},
        {"PlayPosOffset", "<PlayPosOffset version=\"0.50\">\n  <V name=\"offset\" value=\"0\"/>\n</PlayPosOffset>",
         "<PlayPosOffset version=\"0.50\"/>\n"},
        {"LoopOffset",
         "<LoopOffset version=\"0.50\">\n  <V name=\"offsetLoopLength\" value=\"-0.125\"/>\n</LoopOffset>",
         "<LoopOffset version=\"0.50\">\n  <V name=\"offsetLoopStart\" value=\"0\"/>\n"
         "  <V name=\"offsetLoopLength\" value=\"-0.125\"/>\n  <V name=\"snapToZero\" value=\"no\"/>\n"
         "</LoopOffset>\n"},
        {"LoopOffset",
         "<LoopOffset version=\"0.50\">\n  <V name=\"noteValue_offsetLoopStart\" value=\"2\"/>\n"
         "  <V name=\"noteValue_offsetLoopLength\" value=\"0.5\"/>\n</LoopOffset>",
         "<LoopOffset version=\"0.50\">\n  <V name=\"offsetLoopStart\" value=\"0\"/>\n"
         "  <V name=\"offsetLoopLength\" value=\"0\"/>\n  <V name=\"snapToZero\" value=\"no\"/>\n"
         "  <V name=\"noteValue_offsetLoopStart\" value=\"2\"/>\n"
         "  <V name=\"noteValue_offsetLoopLength\" value=\"0.5\"/>\n</LoopOffset>\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const auto r = trip.Run(ElementScope::Group, row.tag, row.input);
        EXPECT_EQ(r.readResult, 0);
        EXPECT_EQ(r.canonical, row.canonical);
        EXPECT_TRUE(r.fixedPoint);
    }
}

TEST_F(GroupPlaybackRoundTripTest, GrainRowsForEachMode)
{
    struct Row
    {
        const char* input;
        const char* canonical;
    };
    const Row rows[] = {
        {"<Grain version=\"0.70\">\n  <V name=\"type\" value=\"pitch_grain\"/>\n"
         "  <V name=\"noteValue_speed\" value=\"0.5\"/>\n  <V name=\"dcFilter\" value=\"yes\"/>\n"
         "  <V name=\"grainLength\" value=\"20\"/>\n</Grain>",
         "<Grain version=\"0.70\">\n  <V name=\"type\" value=\"pitch_grain\"/>\n"
         "  <V name=\"speed\" value=\"1\"/>\n  <V name=\"retrigger\" value=\"yes\"/>\n"
         "  <V name=\"noteValue_speed\" value=\"0.5\"/>\n  <V name=\"smooth\" value=\"1\"/>\n"
         "  <V name=\"formantShift\" value=\"1\"/>\n  <V name=\"dcFilter\" value=\"yes\"/>\n</Grain>\n"},
        {"<Grain version=\"0.70\">\n  <V name=\"type\" value=\"tempo_grain\"/>\n"
         "  <V name=\"grainLength\" value=\"12.5\"/>\n  <V name=\"smooth\" value=\"0.25\"/>\n</Grain>",
         "<Grain version=\"0.70\">\n  <V name=\"type\" value=\"tempo_grain\"/>\n"
         "  <V name=\"speed\" value=\"1\"/>\n  <V name=\"retrigger\" value=\"yes\"/>\n"
         "  <V name=\"smooth\" value=\"0.25\"/>\n  <V name=\"grainLength\" value=\"12.5\"/>\n"
         "  <V name=\"hiQuality\" value=\"yes\"/>\n</Grain>\n"},
        {"<Grain version=\"0.70\">\n  <V name=\"type\" value=\"slice_grain\"/>\n"
         "  <V name=\"retrigger\" value=\"no\"/>\n  <V name=\"sliceAttack\" value=\"0.5\"/>\n</Grain>",
         "<Grain version=\"0.70\">\n  <V name=\"type\" value=\"slice_grain\"/>\n"
         "  <V name=\"speed\" value=\"1\"/>\n  <V name=\"retrigger\" value=\"no\"/>\n"
         "  <V name=\"sliceAttack\" value=\"0.5\"/>\n  <V name=\"sliceRelease\" value=\"12.5\"/>\n"
         "  <V name=\"sliceAutoPlay\" value=\"yes\"/>\n</Grain>\n"},
        {"<Grain version=\"0.70\">\n  <V name=\"type\" value=\"tempo_grain2\"/>\n"
         "  <V name=\"transientSize\" value=\"512\"/>\n  <V name=\"speed\" value=\"0.75\"/>\n</Grain>",
         "<Grain version=\"0.70\">\n  <V name=\"type\" value=\"tempo_grain2\"/>\n"
         "  <V name=\"speed\" value=\"0.75\"/>\n  <V name=\"retrigger\" value=\"yes\"/>\n"
         "  <V name=\"transientCopy\" value=\"no\"/>\n  <V name=\"transientSize\" value=\"512\"/>\n"
         "  <V name=\"analysisGrainSize\" value=\"0\"/>\n</Grain>\n"},
        // A 0.50 length in samples at the group's 44100 Hz.
        {"<Grain version=\"0.50\">\n  <V name=\"type\" value=\"tempo_grain\"/>\n"
         "  <V name=\"grainLength\" value=\"441\"/>\n</Grain>",
         "<Grain version=\"0.70\">\n  <V name=\"type\" value=\"tempo_grain\"/>\n"
         "  <V name=\"speed\" value=\"1\"/>\n  <V name=\"retrigger\" value=\"yes\"/>\n"
         "  <V name=\"smooth\" value=\"1\"/>\n  <V name=\"grainLength\" value=\"10\"/>\n"
         "  <V name=\"hiQuality\" value=\"yes\"/>\n</Grain>\n"},
        // The sampler keyword does not exist: the mode stays sampler.
        {"<Grain version=\"0.70\">\n  <V name=\"type\" value=\"sampler\"/>\n</Grain>",
         "<Grain version=\"0.70\"/>\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const auto r = trip.Run(ElementScope::Group, "Grain", row.input);
        EXPECT_EQ(r.readResult, 0);
        EXPECT_EQ(r.canonical, row.canonical);
        EXPECT_TRUE(r.fixedPoint);
    }
}

// Streaming is unavailable while the preference is off: such a group loads in sampler mode.
TEST_F(GroupPlaybackRoundTripTest, StreamingGrainFollowsThePreference)
{
    const std::string streaming =
        "<Grain version=\"0.70\">\n  <V name=\"type\" value=\"streaming\"/>\n  <V name=\"smooth\" value=\"0.5\"/>\n</Grain>";
    enableQBS = false;
    auto off = trip.Run(ElementScope::Group, "Grain", streaming);
    EXPECT_EQ(off.readResult, 0);
    EXPECT_EQ(off.canonical, "<Grain version=\"0.70\"/>\n");

    // With streaming on the mode survives the element and the completion (the group's sample
    // is a file sample) and writes only the common lines.
    enableQBS = true;
    auto on = trip.Run(ElementScope::Group, "Grain", streaming);
    EXPECT_EQ(on.readResult, 0);
    EXPECT_EQ(LoadedGroup().grain.type, PlaybackMode::kStreaming);
    EXPECT_EQ(on.canonical, "<Grain version=\"0.70\">\n  <V name=\"type\" value=\"streaming\"/>\n"
                            "  <V name=\"speed\" value=\"1\"/>\n  <V name=\"retrigger\" value=\"yes\"/>\n"
                            "</Grain>\n");
    EXPECT_TRUE(on.fixedPoint);
}

TEST_F(GroupPlaybackRoundTripTest, StartCriteriaRowsForEachMode)
{
    struct Row
    {
        const char* input;
        const char* canonical;
    };
    const Row rows[] = {
        {"<StartCriteria version=\"0.70\">\n  <V name=\"mode\" value=\"on_key\"/>\n"
         "  <V name=\"key_min\" value=\"36\"/>\n  <V name=\"key_max\" value=\"47\"/>\n"
         "  <V name=\"nextCriteria\" value=\"or\"/>\n  <V name=\"controller\" value=\"7\"/>\n</StartCriteria>",
         "<StartCriteria version=\"0.70\">\n  <V name=\"mode\" value=\"on_key\"/>\n"
         "  <V name=\"key_min\" value=\"36\"/>\n  <V name=\"key_max\" value=\"47\"/>\n"
         "  <V name=\"nextCriteria\" value=\"or\"/>\n</StartCriteria>\n"},
        {"<StartCriteria version=\"0.70\">\n  <V name=\"mode\" value=\"on_controller\"/>\n"
         "  <V name=\"controller\" value=\"64\"/>\n  <V name=\"cc_min\" value=\"10\"/>\n</StartCriteria>",
         "<StartCriteria version=\"0.70\">\n  <V name=\"mode\" value=\"on_controller\"/>\n"
         "  <V name=\"controller\" value=\"64\"/>\n  <V name=\"cc_min\" value=\"10\"/>\n"
         "  <V name=\"cc_max\" value=\"64\"/>\n  <V name=\"nextCriteria\" value=\"and\"/>\n</StartCriteria>\n"},
        {"<StartCriteria version=\"0.70\">\n  <V name=\"mode\" value=\"cycle_round_robin\"/>\n"
         "  <V name=\"cycleClass\" value=\"3\"/>\n  <V name=\"nextCriteria\" value=\"and_not\"/>\n</StartCriteria>",
         "<StartCriteria version=\"0.70\">\n  <V name=\"mode\" value=\"cycle_round_robin\"/>\n"
         "  <V name=\"cycleClass\" value=\"3\"/>\n  <V name=\"nextCriteria\" value=\"and_not\"/>\n"
         "</StartCriteria>\n"},
        {"<StartCriteria version=\"0.70\">\n  <V name=\"mode\" value=\"cycle_random\"/>\n"
         "  <V name=\"cycleClass\" value=\"3\"/>\n</StartCriteria>",
         "<StartCriteria version=\"0.70\">\n  <V name=\"mode\" value=\"cycle_random\"/>\n"
         "  <V name=\"nextCriteria\" value=\"and\"/>\n</StartCriteria>\n"},
        {"<StartCriteria version=\"0.70\">\n  <V name=\"mode\" value=\"slice_trigger\"/>\n"
         "  <V name=\"sliceZoneIdx\" value=\"0\"/>\n  <V name=\"sequencerOnly\" value=\"yes\"/>\n</StartCriteria>",
         "<StartCriteria version=\"0.70\">\n  <V name=\"mode\" value=\"slice_trigger\"/>\n"
         "  <V name=\"sliceZoneIdx\" value=\"0\"/>\n  <V name=\"sliceZoneSliceIdx\" value=\"-1\"/>\n"
         "  <V name=\"sequencerOnly\" value=\"yes\"/>\n  <V name=\"nextCriteria\" value=\"and\"/>\n"
         "</StartCriteria>\n"},
        // 0.50: one key, both bounds.
        {"<StartCriteria version=\"0.50\">\n  <V name=\"mode\" value=\"on_key\"/>\n"
         "  <V name=\"key\" value=\"60\"/>\n  <V name=\"key_min\" value=\"10\"/>\n</StartCriteria>",
         "<StartCriteria version=\"0.70\">\n  <V name=\"mode\" value=\"on_key\"/>\n"
         "  <V name=\"key_min\" value=\"60\"/>\n  <V name=\"key_max\" value=\"60\"/>\n"
         "  <V name=\"nextCriteria\" value=\"and\"/>\n</StartCriteria>\n"},
        // An index outside 0..3 fills record 0.
        {"<StartCriteria index=\"7\" version=\"0.70\">\n  <V name=\"mode\" value=\"cycle_random\"/>\n</StartCriteria>",
         "<StartCriteria version=\"0.70\">\n  <V name=\"mode\" value=\"cycle_random\"/>\n"
         "  <V name=\"nextCriteria\" value=\"and\"/>\n</StartCriteria>\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const auto r = trip.Run(ElementScope::Group, "StartCriteria", row.input);
        EXPECT_EQ(r.readResult, 0);
        EXPECT_EQ(r.canonical, row.canonical);
        EXPECT_TRUE(r.fixedPoint);
    }
}

// Records 1..3 were lost on save: a chain that uses them is written in the GroupStart form.
TEST_F(GroupPlaybackRoundTripTest, FourRecordChainSurvivesAsGroupStart)
{
    const std::string chain = "<GroupStart>\n"
                              "  <StartCriteria index=\"0\" version=\"0.70\">\n"
                              "    <V name=\"mode\" value=\"on_key\"/>\n"
                              "    <V name=\"key_min\" value=\"36\"/>\n"
                              "    <V name=\"key_max\" value=\"48\"/>\n"
                              "    <V name=\"nextCriteria\" value=\"and\"/>\n"
                              "  </StartCriteria>\n"
                              "  <StartCriteria index=\"1\" version=\"0.70\">\n"
                              "    <V name=\"mode\" value=\"on_controller\"/>\n"
                              "    <V name=\"controller\" value=\"1\"/>\n"
                              "    <V name=\"cc_min\" value=\"0\"/>\n"
                              "    <V name=\"cc_max\" value=\"64\"/>\n"
                              "    <V name=\"nextCriteria\" value=\"or\"/>\n"
                              "  </StartCriteria>\n"
                              "  <StartCriteria index=\"2\" version=\"0.70\"/>\n"
                              "  <StartCriteria index=\"3\" version=\"0.70\">\n"
                              "    <V name=\"mode\" value=\"cycle_round_robin\"/>\n"
                              "    <V name=\"cycleClass\" value=\"2\"/>\n"
                              "    <V name=\"nextCriteria\" value=\"and_not\"/>\n"
                              "  </StartCriteria>\n"
                              "</GroupStart>\n";
    const auto r = trip.Run(ElementScope::Group, "StartCriteria", chain, false, ElementScope::Group, "GroupStart");
    EXPECT_EQ(r.readResult, 0);
    EXPECT_EQ(r.canonical, chain);
    EXPECT_TRUE(r.fixedPoint);
    const Group& group = LoadedGroup();
    EXPECT_EQ(group.startCriteria[1].mode, StartCriteria::kOnController);
    EXPECT_EQ(group.startCriteria[1].nextCriteria, StartCriteria::kOr);
    EXPECT_EQ(group.startCriteria[2].mode, StartCriteria::kNone);
    EXPECT_EQ(group.startCriteria[3].cycleClass, 2);
}

// Records set in code read back equal on every field their mode carries.
TEST_F(GroupPlaybackRoundTripTest, RecordsBuiltInCodeReadBackEqual)
{
    RoundTripEngine source;
    Instrument* instrument = source.engine.multi.GetOrCreateInstrument(0, &source.pool, true);
    instrument->AddGroup(-1, 44100.0f, 120.0f);
    Group& group = *instrument->groups[0];
    group.playPosOffset.offset = -0.3333333f;
    group.playPosOffset.noteValue_offset.enabled = 1;
    group.playPosOffset.noteValue_offset.noteValue = 1.0f / 3.0f;
    group.loopOffset.offsetLoopStart = 0.1f;
    group.loopOffset.offsetLoopLength = -0.7f;
    group.loopOffset.snapToZero = 1;
    group.grain.type = PlaybackMode::kTempoGrain;
    group.grain.speed = 1.2345678f;
    group.grain.smooth = 0.1f;
    group.grain.grainLength = 33.3f;
    group.grain.hiQuality = 0;
    group.startCriteria[0].mode = StartCriteria::kSliceTrigger;
    group.startCriteria[0].sliceZoneIdx = 0;
    group.startCriteria[0].sliceZoneSliceIdx = 5;
    group.startCriteria[3].mode = StartCriteria::kOnKey;
    group.startCriteria[3].key_min = 1;
    group.startCriteria[3].key_max = 127;
    const std::string text = ElementRoundTrip::Write(source);
    ASSERT_EQ(trip.ReadText(text), 0);

    const Group& loaded = LoadedGroup();
    EXPECT_EQ(loaded.playPosOffset.offset, group.playPosOffset.offset);
    EXPECT_EQ(loaded.playPosOffset.noteValue_offset.enabled, 1);
    EXPECT_EQ(loaded.playPosOffset.noteValue_offset.noteValue, group.playPosOffset.noteValue_offset.noteValue);
    EXPECT_EQ(loaded.loopOffset.offsetLoopStart, group.loopOffset.offsetLoopStart);
    EXPECT_EQ(loaded.loopOffset.offsetLoopLength, group.loopOffset.offsetLoopLength);
    EXPECT_EQ(loaded.loopOffset.snapToZero, 1);
    EXPECT_EQ(loaded.grain.type, PlaybackMode::kTempoGrain);
    EXPECT_EQ(loaded.grain.speed, group.grain.speed);
    EXPECT_EQ(loaded.grain.smooth, group.grain.smooth);
    EXPECT_EQ(loaded.grain.grainLength, group.grain.grainLength);
    EXPECT_EQ(loaded.grain.hiQuality, 0);
    for (int i = 0; i < StartCriteria::kPerGroup; ++i) {
        SCOPED_TRACE(i);
        const StartCriteria& a = group.startCriteria[i];
        const StartCriteria& b = loaded.startCriteria[i];
        EXPECT_EQ(b.mode, a.mode);
        EXPECT_EQ(b.key_min, a.key_min);
        EXPECT_EQ(b.key_max, a.key_max);
        EXPECT_EQ(b.sliceZoneIdx, a.sliceZoneIdx);
        EXPECT_EQ(b.sliceZoneSliceIdx, a.sliceZoneSliceIdx);
        EXPECT_EQ(b.nextCriteria, a.nextCriteria);
    }
}

TEST_F(GroupPlaybackRoundTripTest, MisplacedStartElementsAreParseErrors)
{
    const std::string criteria = "<StartCriteria version=\"0.70\"/>";
    const std::string groupStart = "<GroupStart>\n  <StartCriteria index=\"1\" version=\"0.70\"/>\n</GroupStart>";
    // After Grain; and both forms at once.
    EXPECT_EQ(trip.Run(ElementScope::Group, "Grain", "<Grain version=\"0.70\"/>\n" + criteria).readResult, 1);
    EXPECT_EQ(trip.Run(ElementScope::Group, "StartCriteria", groupStart + "\n" + criteria).readResult, 1);
    EXPECT_EQ(trip.LoadedInstrument(), nullptr);
}

} // namespace
} // namespace notara::test
