#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "modulation/core/ModulationScratch.h"
#include "tests/engine/GroupModulationFixture.h"

namespace {

using notara::test::GroupModulationFixture;

class GroupModulationUpdateTest : public testing::Test, protected GroupModulationFixture
{
protected:
    std::unique_ptr<ModulationScratch> scratch = std::make_unique<ModulationScratch>();

    // An AHDSR in slot 0 and routing entry `j` from `source` on `target` of slot 0.
    AhdsrEnvelope& EnvelopeWithEntry(int j, uint8_t source, int16_t target, float intensity)
    {
        EnvelopeSlot(0);
        EXPECT_TRUE(group.BuildModulatorAt(0));
        Entry(j, source, target, 0, intensity);
        EXPECT_TRUE(group.BuildRoutingSourceAt(j));
        return *Ahdsr(0);
    }

    void NoteOn() { group.UpdateModulation(false, *scratch); }
    void NoteOff() { group.UpdateModulation(true, *scratch); }
};

TEST_F(GroupModulationUpdateTest, CubicRuleOnTheAttack)
{
    const struct
    {
        float intensity;
        float factor;
    } cases[] = {{1.0f, 0.25f * 0.25f * 0.25f}, {-1.0f, 0.75f * 0.75f * 0.75f}, {0.0f, 1.0f}};
    for (const auto& c : cases) {
        AhdsrEnvelope& env = EnvelopeWithEntry(0, RoutingSource::kVelocity, 42, c.intensity);
        group.modulators[0].Envelope.attack = 400.0f;
        group.BuildModulatorAt(0);
        group.routingTable[0].value = 0.25f;
        NoteOn();
        EXPECT_FLOAT_EQ(env.displayAttack, 400.0f * c.factor) << c.intensity;
        const uint32_t samples = uint32_t(0.001f * env.displayAttack * 44100.0f);
        EXPECT_EQ(env.stepIncrement[AhdsrEnvelope::kAttack], uint32_t(2147483648.0 / samples)) << c.intensity;
        // The stored setting is not touched.
        EXPECT_EQ(group.modulators[0].Envelope.attack, 400.0f);
    }
}

// Two entries on one setting: the second acts on the first one's result.
TEST_F(GroupModulationUpdateTest, ChainedEntriesMultiply)
{
    AhdsrEnvelope& env = EnvelopeWithEntry(0, RoutingSource::kVelocity, 44, 1.0f);
    Entry(1, RoutingSource::kKeyPos, 44, 0, 1.0f);
    ASSERT_TRUE(group.BuildRoutingSourceAt(1));
    const float p = 0.5f;
    const float q = 0.8f;
    group.routingTable[0].value = p;
    group.routingTable[1].value = q;
    NoteOn();
    EXPECT_FLOAT_EQ(env.displayDecay, 750.0f * p * p * p * q * q * q);
    // Each pass starts again from the stored setting.
    NoteOn();
    EXPECT_FLOAT_EQ(env.displayDecay, 750.0f * p * p * p * q * q * q);
}

TEST_F(GroupModulationUpdateTest, ReleaseVelocityActsAtNoteOffOnly)
{
    AhdsrEnvelope& env = EnvelopeWithEntry(0, RoutingSource::kReleaseVelocity, 46, 1.0f);
    Entry(1, RoutingSource::kVelocity, 44, 0, 1.0f);
    ASSERT_TRUE(group.BuildRoutingSourceAt(1));
    group.routingTable[0].value = 0.5f;
    group.routingTable[1].value = 0.5f;
    NoteOn();
    EXPECT_FLOAT_EQ(env.displayRelease, 1050.0f);
    EXPECT_FLOAT_EQ(env.displayDecay, 750.0f * 0.125f);
    NoteOff();
    EXPECT_FLOAT_EQ(env.displayRelease, 1050.0f * 0.125f);
    EXPECT_FLOAT_EQ(env.displayDecay, 750.0f * 0.125f); // untouched by the note-off pass
    group.routingTable[0].value = 1.0f;
    NoteOff();
    EXPECT_FLOAT_EQ(env.displayRelease, 1050.0f);
}

TEST_F(GroupModulationUpdateTest, SustainHoldAndIntensity)
{
    AhdsrEnvelope& env = EnvelopeWithEntry(0, RoutingSource::kVelocity, 45, -1.0f);
    Entry(1, RoutingSource::kVelocity, 43, 0, 1.0f);
    Entry(2, RoutingSource::kVelocity, 11, 0, 1.0f);
    group.modulators[0].Envelope.hold = 100.0f;
    group.modulators[0].targets[0].intensity = 0.8f;
    group.BuildModulatorAt(0);
    group.BuildAllRoutingSources();
    group.routingTable[0].value = -2.0f; // f = 3: sustain 0.25 × 27, limited to 1
    group.routingTable[1].value = 0.5f;
    group.routingTable[2].value = 0.5f;
    NoteOn();
    EXPECT_FLOAT_EQ(env.sustainLevel, 1.0f);
    EXPECT_FLOAT_EQ(env.displayHold, 12.5f);
    EXPECT_FLOAT_EQ(env.intensity, 0.4f); // product rule 0.8 × 0.5 × 1

    // With two assignments nothing reaches the object.
    group.modulators[0].targetCount = 2;
    env.SetIntensity(0.8f, false);
    NoteOn();
    EXPECT_FLOAT_EQ(env.intensity, 0.8f);
}

// A rate modulator on a note-constant source: the pull rule, then the rate through the
// polynomial exponential.
TEST_F(GroupModulationUpdateTest, FrequencyThroughExp8)
{
    group.modulators[0].kind = ModKind::kLfo;
    auto* lfo = PlaceLfo(0);
    ASSERT_NE(lfo, nullptr);
    for (float intensity : {1.0f, 5.0f}) {
        Entry(0, RoutingSource::kVelocity, 13, 0, intensity);
        ASSERT_TRUE(group.BuildRoutingSourceAt(0));
        group.routingTable[0].value = 1.0f;
        NoteOn();
        EXPECT_EQ(lfo->rateNorm, 1.0f) << intensity;
        EXPECT_NEAR(lfo->lastRate, 213.3f, 0.1f) << intensity;
    }
    // The pull toward 0 with the stored 0.4506.
    Entry(0, RoutingSource::kVelocity, 13, 0, -1.0f);
    ASSERT_TRUE(group.BuildRoutingSourceAt(0));
    group.routingTable[0].value = 0.5f;
    NoteOn();
    EXPECT_NEAR(lfo->rateNorm, 0.4506f * 0.5f, 1e-6f);

    // A controller does not modulate the rate at note time.
    lfo->lastRate = -1.0f;
    Entry(0, RoutingSource::kMidiCC, 13, 0, 1.0f);
    EXPECT_TRUE(group.BuildRoutingSourceAt(0)); // a source object, no record
    group.routingTable[0].source = RoutingSource::kMidiCC; // as if the record carried it
    group.routingTable[0].destination = 13;
    group.routingTable[0].targetModIdx = 0;
    NoteOn();
    EXPECT_EQ(lfo->lastRate, -1.0f);
}

// Modulated times are products of table values: every result gives a usable count.
TEST_F(GroupModulationUpdateTest, HostileValuesSaturate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float intensity;
        float value;
        float time;
    } cases[] = {{-2.0f, 1.0f, 0.0f}, {1.0f, nan, 0.0f}, {1.0f, -inf, 0.0f}, {-1e30f, 1e30f, 0.0f}};
    for (const auto& c : cases) {
        AhdsrEnvelope& env = EnvelopeWithEntry(0, RoutingSource::kVelocity, 42, c.intensity);
        group.routingTable[0].value = c.value;
        NoteOn();
        EXPECT_EQ(env.displayAttack, c.time) << c.intensity << " " << c.value;
        EXPECT_EQ(env.stepIncrement[AhdsrEnvelope::kAttack], 0x80000000u);
    }
    AhdsrEnvelope& env = EnvelopeWithEntry(0, RoutingSource::kVelocity, 44, -1e30f);
    group.routingTable[0].value = -1e30f; // f³ overflows to +inf
    NoteOn();
    EXPECT_EQ(env.stepIncrement[AhdsrEnvelope::kDecay], uint32_t(2147483648.0 / 4294967295.0));
    EXPECT_TRUE(std::isfinite(env.stepMultiplier[AhdsrEnvelope::kDecay]));

    AhdsrEnvelope& sustained = EnvelopeWithEntry(0, RoutingSource::kVelocity, 45, 1.0f);
    group.routingTable[0].value = nan;
    NoteOn();
    EXPECT_EQ(sustained.sustainLevel, 0.0f);
}

// Records that name no fitting object change nothing.
TEST_F(GroupModulationUpdateTest, RecordsWithoutTheirObject)
{
    AhdsrEnvelope& env = EnvelopeWithEntry(0, RoutingSource::kVelocity, 44, 1.0f);
    group.routingTable[0].value = 0.5f;
    const struct
    {
        int32_t destination;
        uint8_t index;
    } cases[] = {{44, 1}, {44, 16}, {44, 255}, {47, 0}, {50, 0}, {66, 0}, {4, 0}, {1, 0}, {13, 0}, {14, 0}};
    for (const auto& c : cases) {
        group.routingTable[0].destination = c.destination;
        group.routingTable[0].targetModIdx = c.index;
        NoteOn();
        EXPECT_EQ(env.displayDecay, 750.0f) << c.destination;
    }
}

} // namespace
