#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modulation/core/RoutingSourceModulator.h"
#include "tests/engine/GroupModulationFixture.h"

namespace {

using notara::test::GroupModulationFixture;

class GroupBuildersTest : public testing::Test, protected GroupModulationFixture
{
};

// Only the AHDSR class exists so far: every other slot setting reports false and leaves its
// holder empty, even when the holder held an envelope before.
TEST_F(GroupBuildersTest, SlotKindsAndTypes)
{
    struct Case
    {
        int32_t kind;
        int32_t subType;
        bool ok;
        int32_t typeCode;
    };
    const Case cases[] = {
        {ModKind::kEnvelope, 0, true, 7},  {ModKind::kNone, 0, true, 0},   {ModKind::kLfo, 0, true, 5},
        {ModKind::kLfo, 6, false, 0},      {ModKind::kLfo, -1, false, 0},  {ModKind::kEnvelope, 1, true, 9},
        {ModKind::kEnvelope, 2, true, 8},  {ModKind::kEnvelope, 3, false, 0}, {ModKind::kArpegg, 0, true, 10},
        {ModKind::kArpegg, 1, false, 0},   {ModKind::kEnvFollow, 0, true, 11}, {ModKind::kEnvFollow, 1, false, 0},
        {ModKind::kGlide, 0, true, 12},    {ModKind::kXSync, 0, false, 0}, {7, 0, true, 0},
        {-1, 0, true, 0},
    };
    for (const Case& c : cases) {
        ModSlot& slot = EnvelopeSlot(0);
        ASSERT_TRUE(group.BuildModulatorAt(0));
        ASSERT_NE(Ahdsr(0), nullptr);

        slot.kind = c.kind;
        slot.LFO.type = slot.Envelope.type = slot.Arpegg.type = slot.EnvFollow.type = c.subType;
        bool changed = false;
        bool released = false;
        EXPECT_EQ(group.BuildModulator(slot, group.moduleSlots[0], &changed, &released), c.ok)
            << c.kind << "/" << c.subType;
        EXPECT_EQ(group.moduleSlots[0].typeCode, c.typeCode) << c.kind << "/" << c.subType;
        const bool kept = c.typeCode == 7;
        EXPECT_EQ(group.moduleSlots[0].GetObject() != nullptr, c.typeCode != 0);
        EXPECT_EQ(changed, !kept) << c.kind << "/" << c.subType;
        EXPECT_EQ(released, c.typeCode == 0) << c.kind << "/" << c.subType;
    }
}

TEST_F(GroupBuildersTest, RebuildKeepsTheObjectAndRestartsTheEnvelope)
{
    ModSlot& slot = EnvelopeSlot(3);
    bool changed = false;
    ASSERT_TRUE(group.BuildModulatorAt(3, &changed));
    EXPECT_TRUE(changed);
    AhdsrEnvelope* first = Ahdsr(3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->factoryType, 7);
    first->stage = AhdsrEnvelope::kRelease;

    slot.Envelope.decay = 20.0f;
    ASSERT_TRUE(group.BuildModulatorAt(3, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(Ahdsr(3), first);
    EXPECT_FLOAT_EQ(first->displayDecay, 20.0f);
    EXPECT_EQ(first->stage, AhdsrEnvelope::kAttack);

    bool any = true;
    EXPECT_TRUE(group.BuildAllModulators(&any));
    EXPECT_FALSE(any);
    slot.kind = ModKind::kNone;
    EXPECT_TRUE(group.BuildAllModulators(&any));
    EXPECT_TRUE(any);
    EXPECT_EQ(Ahdsr(3), nullptr);

    EXPECT_FALSE(group.BuildModulatorAt(-1, &changed));
    EXPECT_FALSE(group.BuildModulatorAt(16, &changed));
    EXPECT_FALSE(group.BuildRoutingSourceAt(32, &changed));
}

TEST_F(GroupBuildersTest, FreeRunningEnvelopeGetsItsBuffer)
{
    ModSlot& slot = EnvelopeSlot(0);
    slot.retrigger = 1;
    ASSERT_TRUE(group.BuildModulatorAt(0));
    EXPECT_EQ(Ahdsr(0)->BufferData(), nullptr);
    slot.retrigger = 0;
    ASSERT_TRUE(group.BuildModulatorAt(0));
    EXPECT_NE(Ahdsr(0)->BufferData(), nullptr);
}

// The intensity setter reads the upper-intensity flag, so the first build already gives the
// offset 1 - a of an "intensity_upper" envelope.
TEST_F(GroupBuildersTest, UpperIntensityOnlyWithOneAssignmentTo12)
{
    ModSlot& slot = EnvelopeSlot(0, ModTarget::kIntensityUpper, 0.25f);
    ASSERT_TRUE(group.BuildModulatorAt(0));
    EXPECT_EQ(Ahdsr(0)->intensityUpperTarget, 1);
    EXPECT_FLOAT_EQ(Ahdsr(0)->offset, 0.75f);

    slot.targetCount = 2;
    ASSERT_TRUE(group.BuildModulatorAt(0));
    EXPECT_EQ(Ahdsr(0)->intensityUpperTarget, 0);
    slot.targetCount = 1;
    slot.targets[0].target = ModTarget::kIntensity;
    ASSERT_TRUE(group.BuildModulatorAt(0));
    EXPECT_EQ(Ahdsr(0)->intensityUpperTarget, 0);
}

TEST_F(GroupBuildersTest, LfoRateAndItsNormalizedForm)
{
    ModSlot& slot = group.modulators[0];
    slot.kind = ModKind::kLfo;
    slot.targets[0].target = ModTarget::kPitch;
    slot.targets[0].intensity = -0.8f;
    slot.frequency = 1.0f;
    auto* lfo = PlaceLfo(0);
    ASSERT_NE(lfo, nullptr);
    group.ApplyLfoSettings(slot, *lfo);
    EXPECT_NEAR(slot.frequencyNorm, 0.4506f, 5e-5f);
    EXPECT_EQ(lfo->rateNorm, slot.frequencyNorm);
    EXPECT_FLOAT_EQ(lfo->lastRate, 1.0f);
    EXPECT_FLOAT_EQ(lfo->intensity, -0.4f);
    EXPECT_EQ(lfo->fadeIncrement[0], 0x80000000u); // no delay: one update

    // Rates a patch may hold are kept to 0.02..210 Hz, so no shape divides by zero or goes NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float rate;
        float applied;
    } cases[] = {{0.0f, 0.02f}, {-1.0f, 0.02f}, {nan, 0.02f}, {1e9f, 210.0f}, {0.01f, 0.02f}, {210.0f, 210.0f}};
    for (const auto& c : cases) {
        slot.frequency = c.rate;
        group.ApplyLfoSettings(slot, *lfo);
        EXPECT_FLOAT_EQ(lfo->lastRate, c.applied) << c.rate;
        EXPECT_TRUE(slot.frequencyNorm > 0.0f && slot.frequencyNorm < 1.0f) << c.rate;
        EXPECT_TRUE(std::isfinite(lfo->rotation)) << c.rate;
    }
}

TEST_F(GroupBuildersTest, SourceOfAnIntensityAssignment)
{
    EnvelopeSlot(2);
    ASSERT_TRUE(group.BuildModulatorAt(2));
    ASSERT_NE(PlaceLfo(4), nullptr);
    struct Case
    {
        int16_t target;
        int16_t index;
        int32_t source;
    };
    const Case cases[] = {{11, 2, 1}, {12, 2, 1}, {11, 4, 2}, {12, 4, 2}, {13, 4, 0},
                          {11, 5, 0}, {11, -1, 0}, {11, 16, 0}, {12, 255, 0}};
    for (const Case& c : cases) {
        ModAssignment a;
        a.target = c.target;
        a.targetModIdx = c.index;
        EXPECT_EQ(group.GetModulatorSource(a), c.source) << c.target << "@" << c.index;
    }
}

// Which entries need a source object (none can be made yet) and which run from the record.
TEST_F(GroupBuildersTest, RoutingEntryRecordOrObject)
{
    EnvelopeSlot(2);
    ASSERT_TRUE(group.BuildModulatorAt(2));
    ASSERT_NE(PlaceLfo(4), nullptr);
    struct Case
    {
        uint8_t source;
        int16_t target;
        int16_t index;
        int count;
        bool record; // the record carries the entry; otherwise it stays free
    };
    const Case cases[] = {
        {RoutingSource::kVelocity, 3, -1, 3, true}, // note-constant: never an object
        {RoutingSource::kKeyPos, 4, -1, 1, true},
        {RoutingSource::kMidiCC, 40, -1, 1, true},
        {RoutingSource::kMidiCC, 4, -1, 1, false},
        {RoutingSource::kMidiCC, 40, -1, 2, false},
        {RoutingSource::kMidiCC, 11, 2, 1, true},  // intensity of an envelope
        {RoutingSource::kMidiCC, 11, 4, 1, false}, // intensity of an LFO
        {RoutingSource::kPitchBend, 12, 9, 1, true},
    };
    for (const Case& c : cases) {
        RoutingEntry& e = Entry(5, c.source, c.target, c.index, 0.7f);
        e.targetCount = c.count;
        e.targets[1].target = 99;
        e.ccNumber = 74;
        e.ccIndex = 3;
        const bool ok = group.BuildRoutingSourceAt(5);
        const RoutingTable& r = group.routingTable[5];
        EXPECT_TRUE(ok) << int(c.source) << "/" << c.target;
        const auto* held = group.moduleSlots[16 + 5].Get<Modulator>();
        EXPECT_EQ(held == nullptr, c.record) << int(c.source) << "/" << c.target;
        if (held != nullptr) {
            EXPECT_EQ(held->kind, Modulator::kKindRoutingSource);
            EXPECT_EQ(held->factoryType, RoutingSourceModulator::kFactoryType);
        }
        if (c.record) {
            EXPECT_EQ(r.source, c.source);
            EXPECT_EQ(r.destination, c.target);
            EXPECT_EQ(r.targetModIdx, uint8_t(c.index));
            EXPECT_FLOAT_EQ(r.intensity, 0.7f);
            EXPECT_EQ(r.ccNumber, 74);
            EXPECT_EQ(r.ccIndex, 3);
        } else {
            EXPECT_EQ(r.source, 0);
            EXPECT_EQ(r.destination, 0);
            EXPECT_FLOAT_EQ(r.intensity, 1.0f);
        }
        EXPECT_FLOAT_EQ(r.value, 1.0f);
    }

    // active 2 and above: only the record reset.
    RoutingEntry& e = Entry(6, RoutingSource::kVelocity, 1);
    ASSERT_TRUE(group.BuildRoutingSourceAt(6));
    EXPECT_EQ(group.routingTable[6].source, RoutingSource::kVelocity);
    e.active = 2;
    bool changed = true;
    EXPECT_TRUE(group.BuildRoutingSourceAt(6, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(group.routingTable[6].source, 0);
}

TEST_F(GroupBuildersTest, DefaultTableIsWrittenOnce)
{
    for (bool needsObject : {false, true}) {
        Group fresh;
        RoutingEntry& e = fresh.routings[0];
        e.active = 1;
        // Both bipolar: a pitch bend on pitch runs through a source object, a key position
        // through the record.
        e.source = needsObject ? RoutingSource::kPitchBend : RoutingSource::kKeyPos;
        e.targets[0].target = ModTarget::kPitch;
        e.hasTable = 1;
        fresh.BuildRoutingSourceAt(0);
        EXPECT_EQ(e.tableBuilt, 1);
        EXPECT_EQ(e.table[0], -1.0f);
        EXPECT_EQ(e.table[64], 0.0f);
        EXPECT_EQ(e.table[127], 0.984375f);
        EXPECT_EQ(e.tableMask[0], 1u);
        EXPECT_EQ(e.tableMask[1], 0u);
        EXPECT_EQ(e.tableMask[2], 0u);
        EXPECT_EQ(e.tableMask[3], 0x80000000u);

        // Edited values survive later builds, also of an entry whose source object cannot be
        // made yet.
        e.table[5] = 0.7f;
        fresh.BuildRoutingSourceAt(0);
        EXPECT_EQ(e.table[5], 0.7f) << needsObject;
        const RoutingTable& r = fresh.routingTable[0];
        if (!needsObject) {
            ASSERT_NE(r.lookup, nullptr);
            EXPECT_EQ(r.lookup[5], 0.7f);
            EXPECT_EQ(r.lookup[0], -1.0f);
        }
    }

    // An entry switched off loses its table: switched on again it starts from the default. The
    // record-only path keeps the built table (above), an entry with a source object as well.
    {
        Group fresh;
        RoutingEntry& e = fresh.routings[0];
        e.active = 1;
        e.source = RoutingSource::kPitchBend;
        e.targets[0].target = ModTarget::kPitch;
        e.hasTable = 1;
        ASSERT_TRUE(fresh.BuildRoutingSourceAt(0));
        ASSERT_NE(fresh.moduleSlots[16].GetObject(), nullptr);
        e.table[5] = 0.7f;
        ASSERT_TRUE(fresh.BuildRoutingSourceAt(0));
        EXPECT_EQ(e.tableBuilt, 1);
        EXPECT_EQ(e.table[5], 0.7f);
        e.active = 0;
        fresh.BuildRoutingSourceAt(0);
        EXPECT_EQ(fresh.moduleSlots[16].GetObject(), nullptr);
        EXPECT_EQ(e.tableBuilt, 0);
        e.active = 1;
        ASSERT_TRUE(fresh.BuildRoutingSourceAt(0));
        EXPECT_EQ(e.tableBuilt, 1);
        EXPECT_EQ(e.table[5], -1.0f + 5.0f / 64.0f);
    }

    // A unipolar source starts from 0 in steps of 1/128; without a table the lookup goes.
    RoutingEntry& v = Entry(1, RoutingSource::kVelocity, ModTarget::kVolume);
    v.hasTable = 1;
    ASSERT_TRUE(group.BuildRoutingSourceAt(1));
    ASSERT_NE(group.routingTable[1].lookup, nullptr);
    EXPECT_EQ(group.routingTable[1].lookup[127], 0.9921875f);
    v.hasTable = 0;
    ASSERT_TRUE(group.BuildRoutingSourceAt(1));
    EXPECT_EQ(group.routingTable[1].lookup, nullptr);
}

} // namespace
