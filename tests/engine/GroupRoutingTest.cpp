#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/GroupModulationFixture.h"

namespace {

using notara::test::GroupModulationFixture;

class GroupRoutingTest : public testing::Test, protected GroupModulationFixture
{
protected:
    // Slot `i` of `kind` with the given targets (all addressing `index`).
    ModSlot& Slot(int i, int32_t kind, std::vector<int16_t> targets, int16_t index = -1)
    {
        ModSlot& s = group.modulators[i];
        s.kind = kind;
        s.targetCount = int32_t(targets.size());
        for (size_t k = 0; k < targets.size(); ++k) {
            s.targets[k].target = targets[k];
            s.targets[k].targetModIdx = index;
            s.targets[k].intensity = 0.1f * float(k + 1);
        }
        return s;
    }

    static std::vector<int16_t> Targets(const ModAssignmentList& list)
    {
        std::vector<int16_t> out;
        for (int k = 0; k < list.targetCount; ++k)
            out.push_back(list.targets[k].target);
        return out;
    }
};

TEST_F(GroupRoutingTest, OfferedAssignmentsStayAndNothingIsRebuilt)
{
    group.filter.type = 3;
    EnvelopeSlot(0, ModTarget::kFilterCutoff);
    Slot(1, ModKind::kLfo, {1, 2, 3, 38, 41, -4, 120, 0});
    ASSERT_TRUE(group.BuildModulatorAt(0));
    // A record edit that only a rebuild would carry into the object.
    group.modulators[0].Envelope.decay = 5.0f;
    EXPECT_FALSE(group.RouteModulation(true, true, true, true, true));
    EXPECT_FLOAT_EQ(Ahdsr(0)->displayDecay, 750.0f);
    EXPECT_EQ(Targets(group.modulators[1]), (std::vector<int16_t>{1, 2, 3, 38, 41, -4, 120, 0}));
}

TEST_F(GroupRoutingTest, RemovalKeepsTheOrderOfTheRest)
{
    // A (volume), B (grain size: not in sampler mode), C (pan), D (send to the delay: not allowed).
    ModSlot& slot = Slot(0, ModKind::kEnvelope, {1, 7, 2, 27});
    EXPECT_TRUE(group.RouteModulation(false, true, true, true, true));
    EXPECT_EQ(Targets(slot), (std::vector<int16_t>{1, 2}));
    EXPECT_FLOAT_EQ(slot.targets[0].intensity, 0.1f);
    EXPECT_FLOAT_EQ(slot.targets[1].intensity, 0.3f);
    EXPECT_EQ(slot.kind, ModKind::kEnvelope);
    // The slot was rebuilt.
    EXPECT_NE(Ahdsr(0), nullptr);
    // A second call finds nothing.
    EXPECT_FALSE(group.RouteModulation(false, true, true, true, true));
}

TEST_F(GroupRoutingTest, OfferedByConfiguration)
{
    struct Case
    {
        int32_t filter;
        int32_t mode;
        std::vector<int16_t> before;
        std::vector<int16_t> after;
    };
    const Case cases[] = {
        {3, 0, {4, 5, 24, 25, 26, 15}, {4, 5}},           // versatile and EQ targets on an lp2pole
        {15, 0, {4, 24, 25, 26, 15}, {4, 24, 25, 26}},    // versatile filter
        {16, 0, {4, 15, 16, 17, 18, 21}, {15, 16, 17}},   // eq1band: no cutoff, band 1 only
        {18, 0, {15, 18, 21, 23}, {15, 18, 21, 23}},      // eq3band
        {0, 0, {4, 5, 15, 24, 1}, {1}},                   // no filter
        {0, 2, {9, 10, 39, 40, 7, 8, 6}, {7, 8}},         // tempo_grain
        {0, 1, {6, 7, 8, 9}, {6, 8}},                     // pitch_grain
        {0, 3, {6, 7, 8, 9, 10, 39, 40, 3}, {3}},         // streaming
        {0, 4, {6, 7, 8, 9, 10, 39, 40, 3}, {3}},         // slice_grain
        {0, 5, {6, 7, 8, 2}, {8, 2}},                     // tempo_grain2
        {0, 0, {9, 10, 39, 40, 32, 33, 34, 35}, {9, 10, 39, 40}}, // no inserts in the chain
    };
    for (const Case& c : cases) {
        group.filter.type = c.filter;
        group.grain.type = c.mode;
        ModSlot& slot = Slot(0, ModKind::kEnvelope, c.before);
        group.RouteModulation(true, true, true, true, true);
        EXPECT_EQ(Targets(slot), c.after) << c.filter << "/" << c.mode;
    }

    group.grain.type = 0;
    group.distortion.executionOrder = 1;
    group.lofi.executionOrder = 2;
    ModSlot& inserts = Slot(0, ModKind::kEnvelope, {32, 33, 34, 35, 36, 37});
    group.RouteModulation(true, true, true, true, true);
    EXPECT_EQ(Targets(inserts), (std::vector<int16_t>{32, 35, 36, 37}));

    // The flags run delay, chorus, flanger, phaser, reverb; the codes delay, chorus, reverb,
    // flanger, phaser.
    ModSlot& sends = Slot(0, ModKind::kEnvelope, {27, 28, 29, 30, 31, 1});
    group.RouteModulation(false, true, false, true, false);
    EXPECT_EQ(Targets(sends), (std::vector<int16_t>{28, 31, 1}));
    ModSlot& none = Slot(0, ModKind::kEnvelope, {27, 28, 29, 30, 31, 3});
    group.RouteModulation(false, false, false, false, false);
    EXPECT_EQ(Targets(none), (std::vector<int16_t>{3}));
}

TEST_F(GroupRoutingTest, AddressedSlotDecides)
{
    Slot(5, ModKind::kEnvelope, {1});
    group.modulators[5].Envelope.type = 1; // ev8
    Slot(6, ModKind::kLfo, {1});
    Slot(7, ModKind::kArpegg, {3});
    ModSlot& ev8 = Slot(0, ModKind::kEnvelope, {44, 50, 65, 47, 11, 13}, 5);
    ModSlot& lfo = Slot(1, ModKind::kEnvelope, {11, 12, 13, 14, 42, 66}, 6);
    ModSlot& arp = Slot(2, ModKind::kEnvelope, {11, 13, 14, 66, 97}, 7);
    group.RouteModulation(true, true, true, true, true);
    EXPECT_EQ(Targets(ev8), (std::vector<int16_t>{50, 65, 11}));
    EXPECT_EQ(Targets(lfo), (std::vector<int16_t>{11, 12, 13, 14}));
    EXPECT_EQ(Targets(arp), (std::vector<int16_t>{11, 13, 66, 97}));

    // An index outside 0..15 names no slot.
    for (int16_t index : {-1, 16, 255}) {
        ModSlot& s = Slot(3, ModKind::kEnvelope, {11, 1}, index);
        group.RouteModulation(true, true, true, true, true);
        EXPECT_EQ(Targets(s), (std::vector<int16_t>{1})) << index;
    }
}

// Slot 2 modulates only the frequency of slot 5, an envelope; entry 0 only the intensity of
// slot 2. Clearing slot 2 withdraws entry 0's destination in the same pass.
TEST_F(GroupRoutingTest, ClearingCascades)
{
    EnvelopeSlot(5);
    Slot(2, ModKind::kLfo, {13}, 5); // frequency
    RoutingEntry& e = Entry(0, RoutingSource::kMidiCC, ModTarget::kIntensity, 2);
    // An entry visited after the slot and one visited before it in a later pass.
    Slot(1, ModKind::kEnvelope, {ModTarget::kIntensity}, 2);
    e.delay = 3.0f;
    e.ccIndex = 7;
    EXPECT_TRUE(group.RouteModulation(true, true, true, true, true));

    const ModSlot& cleared = group.modulators[2];
    EXPECT_EQ(cleared.kind, ModKind::kNone);
    EXPECT_EQ(cleared.targetCount, 1);
    EXPECT_EQ(cleared.targets[0].target, 0);
    EXPECT_EQ(e.active, 0);
    EXPECT_EQ(e.source, RoutingSource::kNone);
    EXPECT_EQ(e.ccIndex, 255);
    EXPECT_EQ(e.delay, 0.0f);
    EXPECT_EQ(group.modulators[1].kind, ModKind::kNone);
    EXPECT_EQ(group.modulators[5].kind, ModKind::kEnvelope);
    EXPECT_EQ(group.routingTable[0].source, 0);
    EXPECT_FALSE(group.RouteModulation(true, true, true, true, true));

    // Only slots: slot 8 modulates only the intensity of slot 9, which the modulator loop
    // clears after it visited slot 8 and no entry clears; the next pass still withdraws it.
    Slot(9, ModKind::kLfo, {13}, 5);
    Slot(8, ModKind::kEnvelope, {ModTarget::kIntensity}, 9);
    EXPECT_TRUE(group.RouteModulation(true, true, true, true, true));
    EXPECT_EQ(group.modulators[9].kind, ModKind::kNone);
    EXPECT_EQ(group.modulators[8].kind, ModKind::kNone);
    EXPECT_FALSE(group.RouteModulation(true, true, true, true, true));
}

// A damaged count is kept to 0..16 and written back; no count reads past the sixteen.
TEST_F(GroupRoutingTest, TargetCountOutOfRange)
{
    EnvelopeSlot(0);
    ASSERT_TRUE(group.BuildModulatorAt(0));
    group.modulators[0].targetCount = -5;
    group.routings[3].targetCount = 0;
    group.routings[3].active = 1;
    group.routings[3].source = RoutingSource::kVelocity;
    group.modulators[1].targetCount = 17;
    group.modulators[2].targetCount = 1000;
    group.RouteModulation(true, true, true, true, true);

    // No assignment: cleared, and the LFO or envelope loses its object.
    EXPECT_EQ(group.modulators[0].kind, ModKind::kNone);
    EXPECT_EQ(group.modulators[0].targetCount, 1);
    EXPECT_EQ(group.moduleSlots[0].GetObject(), nullptr);
    EXPECT_EQ(group.routings[3].active, 0);
    EXPECT_EQ(group.modulators[1].targetCount, 16);
    EXPECT_EQ(group.modulators[2].targetCount, 16);
}

TEST_F(GroupRoutingTest, SendTargetUsesAreRecounted)
{
    Slot(0, ModKind::kEnvelope, {27, 29, 1});
    group.RecountSendTargetUses();
    EXPECT_EQ(group.sendTargetUses[0], 1);
    group.RouteModulation(false, true, true, true, true);
    EXPECT_EQ(group.sendTargetUses[0], 0);
}

} // namespace
