// The playback-mode objects of a group: which object each mode gets, the slice cursor's walk
// through a zone's slices, and the grain choice of the transient slice table.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/PlaybackModeEngine.h"
#include "engine/core/SliceCursor.h"
#include "engine/core/TSliceTable.h"
#include "model/Group.h"
#include "model/SliceList.h"
#include "model/Zone.h"
#include "samples/SampleData.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

void FillList(SliceList& list, std::initializer_list<int32_t> positions, int32_t length,
              std::initializer_list<float> values = {})
{
    ASSERT_TRUE(list.Resize(int32_t(positions.size()), length));
    int32_t i = 0;
    for (int32_t p : positions)
        list.SetPosition(i++, p);
    i = 0;
    for (float v : values)
        list.SetValue(i++, v);
}

TEST(GroupPlaybackEngineTest, ModeSelectsTheObjectTypeAndReportsChanges)
{
    PrivateHeapScope heap;
    Group group;
    struct Case
    {
        int32_t mode;
        uint8_t dcFilter;
        bool ok;
        int32_t type; // 0 none
        bool changed;
    };
    // Run in order: each case starts from the object the one before left.
    const Case cases[] = {
        {PlaybackMode::kSampler, 0, true, 0, false},
        {PlaybackMode::kPitchGrain, 0, true, 0x20, true},
        {PlaybackMode::kPitchGrain, 0, true, 0x20, false}, // same type: kept
        {PlaybackMode::kPitchGrain, 1, true, 0x21, true},
        {PlaybackMode::kTempoGrain, 0, true, 0x22, true},
        {PlaybackMode::kSliceGrain, 0, true, 0x23, true},
        {PlaybackMode::kTempoGrain2, 0, true, 0x24, true},
        {7, 0, false, 0x24, false}, // unknown mode: nothing changes
        {-1, 0, false, 0x24, false},
        {PlaybackMode::kStreaming, 0, true, 0, true}, // released
        {PlaybackMode::kSampler, 0, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " dc " << int(c.dcFilter));
        group.grain.type = c.mode;
        group.grain.dcFilter = c.dcFilter;
        void* before = group.playbackEngineSlot.GetObject();
        bool changed = !c.changed;
        EXPECT_EQ(group.RebuildPlaybackEngine(&changed), c.ok);
        EXPECT_EQ(changed, c.changed);
        auto* object = static_cast<PlaybackObject*>(group.playbackEngineSlot.GetObject());
        if (c.type == 0) {
            EXPECT_EQ(object, nullptr);
        } else {
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->typeCode, c.type);
            if (!c.changed) {
                EXPECT_EQ(static_cast<void*>(object), before);
            }
        }
    }
}

