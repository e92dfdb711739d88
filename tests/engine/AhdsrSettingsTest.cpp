#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/engine/GroupModulationFixture.h"

namespace {

using notara::test::GroupModulationFixture;

constexpr uint32_t kEnd = 0x80000000u;

class AhdsrSettingsTest : public testing::Test, protected GroupModulationFixture
{
protected:
    AhdsrEnvelope& Build(ModSlot& slot)
    {
        EXPECT_TRUE(group.BuildModulatorAt(int32_t(&slot - group.modulators)));
        AhdsrEnvelope* env = Ahdsr(int(&slot - group.modulators));
        EXPECT_NE(env, nullptr);
        return *env;
    }
};

TEST_F(AhdsrSettingsTest, StageTablesAtSampleAndControlRate)
{
    ModSlot& slot = EnvelopeSlot(0, ModTarget::kFilterCutoff); // one assignment at step 32
    slot.Envelope.attack = 0.0f;
    slot.Envelope.decay = 10.0f;
    slot.Envelope.sustain = 0.4f;
    AhdsrEnvelope& env = Build(slot);

    EXPECT_EQ(env.envelopeStep, 32);
    // A zero attack is one step long.
    EXPECT_EQ(env.stepIncrement[AhdsrEnvelope::kAttack], kEnd);
    EXPECT_EQ(env.sampleIncrement[AhdsrEnvelope::kAttack], kEnd);
    // 10 ms at 44100 Hz: 441 samples, 13 steps of 32.
    EXPECT_EQ(env.stepIncrement[AhdsrEnvelope::kDecay], uint32_t(2147483648.0 / 13));
    EXPECT_EQ(env.sampleIncrement[AhdsrEnvelope::kDecay], uint32_t(2147483648.0 / 441));
    EXPECT_DOUBLE_EQ(env.stepMultiplier[AhdsrEnvelope::kDecay], std::pow(14.333333333333334, -1.0 / 13));
    EXPECT_DOUBLE_EQ(env.sampleMultiplier[AhdsrEnvelope::kDecay], std::pow(14.333333333333334, -1.0 / 441));
    EXPECT_FLOAT_EQ(env.sustainLevel, 0.4f);
    EXPECT_FLOAT_EQ(env.displaySustain, 0.4f);
    EXPECT_FLOAT_EQ(env.displayDecay, 10.0f);

    // A volume target runs per sample.
    slot.targets[0].target = ModTarget::kVolume;
    AhdsrEnvelope& perSample = Build(slot);
    EXPECT_EQ(perSample.envelopeStep, 1);
    EXPECT_EQ(perSample.stepIncrement[AhdsrEnvelope::kDecay], uint32_t(2147483648.0 / 441));
}

TEST_F(AhdsrSettingsTest, AttackCurveEnds)
{
    ModSlot& slot = EnvelopeSlot(0);
    slot.Envelope.atkCurving = 0.0f;
    AhdsrEnvelope& straight = Build(slot);
    EXPECT_NEAR(straight.attackRatio, 26.0 / 25.0, 1e-9);
    EXPECT_NEAR(straight.attackBase, 0.075 - 25.0, 1e-9);
    EXPECT_EQ(straight.attackScale, 1.0);

    slot.Envelope.atkCurving = 1.0f;
    AhdsrEnvelope& bent = Build(slot);
    const double e = 0.00005;
    EXPECT_EQ(bent.attackScale, -1.0);
    EXPECT_NEAR(bent.attackRatio, e / (1.0 + e), 1e-12);

    // Out-of-range and non-finite curves are kept to -1..1 and 0.
    slot.Envelope.atkCurving = 7.0f;
    EXPECT_NEAR(Build(slot).attackRatio, e / (1.0 + e), 1e-12);
    slot.Envelope.atkCurving = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NEAR(Build(slot).attackRatio, 26.0 / 25.0, 1e-9);
}

TEST_F(AhdsrSettingsTest, NoteOffLessReleaseTakesTheDecay)
{
    ModSlot& slot = EnvelopeSlot(0);
    slot.Envelope.decay = 100.0f;
    slot.Envelope.release = 5000.0f;
    slot.Envelope.noteOffLessMode = 1;
    AhdsrEnvelope& env = Build(slot);
    EXPECT_FLOAT_EQ(env.displayRelease, 100.0f);
    EXPECT_EQ(env.stepIncrement[AhdsrEnvelope::kRelease], env.stepIncrement[AhdsrEnvelope::kDecay]);
    EXPECT_EQ(env.stepIncrement[AhdsrEnvelope::kSustain], kEnd);

    slot.Envelope.noteOffLessMode = 0;
    AhdsrEnvelope& held = Build(slot);
    EXPECT_FLOAT_EQ(held.displayRelease, 5000.0f);
    EXPECT_EQ(held.stepIncrement[AhdsrEnvelope::kSustain], 0u);
}

// Unsynced times reach the tables unclamped: whatever a patch holds must give a usable count.
TEST_F(AhdsrSettingsTest, HostileTimesSaturate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ModSlot& slot = EnvelopeSlot(0);
    for (float t : {nan, -5.0f, -inf}) {
        slot.Envelope.attack = t;
        slot.Envelope.decay = t;
        AhdsrEnvelope& env = Build(slot);
        EXPECT_EQ(env.stepIncrement[AhdsrEnvelope::kAttack], kEnd) << t;
        EXPECT_EQ(env.stepIncrement[AhdsrEnvelope::kDecay], kEnd) << t;
        EXPECT_TRUE(std::isfinite(env.stepMultiplier[AhdsrEnvelope::kDecay])) << t;
    }
    for (float t : {1e12f, inf}) {
        slot.Envelope.release = t;
        AhdsrEnvelope& env = Build(slot);
        // The longest count a 32-bit sample counter holds.
        EXPECT_EQ(env.stepIncrement[AhdsrEnvelope::kRelease], uint32_t(2147483648.0 / 4294967295.0)) << t;
        EXPECT_TRUE(std::isfinite(env.stepMultiplier[AhdsrEnvelope::kRelease])) << t;
    }
    slot.Envelope.sustain = nan;
    EXPECT_EQ(Build(slot).sustainLevel, 0.0f);
}

} // namespace
