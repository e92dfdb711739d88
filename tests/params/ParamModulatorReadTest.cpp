#include <bit>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr ParamMode kModes[] = {ParamMode::Raw, ParamMode::Normalized, ParamMode::Text, ParamMode(0)};

// Slot 0 holds an instrument with one group whose modulator slots and routing entries the
// tests fill.
class ParamModulatorRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Instrument* instrument = bench.Build(0, {ZoneSpec{}});
        ASSERT_NE(instrument, nullptr);
        group = instrument->groups[0];
    }

    ParamValue Get(int32_t id, int32_t module, int32_t sub = 0, int32_t groupIndex = 0,
                   ParamMode mode = ParamMode::Raw)
    {
        return bench.engine->GetParameter(0, id, mode, module, groupIndex, sub);
    }

    EngineTestBench bench;
    Group* group = nullptr;
};

TEST_F(ParamModulatorRead, ModulesAndLevels)
{
    group->modulators[3].kind = ModKind::kLfo;
    group->routings[20].source = 4;
    group->routings[20].ccNumber = 200;
    EXPECT_EQ(Get(243, 3).asInt, ModKind::kLfo);
    // Module 20: the routing entry only; module 40 and -1: nothing.
    EXPECT_TRUE(Get(243, 20).IsZero());
    EXPECT_EQ(Get(269, 20).asInt, 4);
    EXPECT_EQ(Get(270, 20).asInt, 200); // zero-extended
    for (const int32_t module : {40, -1}) {
        EXPECT_TRUE(Get(269, module).IsZero());
        EXPECT_TRUE(Get(249, module).IsZero());
    }
    // The instrument level has no case.
    EXPECT_TRUE(Get(243, 3, 0, -1).IsZero());
    // Fault: a slot's note value without a slot is the zero cell, not a read through null.
    EXPECT_TRUE(Get(248, 20).IsZero());
}

TEST_F(ParamModulatorRead, KindsTypesAndAssignments)
{
    ModSlot& empty = group->modulators[0];
    empty.kind = ModKind::kNone;
    group->modulators[1].kind = ModKind::kGlide;
    EXPECT_EQ(Get(244, 0).asInt, -1);
    EXPECT_EQ(Get(244, 1).asInt, -1);
    EXPECT_TRUE(Get(244, 16).IsZero());

    ModSlot& lfo = group->modulators[2];
    lfo.kind = ModKind::kLfo;
    lfo.targetCount = 2;
    lfo.targets[0].target = -7;
    lfo.targets[0].targetModIdx = 5;
    lfo.targets[1].target = 0;
    lfo.targets[1].targetModIdx = 9;
    // Sub-indices outside 0..15 read assignment 0; the target sign-extends.
    for (const int32_t sub : {0, 16, -3})
        EXPECT_EQ(Get(246, 2, sub).asInt, -7) << sub;
    // 247: only whether some used assignment has a destination; then assignment s.
    EXPECT_EQ(Get(247, 2, 1).asInt, 9);
    lfo.targets[0].target = 0;
    EXPECT_TRUE(Get(247, 2, 1).IsZero());

    RoutingEntry& entry = group->routings[4];
    entry.active = 1;
    entry.source = 0;
    entry.targetCount = 1;
    entry.targets[0].target = 11;
    entry.targets[0].targetModIdx = 3;
    EXPECT_TRUE(Get(274, 4).IsZero());
    entry.source = 6;
    EXPECT_EQ(Get(274, 4).asInt, 3);

    ModSlot& dbd = group->modulators[5];
    dbd.kind = ModKind::kEnvelope;
    dbd.Envelope.type = 2;
    dbd.Envelope.notevalue_decay1.enabled = 1;
    dbd.Envelope.notevalue_decay1.noteValue = 1.0f;
    dbd.Envelope.notevalue_attack.enabled = 1;
    EXPECT_TRUE(Get(253, 5).IsZero());
    EXPECT_EQ(Get(257, 5).asInt, dbd.Envelope.notevalue_decay1.GetNoteValueIndex());
    EXPECT_NE(Get(257, 5).asInt, 0);
}

TEST_F(ParamModulatorRead, StepsAndTablesInRangeOnly)
{
    ModSlot& arpegg = group->modulators[6];
    arpegg.kind = ModKind::kArpegg;
    arpegg.Arpegg.steps[3] = 0.75f;
    for (const ParamMode mode : kModes)
        EXPECT_EQ(Get(263, 6, 3, 0, mode).asInt, std::bit_cast<int32_t>(0.75f));
    // Fault: steps past 0..31 and table values past 0..127 are not read.
    EXPECT_TRUE(Get(263, 6, 32).IsZero());
    EXPECT_TRUE(Get(263, 6, -1).IsZero());
    group->modulators[7].kind = ModKind::kLfo;
    group->modulators[7].Arpegg.steps[3] = 0.75f;
    EXPECT_TRUE(Get(263, 7, 3).IsZero());

    RoutingEntry& entry = group->routings[8];
    entry.table[5] = 0.5f;
    entry.tableBuilt = 0;
    EXPECT_TRUE(Get(271, 8, 5).IsZero());
    entry.tableBuilt = 1;
    EXPECT_EQ(Get(271, 8, 5).asFloat, 0.5f);
    EXPECT_TRUE(Get(271, 8, 128).IsZero());
    EXPECT_TRUE(Get(271, 8, -1).IsZero());
}

} // namespace
} // namespace notara::test