TEST(GroupPlaybackEngineTest, SettingsReachTheObjectAlsoWhenKept)
{
    PrivateHeapScope heap;
    Group group;
    group.grain.type = PlaybackMode::kSliceGrain;
    group.grain.sliceAttack = 3.0f;
    group.grain.sliceRelease = 12.5f;
    ASSERT_TRUE(group.RebuildPlaybackEngine());
    auto* cursor = group.playbackEngineSlot.Get<SliceCursor>();
    EXPECT_EQ(cursor->fadeInLength, 132);  // trunc(3 ms × 44100 × 0.001)
    EXPECT_EQ(cursor->fadeOutLength, 551); // 551.25
    EXPECT_EQ(cursor->pendingRate, 1.0);
    group.grain.sliceRelease = 1.0f;
    bool changed = true;
    ASSERT_TRUE(group.RebuildPlaybackEngine(&changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(cursor->fadeOutLength, 44);

    group.grain.type = PlaybackMode::kTempoGrain2;
    group.grain.speed = 0.0f;
    ASSERT_TRUE(group.RebuildPlaybackEngine());
    EXPECT_FLOAT_EQ(group.playbackEngineSlot.Get<TSliceTable>()->speed, 0.01f);

    group.grain.type = PlaybackMode::kPitchGrain;
    group.grain.grainLength = 10.0f;
    group.grain.formantShift = 1.5f;
    group.sampleRate = 48000.0f;
    ASSERT_TRUE(group.RebuildPlaybackEngine());
    auto* engine = group.playbackEngineSlot.Get<PlaybackModeEngine>();
    EXPECT_EQ(engine->grainFrames, 480);
    EXPECT_FLOAT_EQ(engine->formantFactor, 1.5f);
}

// A started voice's copy reads the slices of its own zone or sample; the group's prototype,
// shared by all zones, has none.
TEST(PlaybackSourceTest, VoiceCopiesReadTheirZoneOrSampleSlices)
{
    EngineTestBench bench;
    bench.engine->Init();
    Instrument* instrument = bench.Build(0, {ZoneSpec{.looping = true}});
    ASSERT_NE(instrument, nullptr);
    Zone& zone = *instrument->zones[0];
    SampleData& sample = *zone.sample;
    FillList(zone.slices, {0, 100, 250, 400}, sample.frames);
    zone.slices.index1 = 2;
    FillList(sample.transientSlices, {0, 300, 900}, sample.frames, {0.9f, 0.8f, 0.9f});
    FillList(sample.analysisSlices, {0, 50}, sample.frames);

    struct Case
    {
        int32_t mode;
        const SliceList* source;
    };
    const Case cases[] = {
        {PlaybackMode::kPitchGrain, &sample.analysisSlices},
        {PlaybackMode::kTempoGrain, &sample.analysisSlices},
        {PlaybackMode::kSliceGrain, &zone.slices}, // plays its slices itself (sliceAutoPlay)
        {PlaybackMode::kTempoGrain2, &sample.transientSlices},
    };
    Group& group = *instrument->groups[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        bench.engine->FreeAllVoices();
        group.grain.type = c.mode;
        ASSERT_TRUE(group.RebuildPlaybackEngine());
        ASSERT_GE(bench.Play(60), 0);
        ASSERT_EQ(bench.Active(), 1);
        PlaybackObject* copy = bench.ActiveVoice(0).playbackObject;
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, group.playbackEngineSlot.GetObject());
        // Every copy is ready; of the prototypes only the grain engines, which read the sample
        // itself and need no slice source.
        EXPECT_TRUE(copy->IsSourceReady());
        EXPECT_EQ(static_cast<PlaybackObject*>(group.playbackEngineSlot.GetObject())->IsSourceReady(),
                  copy->typeCode != PlaybackObject::kSliceCursor && copy->typeCode != PlaybackObject::kGrainTable);
        switch (copy->typeCode) {
        case PlaybackObject::kSliceCursor: {
            auto* cursor = static_cast<SliceCursor*>(copy);
            EXPECT_EQ(cursor->sliceSource, c.source);
            // Set up from the zone's start slice.
            EXPECT_EQ(cursor->sliceIndex, 2);
            EXPECT_EQ(cursor->readFrame, 250);
            break;
        }
        case PlaybackObject::kGrainTable:
            EXPECT_EQ(static_cast<TSliceTable*>(copy)->sliceSource, c.source);
            break;
        default:
            EXPECT_EQ(static_cast<PlaybackModeEngine*>(copy)->sliceSource, c.source);
            break;
        }
    }
}

// Five boundaries: four slices of 100, 150, 150, 200 frames.
class SliceCursorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FillList(list, {0, 100, 250, 400, 600}, 600);
        list.index1 = 0;
        list.index2 = 0;
        cursor.SetSource(&list);
    }

    std::vector<int32_t> Walk(int steps)
    {
        std::vector<int32_t> indices;
        for (int i = 0; i < steps; ++i) {
            cursor.NextSlice();
            indices.push_back(cursor.sliceIndex);
        }
        return indices;
    }

    PrivateHeapScope heap;
    SliceList list;
    SliceCursor cursor;
};

