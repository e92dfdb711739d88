#include <gtest/gtest.h>

#include <string>

#include "model/ModAssignment.h"
#include "modulation/core/ModTargetNames.h"

namespace {

TEST(ModulationRecordsTest, EveryNamedCodeReadsBackToItself)
{
    for (int code = 1; code <= 97; ++code) {
        const char* name = ModTargetName(code);
        if (code == 38 || code == 41) {
            EXPECT_EQ(name, nullptr) << code;
            continue;
        }
        ASSERT_NE(name, nullptr) << code;
        int16_t back = -7;
        EXPECT_TRUE(ModTargetFromName(name, &back)) << name;
        EXPECT_EQ(back, code) << name;
    }
    // A few keywords as the patch files spell them.
    EXPECT_STREQ(ModTargetName(12), "intensity_upper");
    EXPECT_STREQ(ModTargetName(29), "sendLevelReverb");
    EXPECT_STREQ(ModTargetName(49), "dbd_decay2");
    EXPECT_STREQ(ModTargetName(57), "ev8_level8");
    EXPECT_STREQ(ModTargetName(58), "ev8_time1");
    EXPECT_STREQ(ModTargetName(97), "arp32step_v32");
}

TEST(ModulationRecordsTest, KeywordLookupEdges)
{
    for (int code : {0, 38, 41, -1, 98, 1000})
        EXPECT_EQ(ModTargetName(code), nullptr) << code;

    int16_t code = 5;
    EXPECT_TRUE(ModTargetFromName("intensity_nc", &code));
    EXPECT_EQ(code, 11);
    EXPECT_STREQ(ModTargetName(code), "intensity");

    for (const char* rejected : {"Volume", "", "intensity_", "arp32step_v33", "ev8_level9"}) {
        code = 5;
        EXPECT_FALSE(ModTargetFromName(rejected, &code)) << rejected;
        EXPECT_EQ(code, 5) << rejected;
    }
    EXPECT_FALSE(ModTargetFromName(nullptr, &code));
}

TEST(ModulationRecordsTest, ControlStepFollowsTheOnlyTarget)
{
    struct Case
    {
        int count;
        int16_t target;
        int32_t step;
    };
    const Case cases[] = {
        {1, 1, 1},   {1, 3, 1},   {1, 4, 32},  {1, 5, 32},   {1, 6, 1},   {1, 8, 1},  {1, 9, 32},
        {1, 14, 32}, {1, 26, 32}, {1, 27, 1},  {1, 31, 1},   {1, 32, 32}, {1, 37, 32}, {1, 38, 1},
        {1, 40, 1},  {1, 41, 1},  {1, 42, 32}, {1, 97, 32},  {1, 0, 1},   {0, 4, 1},  {2, 4, 1},
        {17, 4, 1},  {-5, 4, 1},
    };
    for (const Case& c : cases) {
        ModAssignmentList list;
        list.ClearAssignments();
        list.targetCount = c.count;
        list.targets[0].target = c.target;
        list.targets[1].target = c.target;
        EXPECT_EQ(ControlStepForTarget(list), c.step) << c.count << " x " << c.target;
    }
}

} // namespace
