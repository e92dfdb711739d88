#include "engine/core/VoiceAreaLayout.h"

#include <gtest/gtest.h>

namespace {

TEST(VoiceAreaLayoutTest, RoundingAlwaysGrows)
{
    const struct
    {
        int32_t size, entry;
    } entries[] = {{0, 8}, {8, 16}, {13, 16}, {15, 16}, {16, 24}};
    for (const auto& c : entries)
        EXPECT_EQ(VoiceAreaLayout::RoundEntry(c.size), c.entry) << c.size;

    const struct
    {
        int32_t total, rounded;
    } totals[] = {{31164, 31168}, {31168, 31232}, {0, 64}, {63, 64}};
    for (const auto& c : totals)
        EXPECT_EQ(VoiceAreaLayout::RoundTotal(c.total), c.rounded) << c.total;
}

TEST(VoiceAreaLayoutTest, PlacesFollowEachOtherAndTheSliceStaysAligned)
{
    const int32_t modules[8] = {100, 0, 0, 0, 0, 0, 0, 7};
    const VoiceAreaLayout layout = VoiceAreaLayout::Compute(600, modules, 1000);

    EXPECT_EQ(layout.sizes[0], 608);
    EXPECT_EQ(layout.sizes[1], 104);
    EXPECT_EQ(layout.sizes[2], 8);
    EXPECT_EQ(layout.sizes[8], 8);
    EXPECT_EQ(layout.sizes[9], 1000); // the last region is used as it is

    // 48 x 608 + 104 + 6 x 8 + 8 + 1000 = 30344 -> 30400
    EXPECT_EQ(layout.voiceAreaSize, 30400);
    EXPECT_EQ(layout.ModulatorOffset(47), 47 * 608);
    EXPECT_EQ(layout.ModuleOffset(0), 48 * 608);
    EXPECT_EQ(layout.ModuleOffset(1), 48 * 608 + 104);
    EXPECT_EQ(layout.LastRegionOffset(), 48 * 608 + 104 + 7 * 8);
    EXPECT_LE(layout.LastRegionOffset() + layout.sizes[9], layout.voiceAreaSize);
}

} // namespace