TEST_F(SliceCursorTest, BoundariesLimitsAndTheSpareEntry)
{
    EXPECT_TRUE(cursor.IsSourceReady());
    EXPECT_EQ(cursor.LastSliceIndex(), 4);
    cursor.sliceIndex = 1;
    EXPECT_EQ(cursor.SliceStart(), 100);
    EXPECT_EQ(cursor.NextSliceStart(), 250);
    EXPECT_EQ(cursor.SliceLength(), 150);
    cursor.sliceIndex = 4; // the last boundary: the next one is the spare entry
    EXPECT_EQ(cursor.NextSliceStart(), 0);
    EXPECT_EQ(cursor.ScaledSliceEnd(), 0);
    cursor.sliceIndex = 9; // beyond the table
    EXPECT_EQ(cursor.SliceStart(), 0);
    EXPECT_EQ(cursor.SliceLength(), 0);

    struct Case
    {
        int32_t limit;
        int32_t index;
        bool last;
        bool past;
    };
    for (const Case& c : {Case{0, 3, true, false}, Case{0, 4, false, true}, Case{2, 1, true, false},
                          Case{2, 2, false, true}, Case{99, 3, true, false}, Case{99, 4, false, true}}) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " index " << c.index);
        list.index2 = c.limit;
        cursor.sliceIndex = c.index;
        EXPECT_EQ(cursor.IsLastSlice(), c.last);
        EXPECT_EQ(cursor.IsPastLastSlice(), c.past);
    }
}

