#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "modulation/core/ModulationScratch.h"
#include "tests/engine/GroupModulationFixture.h"

namespace {

using notara::test::GroupModulationFixture;

class GroupBuildersHostileTest : public testing::Test, protected GroupModulationFixture
{
};

// Records as a damaged or foreign patch may leave them: every kind and sub-type, counts and
// indices out of range, rates and times that are no numbers. Build, route and update must stay
// in bounds (this test runs under ASan/UBSan too) and leave every object consistent.
TEST_F(GroupBuildersHostileTest, BuildRouteAndUpdate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int32_t kinds[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 1000};
    const int32_t counts[] = {-5, 17, 1000, 0, 1, 2, 16};
    const int16_t indices[] = {-1, 255, 3, 0, 16, -32768};
    const float rates[] = {0.0f, -1.0f, nan, 1e9f};
    auto scratch = std::make_unique<ModulationScratch>();

    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < GroupSettings::kModulators; ++i) {
            ModSlot& s = group.modulators[i];
            s.kind = kinds[(i + round) % 10];
            s.LFO.type = (i + round) % 8 - 1;
            s.Envelope.type = (i + 2 * round) % 5 - 1;
            s.Arpegg.type = i % 3 - 1;
            s.Arpegg.numSteps = i % 2 == 0 ? 0 : 33;
            s.EnvFollow.type = i % 3;
            s.EnvFollow.adaptionSpeed = 7.0f;
            s.Envelope.releaseEnd = 1000;
            s.Envelope.loopEnd = -7;
            s.Envelope.attack = rates[i % 4];
            s.Envelope.decay = -rates[(i + 1) % 4];
            s.Envelope.atkCurving = rates[(i + 2) % 4];
            s.frequency = rates[(i + round) % 4];
            s.LFO.delay = rates[(i + 3) % 4];
            s.retrigger = uint8_t(i % 2);
            s.targetCount = counts[(i + round) % 7];
            for (int k = 0; k < ModAssignmentList::kMaxTargets; ++k) {
                s.targets[k].target = int16_t((i * 7 + k * 13 + round) % 110 - 5);
                s.targets[k].targetModIdx = indices[(k + i) % 6];
                s.targets[k].intensity = k % 3 == 0 ? nan : -1.5f;
            }
        }
        for (int j = 0; j < GroupSettings::kRoutings; ++j) {
            RoutingEntry& e = group.routings[j];
            e.active = uint8_t((j + round) % 4);
            e.source = uint8_t((j + round) % 10);
            e.hasTable = uint8_t(j % 2);
            e.delay = -5.0f;
            e.targetCount = counts[(j + 2 * round) % 7];
            for (int k = 0; k < ModAssignmentList::kMaxTargets; ++k) {
                e.targets[k].target = int16_t((j * 5 + k * 11 + round) % 110 - 5);
                e.targets[k].targetModIdx = indices[(k + j + round) % 6];
                e.targets[k].intensity = k % 2 == 0 ? 3.0f : nan;
            }
        }
        group.BuildAllModulators();
        group.BuildAllRoutingSources();
        group.RouteModulation(round % 2 == 0, true, false, true, round % 2 == 1);
        for (int j = 0; j < GroupSettings::kRoutings; ++j)
            group.routingTable[j].value = j % 3 == 0 ? nan : float(j) / 31.0f;
        group.UpdateModulation(false, *scratch);
        group.UpdateModulation(true, *scratch);

        for (int i = 0; i < GroupSettings::kModulators; ++i) {
            const ModSlot& s = group.modulators[i];
            EXPECT_GE(s.targetCount, 0);
            EXPECT_LE(s.targetCount, ModAssignmentList::kMaxTargets);
            const auto* m = group.moduleSlots[i].Get<Modulator>();
            // A holder holds an object exactly when its type code says so, and only the class
            // the slot asks for.
            EXPECT_EQ(m != nullptr, group.moduleSlots[i].typeCode != 0) << i;
            if (m != nullptr && s.kind == ModKind::kLfo) {
                // sine, rectangle, triangle, sawtooth, random, multi
                const int32_t lfoTypes[6] = {5, 3, 6, 4, 1, 2};
                ASSERT_GE(s.LFO.type, 0);
                ASSERT_LT(s.LFO.type, 6);
                EXPECT_EQ(m->factoryType, lfoTypes[s.LFO.type]);
            } else if (m != nullptr && s.kind == ModKind::kEnvelope) {
                // ahdsr, ev8, dbd
                const int32_t envelopeTypes[3] = {7, 9, 8};
                ASSERT_GE(s.Envelope.type, 0);
                ASSERT_LT(s.Envelope.type, 3);
                EXPECT_EQ(m->factoryType, envelopeTypes[s.Envelope.type]);
            } else if (m != nullptr && s.kind == ModKind::kArpegg) {
                EXPECT_EQ(m->factoryType, 10);
            } else if (m != nullptr && s.kind == ModKind::kEnvFollow) {
                EXPECT_EQ(s.EnvFollow.type, 0);
                EXPECT_EQ(m->factoryType, 11);
            } else if (m != nullptr) {
                EXPECT_EQ(s.kind, ModKind::kGlide);
                EXPECT_EQ(m->factoryType, 12);
            }
        }
        for (int j = 0; j < GroupSettings::kRoutings; ++j) {
            EXPECT_LE(group.routings[j].targetCount, ModAssignmentList::kMaxTargets);
            EXPECT_GE(group.routings[j].targetCount, 0);
            // An entry holds a source object or nothing.
            const auto* source = group.moduleSlots[16 + j].Get<Modulator>();
            if (source != nullptr) {
                EXPECT_EQ(source->kind, Modulator::kKindRoutingSource) << j;
            }
        }
        // A second routing call finds everything offered.
        EXPECT_FALSE(group.RouteModulation(round % 2 == 0, true, false, true, round % 2 == 1));
    }
}

} // namespace
