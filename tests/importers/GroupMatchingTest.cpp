#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "importers/framework/GroupMatching.h"
#include "importers/framework/ImportHelpers.h"
#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "samples/SamplePool.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

constexpr int32_t kLp2Pole = 3;
constexpr int32_t kEq2Band = 17;

// The first modulator slot as an ahdsr envelope, the same in both groups.
void MakeEnvelope(GroupSettings& g)
{
    g.modulators[0].kind = ModKind::kEnvelope;
    g.modulators[0].targets[0].target = ModTarget::kVolume;
}

struct Case
{
    const char* name;
    std::function<void(GroupSettings& a, GroupSettings& b)> edit;
    bool equal;
};

TEST(GroupMatching, GroupsEqualTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"defaults", [](GroupSettings&, GroupSettings&) {}, true},
        {"settings not compared",
         [](GroupSettings&, GroupSettings& b) {
             b.volume = 0.9f;
             b.name = HeapString("other");
             b.m_bMuted = 1;
             b.grain.type = 3;
             b.releaseTriggerNoteMonophonic = 1;
             b.sendLevels.reverb = 0.7f;
         },
         true},
        {"dimension mark", [](GroupSettings&, GroupSettings& b) { b.dimensionMark = 3; }, false},
        {"tune 1.0000005", [](GroupSettings&, GroupSettings& b) { b.tune = 1.0000005f; }, true},
        {"tune 1.00001", [](GroupSettings&, GroupSettings& b) { b.tune = 1.00001f; }, false},
        {"pan", [](GroupSettings&, GroupSettings& b) { b.pan = 0.6f; }, false},
        {"output", [](GroupSettings&, GroupSettings& b) { b.output = 1; }, false},
        {"voice group", [](GroupSettings&, GroupSettings& b) { b.voiceGroup = 2; }, false},
        {"release counter without release trigger",
         [](GroupSettings&, GroupSettings& b) { b.rlsTrigCounter = 50; }, true},
        {"release counter with release trigger",
         [](GroupSettings& a, GroupSettings& b) {
             a.releaseTrigger = b.releaseTrigger = 1;
             b.rlsTrigCounter = 50;
         },
         false},
        {"on_controller, other controller",
         [](GroupSettings& a, GroupSettings& b) {
             a.startCriteria[1].mode = b.startCriteria[1].mode = StartCriteria::kOnController;
             b.startCriteria[1].controller = 7;
         },
         true},
        {"on_controller, other range",
         [](GroupSettings& a, GroupSettings& b) {
             a.startCriteria[1].mode = b.startCriteria[1].mode = StartCriteria::kOnController;
             b.startCriteria[1].cc_max = 100;
         },
         false},
        {"keys of a criterion not on_key",
         [](GroupSettings&, GroupSettings& b) { b.startCriteria[0].key_max = 60; }, true},
        {"on_key range",
         [](GroupSettings& a, GroupSettings& b) {
             a.startCriteria[3].mode = b.startCriteria[3].mode = StartCriteria::kOnKey;
             b.startCriteria[3].key_min = 30;
         },
         false},
        {"play offset", [](GroupSettings&, GroupSettings& b) { b.playPosOffset.offset = 0.1f; }, false},
        {"attack 100 / 104",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             a.modulators[0].Envelope.attack = 100, b.modulators[0].Envelope.attack = 104;
         },
         true},
        {"attack 100 / 106",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             a.modulators[0].Envelope.attack = 100, b.modulators[0].Envelope.attack = 106;
         },
         false},
        {"attack 0.005 / 0.009",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             a.modulators[0].Envelope.attack = 0.005f, b.modulators[0].Envelope.attack = 0.009f;
         },
         true},
        {"attack 0 / 0.02",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             a.modulators[0].Envelope.attack = 0, b.modulators[0].Envelope.attack = 0.02f;
         },
         false},
        {"attack 0.02 / 0",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             a.modulators[0].Envelope.attack = 0.02f, b.modulators[0].Envelope.attack = 0;
         },
         false},
        {"attack 105.2 / 100",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             a.modulators[0].Envelope.attack = 105.2f, b.modulators[0].Envelope.attack = 100;
         },
         false},
        {"attack 100 / 105.2",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             a.modulators[0].Envelope.attack = 100, b.modulators[0].Envelope.attack = 105.2f;
         },
         true},
        {"attack NaN",
         [nan](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             a.modulators[0].Envelope.attack = nan, b.modulators[0].Envelope.attack = nan;
         },
         false},
        {"envelope times of a slot that is no envelope",
         [](GroupSettings& a, GroupSettings& b) {
             a.modulators[0].kind = b.modulators[0].kind = ModKind::kLfo;
             b.modulators[0].Envelope.attack = 500;
         },
         true},
        {"envelope retrigger",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             b.modulators[0].retrigger = 0;
         },
         false},
        {"modulator intensity",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             b.modulators[0].targets[0].intensity = 0.5f;
         },
         false},
        {"ev8 point 3 beyond releaseEnd 2",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             a.modulators[0].Envelope.type = b.modulators[0].Envelope.type = 1;
             b.modulators[0].Envelope.time[3] = 900, b.modulators[0].Envelope.level[3] = 0.3f;
         },
         true},
        {"ev8 level of point 2",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             a.modulators[0].Envelope.type = b.modulators[0].Envelope.type = 1;
             b.modulators[0].Envelope.level[2] = 0.3f;
         },
         false},
        // Counts from a damaged patch: compared as stored, never indexed past the arrays.
        {"ev8 releaseEnd 1000",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             a.modulators[0].Envelope.type = b.modulators[0].Envelope.type = 1;
             a.modulators[0].Envelope.releaseEnd = b.modulators[0].Envelope.releaseEnd = 1000;
         },
         true},
        {"target count 40",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             a.modulators[0].targetCount = b.modulators[0].targetCount = 40;
             a.routings[2].active = b.routings[2].active = 1;
             a.routings[2].targetCount = b.routings[2].targetCount = -5;
         },
         true},
        {"target counts 40 / 16",
         [](GroupSettings& a, GroupSettings& b) {
             MakeEnvelope(a), MakeEnvelope(b);
             a.modulators[0].targetCount = 40, b.modulators[0].targetCount = 16;
         },
         false},
        {"routing entry not in use",
         [](GroupSettings&, GroupSettings& b) {
             b.routings[5].source = RoutingSource::kVelocity;
             b.routings[5].targets[0].target = ModTarget::kPitch;
             b.routings[5].hasTable = 1;
             b.routings[5].table[9] = 0.5f;
         },
         true},
        {"routing source without targets",
         [](GroupSettings& a, GroupSettings& b) {
             a.routings[5].active = b.routings[5].active = 1;
             a.routings[5].targetCount = b.routings[5].targetCount = 0;
             b.routings[5].source = RoutingSource::kVelocity;
         },
         true},
        {"routing controller number",
         [](GroupSettings& a, GroupSettings& b) {
             a.routings[5].active = b.routings[5].active = 1;
             a.routings[5].source = b.routings[5].source = RoutingSource::kMidiCC;
             b.routings[5].ccNumber = 11;
         },
         false},
        {"routing delay 100 / 104",
         [](GroupSettings& a, GroupSettings& b) {
             a.routings[5].active = b.routings[5].active = 1;
             a.routings[5].delay = 100, b.routings[5].delay = 104;
         },
         true},
        {"routing table value",
         [](GroupSettings& a, GroupSettings& b) {
             a.routings[5].active = b.routings[5].active = 1;
             a.routings[5].hasTable = b.routings[5].hasTable = 1;
             b.routings[5].table[127] = 0.5f;
         },
         false},
        {"routing table mark",
         [](GroupSettings& a, GroupSettings& b) {
             a.routings[5].active = b.routings[5].active = 1;
             a.routings[5].hasTable = b.routings[5].hasTable = 1;
             b.routings[5].tableMask[3] = 1;
         },
         false},
        {"lp2pole cutoff 0.50 / 0.54",
         [](GroupSettings& a, GroupSettings& b) {
             a.filter.type = b.filter.type = kLp2Pole;
             a.filter.cutoff = 0.50f, b.filter.cutoff = 0.54f;
         },
         true},
        {"lp2pole cutoff 0.50 / 0.56",
         [](GroupSettings& a, GroupSettings& b) {
             a.filter.type = b.filter.type = kLp2Pole;
             a.filter.cutoff = 0.50f, b.filter.cutoff = 0.56f;
         },
         false},
        {"eq2band cutoff not compared",
         [](GroupSettings& a, GroupSettings& b) {
             a.filter.type = b.filter.type = kEq2Band;
             a.filter.cutoff = 0.1f, b.filter.cutoff = 0.9f;
         },
         true},
        {"no filter, cutoff not compared", [](GroupSettings&, GroupSettings& b) { b.filter.cutoff = 0.9f; }, true},
        {"lo-fi insert", [](GroupSettings&, GroupSettings& b) { b.lofi.noiseLevel += 0.5f; }, false},
        {"inverter insert",
         [](GroupSettings&, GroupSettings& b) {
             b.inverter.phase = 1;
         },
         false},
    };
    for (const Case& c : cases) {
        GroupSettings a, b;
        c.edit(a, b);
        EXPECT_EQ(GroupsEqual(a, b), c.equal) << c.name;
    }
}