TEST_F(SliceCursorTest, NextSliceFollowsLoopsWithTheirCounts)
{
    struct Case
    {
        LoopRecord loop;
        std::vector<int32_t> walk;
    };
    const Case cases[] = {
        // Slices 1..2 twice more: the index returns at the slice past the loop's end.
        {{.start = 1, .length = 2, .count = 2, .mode = 3}, {1, 2, 3, 1, 2, 3, 1, 2, 3, 4}},
        // Endless: never leaves.
        {{.start = 1, .length = 2, .count = 0, .mode = 4}, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1}},
        // Mode 2 and below never loop.
        {{.start = 1, .length = 2, .count = 0, .mode = 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // A loop whose end lies beyond the table (file data) counts as inactive.
        {{.start = 3, .length = 5, .count = 0, .mode = 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {{.start = -1, .length = 2, .count = 0, .mode = 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop.start << "+" << c.loop.length << " x"
                                        << c.loop.count << " mode " << int(c.loop.mode));
        list.loops[0] = c.loop;
        cursor.Reset();
        EXPECT_EQ(Walk(10), c.walk);
    }
}

TEST_F(SliceCursorTest, NextSliceStepsRateAndTail)
{
    list.loops[0] = {.start = 1, .length = 2, .count = 1, .mode = 3};
    list.loops[1] = {.start = 0, .length = 1, .count = 0, .mode = 4};
    cursor.Reset();
    EXPECT_EQ(cursor.sliceLoopSlot, 0);
    EXPECT_EQ(cursor.sliceLoopCountLeft, 1);

    // (1) A new rate: the time line restarts at the slice's end, scaled.
    cursor.pendingRate = 2.0;
    cursor.fadeOutGain = 0.25f;
    cursor.readFrame = 37;
    EXPECT_EQ(cursor.NextSlice(), 100);
    EXPECT_EQ(cursor.rate, 2.0);
    EXPECT_EQ(cursor.timePos, 200);
    // (4) The slice left becomes the tail.
    EXPECT_EQ(cursor.tailFrame, 37);
    EXPECT_FLOAT_EQ(cursor.tailGain, 0.25f);
    EXPECT_EQ(cursor.fadeInGain, 0.0f);
    EXPECT_EQ(cursor.fadeOutGain, 1.0f);
    EXPECT_EQ(cursor.ScaledSliceStart(), 200);
    EXPECT_EQ(cursor.ScaledSliceEnd(), 500);

    cursor.NextSlice(); // 2
    cursor.NextSlice(); // 3: past the loop's end
    EXPECT_TRUE(cursor.IsPastLoopEnd());
    EXPECT_EQ(cursor.ScaledSliceEnd(), 200); // the loop's first slice, scaled
    // (2) Back to the loop's start; the last pass moves to the next slot, (3) which is endless.
    EXPECT_EQ(cursor.NextSlice(), 100);
    EXPECT_EQ(cursor.timePos, 200);
    EXPECT_EQ(cursor.sliceLoopSlot, 1);
    EXPECT_EQ(cursor.sliceLoopCountLeft, SliceCursor::kEndless);
    EXPECT_EQ(Walk(4), (std::vector<int32_t>{0, 1, 0, 1}));
}

TEST_F(SliceCursorTest, SaveAndRestoreTakeBackAWalk)
{
    list.loops[0] = {.start = 1, .length = 1, .count = 1, .mode = 3};
    cursor.Reset();
    cursor.NextSlice();
    cursor.SaveState();
    EXPECT_EQ(cursor.lookAhead, 1);
    cursor.pendingRate = 3.0; // not taken while looking ahead
    cursor.NextSlice();
    cursor.NextSlice();
    cursor.ended = 1;
    EXPECT_EQ(cursor.rate, 1.0);
    cursor.RestoreState();
    EXPECT_EQ(cursor.lookAhead, 0);
    EXPECT_EQ(cursor.sliceIndex, 1);
    EXPECT_EQ(cursor.readFrame, 100);
    EXPECT_EQ(cursor.sliceLoopSlot, 0);
    EXPECT_EQ(cursor.sliceLoopCountLeft, 1);
    EXPECT_EQ(cursor.ended, 0);
}

class TSliceTableTest : public ::testing::Test
{
protected:
    void Use(std::initializer_list<int32_t> positions, int32_t length,
             std::initializer_list<float> values = {})
    {
        FillList(list, positions, length, values);
        table.sliceSource = &list;
        table.Reset();
    }

    PrivateHeapScope heap;
    SliceList list;
    TSliceTable table;
};

TEST_F(TSliceTableTest, FindSlicePicksTheNearestSliceAndItsWindows)
{
    Use({0, 200, 400, 600, 800, 1000}, 1000);
    struct Case
    {
        double position;
        bool found;
        int32_t index;
        int32_t offset;
        float remaining;
    };
    const Case cases[] = {
        {210.0, true, 1, 200, 200.0f},
        {300.0, true, 1, 200, 200.0f}, // a tie takes the lower boundary
        {310.0, true, 2, 400, 200.0f},
        {990.0, true, 4, 800, 200.0f}, // never the last boundary
        {1000.0, false, 5, 0, 0.0f},   // at the sample's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        table.mainOffset = 77;
        table.playPosition = c.position;
        EXPECT_EQ(table.FindSlice(), c.found);
        EXPECT_EQ(table.sliceIndex, c.index);
        EXPECT_EQ(table.fadeOffset, 77); // the fading reader goes on from the main one
        if (!c.found)
            continue;
        EXPECT_EQ(table.mainOffset, c.offset);
        EXPECT_EQ(table.mainRemaining, c.remaining);
        EXPECT_EQ(table.fadeRemaining, c.remaining);
        EXPECT_EQ(table.crossfadeGain, 0.0f);
        EXPECT_FLOAT_EQ(table.crossfadeStep, 1.0f / c.remaining);
        EXPECT_EQ(table.transientGrain, 0);
    }

    table.playPosition = 600.0;
    table.endPoint = 500;
    EXPECT_FALSE(table.FindSlice());
}

TEST_F(TSliceTableTest, FindSliceWrapsAtTheLoopEnd)
{
    Use({0, 200, 400, 600, 800, 1000}, 1000);
    table.loopStart = 100;
    table.loopEnd = 500;
    table.playPosition = 520.0;
    table.SaveState();
    ASSERT_TRUE(table.FindSlice());
    EXPECT_EQ(table.playPosition, 100.0);
    EXPECT_EQ(table.wrapped, 1);
    EXPECT_EQ(table.sliceIndex, 0);
    // Restoring keeps the wrapped flag; saving clears it.
    table.RestoreState();
    EXPECT_EQ(table.playPosition, 520.0);
    EXPECT_EQ(table.wrapped, 1);
    table.SaveState();
    EXPECT_EQ(table.wrapped, 0);
}

TEST_F(TSliceTableTest, TransientGrains)
{
    // Boundary 2 is a transient: its grain runs to the next transient or the length limit.
    Use({0, 200, 400, 600, 800, 1000}, 1000, {0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f});
    table.playPosition = 400.0;
    ASSERT_TRUE(table.FindSlice());
    EXPECT_EQ(table.mainOffset, 400);
    EXPECT_EQ(table.mainRemaining, 600.0f);
    EXPECT_EQ(table.fadeRemaining, 12.0f); // 200 >> 4
    EXPECT_EQ(table.transientGrain, 1);
    table.maxTransientGrain = 250;
    ASSERT_TRUE(table.FindSlice());
    EXPECT_EQ(table.mainRemaining, 400.0f); // to the first boundary from 650 on
    table.transientGrains = 0;
    ASSERT_TRUE(table.FindSlice());
    EXPECT_EQ(table.mainRemaining, 200.0f);
    EXPECT_EQ(table.transientGrain, 0);

    // Two slices ahead of a transient: the fading reader starts over at the grain.
    table.transientGrains = 1;
    table.playPosition = 0.0;
    table.mainOffset = 55;
    ASSERT_TRUE(table.FindSlice());
    EXPECT_EQ(table.fadeOffset, 0);
}

TEST_F(TSliceTableTest, GrainBeforeATransientIsStretchedOverIt)
{
    Use({0, 200, 400, 600, 800, 1000}, 1000, {0.0f, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f});
    // Speed 1: the next step already reaches the transient, so the grain is the transient's.
    table.playPosition = 410.0;
    ASSERT_TRUE(table.FindSlice());
    EXPECT_EQ(table.mainOffset, 600);
    EXPECT_EQ(table.mainRemaining, 400.0f);
    // Speed 0.2: two steps of 40 stay nearest to slice 2, so the grain starts 400 frames
    // before the transient.
    table.speed = 0.2f;
    table.playPosition = 410.0;
    ASSERT_TRUE(table.FindSlice());
    EXPECT_EQ(table.mainOffset, 200);
    EXPECT_EQ(table.mainRemaining, 800.0f);
    // A transient inside that stretch halves the distance to it.
    list.SetValue(1, 0.9f);
    table.playPosition = 410.0;
    ASSERT_TRUE(table.FindSlice());
    EXPECT_EQ(table.mainOffset, 500);
    EXPECT_EQ(table.mainRemaining, 500.0f);
}

TEST_F(TSliceTableTest, EmptyFadeSwitchesAtOnce)
{
    // A transient slice of 10 frames: its fade (10 >> 4) is empty.
    Use({0, 400, 410, 1000}, 1000, {0.0f, 0.9f, 0.0f, 0.0f});
    table.playPosition = 400.0;
    ASSERT_TRUE(table.FindSlice());
    EXPECT_EQ(table.fadeRemaining, 0.0f);
    EXPECT_EQ(table.crossfadeStep, 1.0f);
}

TEST_F(TSliceTableTest, SpeedFactorAndAdvance)
{
    Use({0, 1000}, 1000);
    table.SetupFromGroup(2.0f);
    table.tune = 0.5f;
    EXPECT_FLOAT_EQ(table.SpeedFactor(), 4.0f);
    table.Advance(100);
    EXPECT_DOUBLE_EQ(table.playPosition, 400.0);
    table.tune = -1.0f;
    EXPECT_FLOAT_EQ(table.SpeedFactor(), 0.5f);
    table.SetupFromGroup(-3.0f);
    EXPECT_FLOAT_EQ(table.speed, 0.01f);
}

} // namespace
} // namespace notara::test
