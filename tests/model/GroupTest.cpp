#include "model/Group.h"

#include <gtest/gtest.h>

namespace {

TEST(GroupTest, NewGroupHasClearedModulationAndDefaults)
{
    Group g;
    EXPECT_STREQ(g.name.GetText(), "default group");
    EXPECT_EQ(g.voiceGroup, -1);
    EXPECT_EQ(g.keyTracking, 1);
    EXPECT_EQ(g.lastKey, -1);
    EXPECT_EQ(g.dimensionMark, -1);
    EXPECT_EQ(g.startCriteria[2].key_min, 24);
    EXPECT_EQ(g.startCriteria[2].cc_max, 64);
    EXPECT_EQ(g.startCriteria[2].sliceZoneIdx, -1);
    EXPECT_FLOAT_EQ(g.filter.cutoff, 0.4f);
    EXPECT_FLOAT_EQ(g.filter.freq_3, 7500.0f);
    EXPECT_EQ(g.filter.executionOrder, 1);
    EXPECT_FLOAT_EQ(g.grain.sliceRelease, 12.5f);
    EXPECT_EQ(g.grain.transientSize, 2048);
    const ModSlot& s = g.modulators[15];
    EXPECT_EQ(s.targetCount, 1);
    EXPECT_EQ(s.targets[15].targetModIdx, -1);
    EXPECT_FLOAT_EQ(s.targets[15].intensity, 1.0f);
    EXPECT_FLOAT_EQ(s.frequencyNorm, 0.4506f);
    EXPECT_FLOAT_EQ(s.Envelope.atkCurving, -0.332f);
    EXPECT_FLOAT_EQ(s.Envelope.time[1], 800.0f);
    EXPECT_FLOAT_EQ(s.Envelope.breakLevel, -1.0f);
    EXPECT_EQ(s.Envelope.notevalue_grid.rounding, 0);
    EXPECT_EQ(s.Arpegg.numSteps, 16);
    EXPECT_FLOAT_EQ(s.Arpegg.steps[12], 0.8f); // the pattern of eight repeats
    EXPECT_FLOAT_EQ(s.LFO.levelRectangle, -0.5f);
    EXPECT_EQ(g.routings[31].ccIndex, 255);
    EXPECT_EQ(g.routings[31].active, 0);
    EXPECT_EQ(g.routingTable[0].lookup, nullptr);
}

TEST(GroupTest, ResetModulatorsKeepsTablesAndVersions)
{
    Group g;
    g.routings[3].table[5] = 0.5f;
    g.routings[3].tableMask[0] = 0x20;
    g.routings[3].version = 0x80;
    g.routings[3].active = 1;
    g.modulators[1].Arpegg.version = 0x60;
    g.modulators[1].modIdx = 4;
    g.ResetModulators();
    EXPECT_EQ(g.routings[3].active, 0);
    EXPECT_FLOAT_EQ(g.routings[3].table[5], 0.5f);
    EXPECT_EQ(g.routings[3].tableMask[0], 0x20u);
    EXPECT_EQ(g.routings[3].version, 0x80);
    EXPECT_EQ(g.modulators[1].Arpegg.version, 0x60u);
    EXPECT_EQ(g.modulators[1].modIdx, 4);
}

TEST(StartCriteriaTest, EvaluateJoinsTheChain)
{
    struct Case
    {
        int32_t mode[4];
        uint8_t result[4];
        int32_t next[4];
        bool expected;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, true},
        {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
        {{1, 2, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}, true},   // and
        {{1, 2, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, false},  // and
        {{1, 2, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}, false},  // and_not
        {{1, 2, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, true},   // or
        {{1, 0, 2, 0}, {1, 0, 0, 0}, {0, 2, 0, 0}, false},  // the unused record is skipped, its link too
        {{1, 2, 0, 0}, {0, 1, 0, 0}, {7, 0, 0, 0}, false},  // unknown link leaves v
        {{0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, true},   // no first record: true "or" r
        {{0, 1, 2, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, false},  // ... then "and" the third
    };
    for (const Case& c : cases) {
        Group g;
        for (int i = 0; i < 4; ++i) {
            g.startCriteria[i].mode = c.mode[i];
            g.startCriteria[i].result = c.result[i];
            g.startCriteria[i].nextCriteria = c.next[i];
        }
        EXPECT_EQ(StartCriteria::Evaluate(g), c.expected) << &c - cases;
    }
}

TEST(StartCriteriaTest, CompactMovesUsedRecordsFirstInOrder)
{
    Group g;
    g.startCriteria[1].mode = StartCriteria::kOnKey;
    g.startCriteria[1].key_min = 10;
    g.startCriteria[3].mode = StartCriteria::kOnController;
    g.startCriteria[3].controller = 7;
    StartCriteria::Compact(g);
    EXPECT_EQ(g.startCriteria[0].key_min, 10);
    EXPECT_EQ(g.startCriteria[1].controller, 7);
    EXPECT_EQ(g.startCriteria[2].mode, 0);
    EXPECT_EQ(g.startCriteria[3].mode, 0);
}

TEST(GroupTest, ConvertLegacyRoutingsChecksIndexAndRoom)
{
    Group g;
    // Slot 0 follows slot 1; slot 2 names no slot; slot 3 follows itself;
    // slot 4 follows the full slot 5.
    const int32_t follows[] = {1, 16, 3, 5};
    const int xsyncSlots[] = {0, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        ModSlot& s = g.modulators[xsyncSlots[i]];
        s.kind = ModKind::kXSync;
        s.modIdx = follows[i];
        s.targets[0].target = ModTarget::kSendLevelDelay;
        s.targets[0].intensity = 0.5f;
    }
    g.modulators[1].kind = ModKind::kLfo;
    g.modulators[1].targets[0].target = ModTarget::kPitch;
    g.modulators[5].kind = ModKind::kLfo;
    g.modulators[5].targetCount = 16;
    g.RecountSendTargetUses();
    EXPECT_EQ(g.sendTargetUses[0], 4);

    EXPECT_TRUE(g.ConvertLegacyRoutings());
    EXPECT_EQ(g.modulators[1].targetCount, 2);
    EXPECT_EQ(g.modulators[1].targets[1].target, ModTarget::kSendLevelDelay);
    EXPECT_FLOAT_EQ(g.modulators[1].targets[1].intensity, 0.5f);
    EXPECT_EQ(g.modulators[5].targetCount, 16);
    for (int slot : xsyncSlots) {
        EXPECT_EQ(g.modulators[slot].kind, ModKind::kNone);
        EXPECT_EQ(g.modulators[slot].targets[0].target, 0);
    }
    EXPECT_EQ(g.sendTargetUses[0], 1);
    EXPECT_FALSE(g.ConvertLegacyRoutings());
}

TEST(GroupTest, ConvertLegacyArpeggRoutingsNegatesIntensities)
{
    Group g;
    g.modulators[2].kind = ModKind::kArpegg;
    g.modulators[2].Arpegg.version = 0x60;
    g.modulators[2].targets[0].target = ModTarget::kPitch;
    g.modulators[0].kind = ModKind::kLfo;
    g.modulators[0].targets[0] = {ModTarget::kIntensity, 2, 0.5f, -1};
    g.routings[4].active = 1;
    g.routings[4].targets[0] = {ModTarget::kIntensity, 2, 0.25f, -1};
    g.routings[5].targets[0] = {ModTarget::kIntensity, 3, 0.25f, -1};
    EXPECT_TRUE(g.ConvertLegacyArpeggRoutings());
    EXPECT_FLOAT_EQ(g.modulators[0].targets[0].intensity, -0.5f);
    EXPECT_FLOAT_EQ(g.routings[4].targets[0].intensity, -0.25f);
    EXPECT_FLOAT_EQ(g.routings[5].targets[0].intensity, 0.25f);

    g.modulators[2].Arpegg.version = 0x70;
    EXPECT_FALSE(g.ConvertLegacyArpeggRoutings());
}

TEST(GroupTest, NumberInsertEffectsByVersion)
{
    // Old chains are renumbered in the sequence lo-fi, compressor, inverter,
    // distortion, shaper, stereo after the filter; the first newer insert stops the pass.
    Group g;
    g.filter.type = 3;
    g.filter.version = 0x50;
    g.filter.executionOrder = 4;
    g.compressor.executionOrder = 5;
    g.compressor.version = 0x50;
    g.lofi.executionOrder = 6;
    g.lofi.version = 0x50;
    g.distortion.executionOrder = 2;
    g.distortion.version = 0x60;
    g.stereo.executionOrder = 7;
    g.stereo.version = 0x50;
    g.NumberInsertEffects();
    EXPECT_EQ(g.filter.executionOrder, 1);
    EXPECT_EQ(g.lofi.executionOrder, 2);
    EXPECT_EQ(g.compressor.executionOrder, 3);
    EXPECT_EQ(g.distortion.executionOrder, 2);
    EXPECT_EQ(g.stereo.executionOrder, 7);

    Group newer;
    newer.filter.type = 3;
    newer.filter.version = 0x60;
    newer.filter.executionOrder = 4;
    newer.lofi.executionOrder = 6;
    newer.NumberInsertEffects();
    EXPECT_EQ(newer.filter.executionOrder, 4);
    EXPECT_EQ(newer.lofi.executionOrder, 6);
}

TEST(GroupTest, RemoveBypassedInsertsAndModulators)
{
    Group g;
    g.filter.executionOrder = 1;
    g.filter.bypass = 1;
    g.compressor.executionOrder = 2;
    g.modulators[0].kind = ModKind::kLfo;
    g.modulators[0].bypass = 1;
    g.modulators[0].targets[0].target = ModTarget::kVolume;
    g.modulators[1].kind = ModKind::kLfo;
    g.modulators[1].bypass = 1; // no target: kept
    g.RemoveBypassedInserts();
    EXPECT_EQ(g.filter.executionOrder, 0);
    EXPECT_EQ(g.compressor.executionOrder, 1);
    EXPECT_EQ(g.modulators[0].kind, ModKind::kNone);
    EXPECT_EQ(g.modulators[0].bypass, 0);
    EXPECT_EQ(g.modulators[1].kind, ModKind::kLfo);
}

TEST(GroupTest, RebuildModulationRoutingRetargetsOldIntensity)
{
    Group g;
    g.modulators[0].kind = ModKind::kLfo;
    g.modulators[1].kind = ModKind::kEnvelope;
    struct Case
    {
        uint8_t source;
        int16_t modIdx;
        uint16_t version;
        int16_t expected;
    } cases[] = {
        {RoutingSource::kMidiCC, 0, 0x50, ModTarget::kIntensity},        // an LFO keeps it
        {RoutingSource::kVelocity, 0, 0x50, ModTarget::kIntensityUpper}, // note source
        {RoutingSource::kMidiCC, 1, 0x50, ModTarget::kIntensityUpper},   // not an LFO
        {RoutingSource::kMidiCC, -1, 0x50, ModTarget::kIntensityUpper},  // no slot
        {RoutingSource::kVelocity, 0, 0x80, ModTarget::kIntensity},      // current version
    };
    for (int i = 0; i < 5; ++i) {
        RoutingEntry& e = g.routings[i];
        e.active = 1;
        e.source = cases[i].source;
        e.version = cases[i].version;
        e.targets[0] = {ModTarget::kIntensity, cases[i].modIdx, 1.0f, -1};
    }
    EXPECT_TRUE(g.RebuildModulationRouting());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(g.routings[i].targets[0].target, cases[i].expected) << i;
    EXPECT_FALSE(g.RebuildModulationRouting());
}

TEST(GroupTest, FixupAndActiveModulation)
{
    Group g;
    EXPECT_FALSE(g.HasActiveModulation());
    EXPECT_TRUE(g.FixupLoadedModulation());
    g.filter.type = 3;
    g.filter.version = 0x60;
    g.modulators[0].kind = ModKind::kLfo;
    g.modulators[0].targets[0].target = ModTarget::kFilterCutoff;
    EXPECT_TRUE(g.HasActiveModulation());
    EXPECT_TRUE(g.FixupLoadedModulation());
    g.routings[0].active = 1;
    g.routings[0].source = RoutingSource::kMidiCC;
    g.routings[0].targets[0].target = ModTarget::kFilterCutoff;
    EXPECT_FALSE(g.FixupLoadedModulation());
    g.filter.version = 0x70;
    EXPECT_TRUE(g.FixupLoadedModulation());
    g.modulators[0].targets[0].intensity = 0.0f;
    g.routings[0].targets[0].intensity = 0.0f;
    EXPECT_FALSE(g.HasActiveModulation());
}

} // namespace
