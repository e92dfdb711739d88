#include <gtest/gtest.h>

#include "params/ParamCatalogue.h"
#include "engine/core/ParamDescriptorTable.h"

namespace {

TEST(ParamCatalogue, KeysAndIdsBothWays)
{
    EXPECT_EQ(ParamIdOfKey("lfo_rect"), 140);
    EXPECT_STREQ(ParamKeyOfId(140), "lfo_rect");
    EXPECT_EQ(ParamIdOfKey("cutoff"), 2);
    // Keys are not display names and are compared with their case.
    EXPECT_EQ(ParamIdOfKey("Cutoff"), -1);
    EXPECT_EQ(ParamIdOfKey("CUTOFF"), -1);
    EXPECT_EQ(ParamIdOfKey(""), -1);
    EXPECT_EQ(ParamIdOfKey(nullptr), -1);

    // Every key names exactly one id, and that id writes the same key back.
    int keyed = 0;
    for (int32_t id = -1; id < 300; ++id) {
        const char* key = ParamKeyOfId(id);
        if (key == nullptr)
            continue;
        ++keyed;
        EXPECT_EQ(ParamIdOfKey(key), id) << key;
    }
    EXPECT_EQ(keyed, 102);
}

TEST(ParamCatalogue, KeylessIdsAndLevels)
{
    // 17 is a key without a setting of its own (and without a descriptor row).
    EXPECT_STREQ(ParamKeyOfId(17), "filter_eq_first");
    EXPECT_EQ(ParamLevelsOf(17), uint32_t(kParamLevelNone));
    EXPECT_EQ(ParamDescriptorAt(17)->name, nullptr);
    // 34..36 are described but have no key.
    for (int32_t id : {34, 35, 36}) {
        EXPECT_EQ(ParamKeyOfId(id), nullptr) << id;
        EXPECT_NE(ParamDescriptorAt(id)->name, nullptr) << id;
    }
    // The three further ids that SetParameter writes go by names, not keys.
    EXPECT_EQ(ParamKeyOfId(167), nullptr);
    EXPECT_STREQ(ParamNameOfId(167), "output");
    EXPECT_STREQ(ParamNameOfId(236), "rv_bypass");
    EXPECT_STREQ(ParamNameOfId(279), "automation_feedback");
    EXPECT_EQ(ParamIdOfKey("rv_bypass"), -1);
    EXPECT_STREQ(ParamNameOfId(116), "volume");

    EXPECT_EQ(ParamLevelsOf(118), uint32_t(kParamLevelGroup | kParamLevelInstrument));
    EXPECT_EQ(ParamLevelsOf(123), uint32_t(kParamLevelGroup));
    EXPECT_EQ(ParamLevelsOf(98), uint32_t(kParamLevelInstrument));
    EXPECT_EQ(ParamLevelsOf(4), uint32_t(kParamLevelNone));
}

} // namespace
