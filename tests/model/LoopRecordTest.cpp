#include "model/LoopRecord.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(LoopRecord, ScaleLoopPositionsRoundsHalfUpAndSaturates)
{
    struct Case { int32_t start, length; double factor; bool multiply; int32_t start2, length2; };
    const Case cases[] = {
        {3, 5, 2.0, false, 2, 3},
        {3, 5, 1.5, true, 5, 8},
        {-3, -1, 2.0, false, -1, 0},  // -1.5+0.5 = -1; -0.5+0.5 = 0
        {-1, -2, 4.0, false, 0, 0},   // magnitudes below 1 become 0
        {INT32_MAX, INT32_MIN, 4.0, true, INT32_MAX, INT32_MIN},
        {2000000000, 7, 0.5, false, INT32_MAX, 14},
        {10, 20, 0.0, false, 10, 20}, // no division by 0
        {10, 20, 0.0, true, 0, 0},
    };
    for (const Case& c : cases) {
        LoopRecord table[kLoopTableSize];
        table[5] = {c.start, c.length, 2, 1, 3, 1, 0.5f, 7};
        ScaleLoopPositions(table, c.factor, c.multiply);
        EXPECT_EQ(table[5].start, c.start2) << c.start << " " << c.factor;
        EXPECT_EQ(table[5].length, c.length2) << c.length << " " << c.factor;
        // Only the positions move.
        EXPECT_EQ(table[5].count, 2);
        EXPECT_EQ(table[5].crossfade, 7);
        EXPECT_EQ(table[5].mode, 3);
        EXPECT_EQ(table[5].tuning, 0.5f);
    }
}

TEST(LoopRecord, ScaleLoopPositionsScalesInactiveLoopsAndLeavesTheSentinel)
{
    LoopRecord table[kLoopTableSize];
    table[0] = {100, 50, 0, 0, 0, 0, 1.0f, 0};
    table[8].start = 100;
    ScaleLoopPositions(table, 2.0, true);
    EXPECT_EQ(table[0].start, 200);
    EXPECT_EQ(table[0].length, 100);
    EXPECT_EQ(table[8].start, 100);
}

TEST(LoopRecord, LoopTablesEqualComparesActiveLoopsOnly)
{
    auto table = [](int8_t mode, float tuning) {
        struct T { LoopRecord loops[kLoopTableSize]; } t;
        t.loops[3] = {1000, 5000, 0, 0, mode, 0, tuning, 0};
        return t;
    };
    struct Case { int8_t modeA; float tuningA; int8_t modeB; float tuningB; bool equal; };
    const Case cases[] = {
        {3, 1.0f, 3, 1.0f, true},
        {3, 1.0f, 3, 1.0000005f, true},
        {3, 1.0f, 3, 1.000002f, false},
        {3, 1.0f, 0, 1.0f, false},  // active against inactive
        {1, 1.0f, 4, 1.0f, false},
        {0, 1.0f, 2, 9.0f, true},   // both inactive, whatever else they hold
        {-1, 1.0f, 0, 1.0f, true},
    };
    for (const Case& c : cases) {
        auto a = table(c.modeA, c.tuningA);
        auto b = table(c.modeB, c.tuningB);
        EXPECT_EQ(LoopTablesEqual(a.loops, b.loops), c.equal) << int(c.modeA) << " " << int(c.modeB);
    }
    auto a = table(3, 1.0f);
    auto b = table(3, 1.0f);
    b.loops[3].changed = 1;
    EXPECT_TRUE(LoopTablesEqual(a.loops, b.loops));
    for (int32_t LoopRecord::*field : {&LoopRecord::start, &LoopRecord::length, &LoopRecord::count,
                                       &LoopRecord::crossfade}) {
        auto c = table(3, 1.0f);
        c.loops[3].*field += 1;
        EXPECT_FALSE(LoopTablesEqual(a.loops, c.loops));
    }
    b.loops[3].alternating = 1;
    EXPECT_FALSE(LoopTablesEqual(a.loops, b.loops));
}

} // namespace
