#include "model/LoopCursor.h"

#include <gtest/gtest.h>

#include "model/SliceList.h"
#include "model/VoiceMonitor.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

constexpr int32_t kPositions[] = {0, 100, 200, 300, 400, 500};

class LoopCursorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cursor.source = &slices;
        cursor.positions = kPositions;
        cursor.count = 6;
        cursor.firstIndex = 0;
        cursor.endIndex = 5;
    }

    void SetLoop(int slot, int8_t mode, int32_t start, int32_t length, int32_t count)
    {
        slices.loops[slot].mode = mode;
        slices.loops[slot].start = start;
        slices.loops[slot].length = length;
        slices.loops[slot].count = count;
    }

    SliceList slices;
    LoopCursor cursor;
};

TEST_F(LoopCursorTest, StartStoresTheNoteAndPicksTheFirstSustainingLoop)
{
    SetLoop(0, 1, 0, 2, 0); // a one-shot loop does not sustain
    SetLoop(2, 3, 1, 2, 4);
    cursor.index = 4;
    cursor.mark = 2;
    ASSERT_TRUE(cursor.Start(60, 100, 3, 17, 1.5f));
    EXPECT_EQ(cursor.running, 1);
    EXPECT_EQ(cursor.index, 0);
    EXPECT_EQ(cursor.base, 0);
    EXPECT_EQ(cursor.mark, -1);
    EXPECT_EQ(cursor.offset, 17);
    EXPECT_EQ(cursor.key, 60);
    EXPECT_EQ(cursor.velocity, 100);
    EXPECT_EQ(cursor.channel, 3);
    EXPECT_EQ(cursor.rate, 1.5f);
    EXPECT_EQ(cursor.loopSlot, 2);
    EXPECT_EQ(cursor.loopPassesLeft, 4);

    SetLoop(2, 0, 1, 2, 4);
    cursor.firstIndex = 2;
    ASSERT_TRUE(cursor.Start(60, 100, 3, 0, 1.0f));
    EXPECT_EQ(cursor.base, 200);
    EXPECT_EQ(cursor.loopSlot, 8);
}

TEST_F(LoopCursorTest, StartWithoutSourceTableOrValidFirstIndexStaysStopped)
{
    struct Case
    {
        bool source, positions;
        int32_t firstIndex;
    };
    const Case cases[] = {{false, true, 0}, {true, false, 0}, {true, true, 6}, {true, true, -1}};
    for (const Case& c : cases) {
        LoopCursor fresh;
        fresh.source = c.source ? &slices : nullptr;
        fresh.positions = c.positions ? kPositions : nullptr;
        fresh.count = 6;
        fresh.firstIndex = c.firstIndex;
        fresh.endIndex = 5;
        fresh.running = 1;
        EXPECT_FALSE(fresh.Start(60, 100, 1, 0, 1.0f)) << c.source << c.positions << c.firstIndex;
        EXPECT_EQ(fresh.running, 0);
        EXPECT_EQ(fresh.index, 5); // a listed sequence ends at its first processing
    }
}

