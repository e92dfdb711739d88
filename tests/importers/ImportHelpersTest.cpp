#include <gtest/gtest.h>

#include "importers/framework/ImportHelpers.h"
#include "model/RoutingEntry.h"

namespace {

TEST(ImportHelpers, NamesakeIndexLowestSetBitMarksAndLoops)
{
    const char* names[] = {"Piano", "Organ", "piano", "Piano", "", nullptr};
    const auto nameAt = [&](int32_t i) { return names[i]; };
    const int32_t expected[] = {0, 0, 1, 2, 0, 1};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(NamesakeIndex(6, nameAt, i), expected[i]) << i;
    EXPECT_EQ(NamesakeIndex(6, nameAt, 6), 0);
    EXPECT_EQ(NamesakeIndex(6, nameAt, -1), 0);

    const struct
    {
        uint32_t mask;
        int32_t bit;
    } bits[] = {{1, 0}, {0x30, 4}, {0x80000000u, 31}, {0, 32}};
    for (const auto& b : bits)
        EXPECT_EQ(LowestSetBit(b.mask), b.bit) << b.mask;

    RoutingEntry entry;
    entry.tableMask[1] = 0x1;
    SetModTablePointMark(entry, 37, true);
    EXPECT_EQ(entry.tableMask[1], 0x21u);
    SetModTablePointMark(entry, 37, false);
    EXPECT_EQ(entry.tableMask[1], 0x1u);
    EXPECT_EQ(entry.tableMask[0] | entry.tableMask[2] | entry.tableMask[3], 0u);

    LoopRecord loops[kLoopTableSize];
    for (LoopRecord& loop : loops)
        loop = LoopRecord{5, 6, 7, 1, 3, 1, 2.0f, 9};
    InitImportedLoops(loops);
    for (const LoopRecord& loop : loops) {
        EXPECT_EQ(loop.start, 0);
        EXPECT_EQ(loop.length, 0);
        EXPECT_EQ(loop.mode, 0);
        EXPECT_EQ(loop.tuning, 1.0f);
        EXPECT_EQ(loop.crossfade, 0);
    }
}

} // namespace