TEST(GroupMatching, FindMatchingGroupSkipsTheCandidateAndTakesTheLowestIndex)
{
    Instrument instrument;
    Group* g0 = instrument.AddGroup(-1, 44100.0f, 120.0f);
    Group* g1 = instrument.AddGroup(-1, 44100.0f, 120.0f);
    Group* g2 = instrument.AddGroup(-1, 44100.0f, 120.0f);
    Group* candidate = instrument.AddGroup(-1, 44100.0f, 120.0f);
    ASSERT_NE(candidate, nullptr);
    g0->tune = 2.0f;
    g1->volume = 0.1f;
    g2->volume = 0.2f;
    EXPECT_EQ(FindMatchingGroup(instrument, candidate), 1);

    g1->tune = g2->tune = 2.0f;
    EXPECT_EQ(FindMatchingGroup(instrument, candidate), -1);

    Instrument alone;
    Group* only = alone.AddGroup(-1, 44100.0f, 120.0f);
    EXPECT_EQ(FindMatchingGroup(alone, only), -1);
}

} // namespace

namespace {

TEST(FinishImportedGroup, BuildsTheObjectsTheSettingsCallFor)
{
    notara::test::PrivateHeapScope heap;
    SamplePool pool;
    SamplerEngine engine;
    engine.samplePool = &pool;
    Instrument* instrument = engine.multi.GetOrCreateInstrument(0, engine.samplePool);
    ASSERT_NE(instrument, nullptr);
    Group* group = instrument->AddGroup(-1, 44100.0f, 120.0f);
    ASSERT_NE(group, nullptr);
    group->modulators[0].kind = ModKind::kEnvelope;
    group->modulators[0].targets[0].target = ModTarget::kVolume;
    group->filter.type = 3; // lp2pole
    group->lofi.executionOrder = 1;

    EXPECT_TRUE(FinishImportedGroup(*group));
    EXPECT_TRUE(group->moduleSlots[0].IsAllocated());
    EXPECT_FALSE(group->moduleSlots[1].IsAllocated());
    EXPECT_TRUE(group->filterSlot.IsAllocated());
    EXPECT_TRUE(group->insertSlots[2].IsAllocated()); // lo-fi
    // Nothing left to build the second time.
    EXPECT_FALSE(FinishImportedGroup(*group));
    engine.multi.Clear();
}

} // namespace