// The table taken from a zone's list in place: positions skip the entries' values, the slice
// limit shortens the table to the limit's position, a list without a slice gives none.
TEST(LoopCursorBindTest, TakesTheTableFromTheSliceList)
{
    notara::test::PrivateHeapScope heap;
    struct Case
    {
        int32_t entries, index1, index2;
        int32_t count, firstIndex, endIndex; // expected
    };
    const Case cases[] = {
        {6, -1, -1, 6, 0, 6}, // no first slice, no limit
        {6, 2, 0, 6, 2, 6},   // a limit of 0 is none
        {6, 1, 3, 4, 1, 4},   // slices 1 and 2; position 3 ends slice 2
        {6, 0, 5, 6, 0, 6},   // a limit at the last slice changes nothing
        {1, 0, 0, 0, -1, -1}, // one boundary: no slice, no table
        {0, 0, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " " << c.index1 << " " << c.index2);
        SliceList list;
        if (c.entries > 0) {
            ASSERT_TRUE(list.Resize(c.entries, 0));
        }
        for (int32_t i = 0; i < c.entries; ++i) {
            list.SetPosition(i, 100 * i);
            list.SetValue(i, -1.0f);
        }
        list.index1 = c.index1;
        list.index2 = c.index2;
        LoopCursor cursor;
        cursor.Bind(&list);
        EXPECT_EQ(cursor.source, &list);
        EXPECT_EQ(cursor.count, c.count);
        EXPECT_EQ(cursor.firstIndex, c.firstIndex);
        EXPECT_EQ(cursor.endIndex, c.endIndex);
        EXPECT_EQ(cursor.positions != nullptr, c.count > 0);
        for (int32_t i = 0; i < cursor.count; ++i)
            EXPECT_EQ(cursor.Position(i), 100 * i) << i;
    }
}

TEST_F(LoopCursorTest, AdvanceLoopsKeepingTimeThenMovesToTheNextLoop)
{
    SetLoop(1, 3, 1, 2, 2);  // slices 1..2, two more passes
    SetLoop(2, 3, 4, 5, 0);  // reaches past the table: passed over
    SetLoop(3, 4, 3, 1, 0);  // slice 3, endless
    ASSERT_TRUE(cursor.Start(60, 100, 1, 0, 1.0f));
    ASSERT_EQ(cursor.loopSlot, 1);

    const struct
    {
        int32_t index, base, loopSlot, passes;
    } steps[] = {
        {1, 0, 1, 2},   {2, 0, 1, 2},
        {1, -200, 1, 1}, // the slice at 300 plays slice 1 at the same time
        {2, -200, 1, 1},
        {1, -400, 3, 0}, // last pass done: loop 2 is skipped, loop 3 is next
        {2, -400, 3, 0}, {3, -400, 3, 0},
        {3, -500, 3, 0}, {3, -600, 3, 0}, // endless
    };
    int32_t previous = cursor.index;
    for (const auto& s : steps) {
        const int32_t timeBefore = kPositions[previous + 1] - cursor.base;
        cursor.Advance();
        EXPECT_EQ(cursor.mark, previous);
        EXPECT_EQ(cursor.index, s.index);
        EXPECT_EQ(cursor.base, s.base);
        EXPECT_EQ(cursor.loopSlot, s.loopSlot);
        EXPECT_EQ(cursor.loopPassesLeft, s.passes);
        EXPECT_EQ(kPositions[cursor.index] - cursor.base, timeBefore) << "time runs on";
        previous = cursor.index;
    }
}

TEST_F(LoopCursorTest, WithoutLoopsTheIndexRunsToTheEnd)
{
    ASSERT_TRUE(cursor.Start(60, 100, 1, 0, 1.0f));
    for (int i = 1; i <= 7; ++i) {
        cursor.Advance();
        EXPECT_EQ(cursor.index, i);
        EXPECT_EQ(cursor.base, 0);
    }
}

TEST(ValueTrackerTest, FirstValueAfterResetOpensTheRange)
{
    ValueTracker tracker;
    tracker.Update(0.5f);
    EXPECT_EQ(tracker.state, 6);
    EXPECT_EQ(tracker.minimum, 0.5f);
    EXPECT_EQ(tracker.maximum, 0.5f);
    tracker.Update(-1.0f);
    tracker.Update(2.0f);
    tracker.Update(0.25f);
    EXPECT_EQ(tracker.value, 0.25f);
    EXPECT_EQ(tracker.minimum, -1.0f);
    EXPECT_EQ(tracker.maximum, 2.0f);
    tracker.Reset();
    EXPECT_EQ(static_cast<int8_t>(tracker.state), -1);
    tracker.Update(3.0f);
    EXPECT_EQ(tracker.minimum, 3.0f);
}

} // namespace
