// The automation seam the MIDI road and the standard controllers use: the list's replacement
// and capacity rules and the smoothing that an assignment's delay gives at the engine's rate.
#include <cmath>

#include <gtest/gtest.h>

#include "model/AutObj.h"
#include "model/AutomationList.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

TEST(AutomationListTest, SameParameterTypeAndModuleIsReplacedNotDuplicated)
{
    AutomationList list;
    AutObj* first = list.Add(nullptr, 116, AutObj::kTypeMidiController, 3, -1, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->slot, 3);
    EXPECT_EQ(first->groupIdx, -1);
    EXPECT_EQ(first->modIdx, 0); // below 0 counts as module 0
    EXPECT_EQ(first->enabled, 1);
    EXPECT_FLOAT_EQ(first->smoothing, AutObj::kDefaultSmoothing);
    first->midiCC = 7;

    // Module -1 and 0 are the same module: the second replaces the first and starts afresh.
    AutObj* second = list.Add(nullptr, 116, AutObj::kTypeMidiController, 3, -1, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Find(116, AutObj::kTypeMidiController, -1), second);
    EXPECT_EQ(second->midiCC, 0);
    EXPECT_EQ(list.hasMidiController, 1);
    EXPECT_EQ(list.hasHostAutomation, 0);

    // Another type or another module is a second assignment.
    EXPECT_NE(list.Add(nullptr, 116, AutObj::kTypeHostAutomation, 3, -1, 0), nullptr);
    EXPECT_NE(list.Add(nullptr, 116, AutObj::kTypeMidiController, 3, 2, 1), nullptr);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.hasHostAutomation, 1);
    EXPECT_EQ(list.Find(116, 5, 0), second); // type 5: any type, first in the list
}

// The list hands out at most 255 entries. A replacement in a full list still works: the old
// assignment goes and its place is taken, so nothing is lost.
TEST(AutomationListTest, FullListRefusesNewParametersButStillReplaces)
{
    AutomationList list;
    for (int32_t module = 0; module < AutomationList::kCapacity - 1; ++module)
        ASSERT_NE(list.Add(nullptr, 116, AutObj::kTypeMidiController, 0, -1, module), nullptr) << module;
    EXPECT_EQ(list.Count(), 255);
    EXPECT_EQ(list.Add(nullptr, 5, AutObj::kTypeMidiController, 0, -1, 0), nullptr);
    EXPECT_EQ(list.Add(nullptr, 6, AutObj::kTypeMidiController, 0, -1, 0), nullptr);
    EXPECT_EQ(list.Count(), 255);
    EXPECT_EQ(list.Find(5, 5, 0), nullptr);

    AutObj* replaced = list.Add(nullptr, 116, AutObj::kTypeMidiController, 0, -1, 100);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(list.Find(116, AutObj::kTypeMidiController, 100), replaced);
    EXPECT_EQ(list.Count(), 255);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.hasMidiController, 0);
    EXPECT_NE(list.Add(nullptr, 5, AutObj::kTypeMidiController, 0, -1, 0), nullptr);
}

// The smoothing brings a step to within 1 % after the delay: (1 - s)^blocks = 0.01 with
// blocks = ms × 0.001 × rate / 512. A delay that spans no time moves at once.
TEST(AutomationListTest, DelaySetsTheSmoothingAtTheEngineRate)
{
    EngineTestBench bench;
    AutomationList list;
    AutObj* object = list.Add(bench.engine.get(), 116, AutObj::kTypeMidiController, 0, -1, 0);
    ASSERT_NE(object, nullptr);
    struct Case
    {
        int32_t rate;
        float ms;
        double blocks; // 0: expect 1.0
    };
    const Case cases[] = {
        {51200, 100.0f, 10.0},
        {44100, 10.0f, 10.0 * 0.001 * 44100.0 / 512.0}, // the standard controllers' delay
        {96000, 2000.0f, 375.0},
        {44100, 0.0f, 0.0},
        {44100, -5.0f, 0.0},
        {44100, std::nanf(""), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.ms << " ms");
        bench.engine->SetSampleRate(c.rate);
        object->SetDelayMs(c.ms);
        if (std::isnan(c.ms))
            EXPECT_TRUE(std::isnan(object->delayMS));
        else
            EXPECT_EQ(object->delayMS, c.ms);
        if (c.blocks == 0.0) {
            EXPECT_EQ(object->smoothing, 1.0f);
            continue;
        }
        ASSERT_GT(object->smoothing, 0.0f);
        ASSERT_LE(object->smoothing, 1.0f);
        EXPECT_NEAR(std::pow(1.0 - double(object->smoothing), c.blocks), 0.01, 1e-5);
    }

    // No engine: nothing to take the rate from.
    AutObj* detached = list.Add(nullptr, 117, AutObj::kTypeMidiController, 0, -1, 0);
    ASSERT_NE(detached, nullptr);
    detached->SetDelayMs(10.0f);
    EXPECT_EQ(detached->smoothing, 1.0f);
}

} // namespace
} // namespace notara::test
