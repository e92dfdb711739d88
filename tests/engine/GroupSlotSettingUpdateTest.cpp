#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "modulation/core/ArpeggModulator.h"
#include "modulation/core/DbdEnvelope.h"
#include "modulation/core/Ev8Envelope.h"
#include "modulation/core/ModulationScratch.h"
#include "tests/common/AllocationAudit.h"
#include "tests/engine/GroupModulationFixture.h"

namespace {

using notara::test::AllocationAuditScope;
using notara::test::GroupModulationFixture;

// Note-time modulation of the two-slope envelope's decays and break, the breakpoint stages 0..7
// and the step values, from a velocity entry on slot 0.
class GroupSlotSettingUpdateTest : public testing::Test, protected GroupModulationFixture
{
protected:
    std::unique_ptr<ModulationScratch> scratch = std::make_unique<ModulationScratch>();

    template <class Object>
    Object& Build(int code, float intensity, float value)
    {
        EXPECT_TRUE(group.BuildModulatorAt(0));
        Entry(0, RoutingSource::kVelocity, int16_t(code), 0, intensity);
        EXPECT_TRUE(group.BuildRoutingSourceAt(0));
        group.routingTable[0].value = value;
        auto* m = group.moduleSlots[0].Get<Modulator>();
        EXPECT_NE(m, nullptr);
        EXPECT_EQ(m->factoryType, Object::kFactoryType);
        return static_cast<Object&>(*m);
    }

    void NoteOn()
    {
        AllocationAuditScope audit;
        group.UpdateModulation(false, *scratch);
        EXPECT_EQ(audit.Stop(), 0);
    }
};

// Decays by the cubic rule, the break by the product rule; the envelope's derived values are
// those of its own setters for the modulated settings, and the stored record is untouched.
TEST_F(GroupSlotSettingUpdateTest, TwoSlopeDecaysAndBreak)
{
    struct Case
    {
        int code;
        float intensity, value;
        float decay1, breakValue, decay2; // the modulated settings
    };
    const float f = 0.5f * 0.5f * 0.5f;
    for (const Case& c : {Case{47, 1.0f, 0.5f, 400.0f * f, 0.5f, 300.0f}, Case{49, 1.0f, 0.5f, 400.0f, 0.5f, 300.0f * f},
                          Case{48, 1.0f, 0.5f, 400.0f, 0.25f, 300.0f}, Case{48, -1.0f, 1.0f, 400.0f, 0.0f, 300.0f},
                          Case{47, 0.0f, 0.3f, 400.0f, 0.5f, 300.0f}}) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.intensity));
        ModSlot& slot = EnvelopeSlot(0, ModTarget::kPitch, 0.5f, 2);
        slot.Envelope.decay1 = 400.0f;
        slot.Envelope.breakLevel = 0.5f;
        slot.Envelope.decay2 = 300.0f;
        DbdEnvelope& dbd = Build<DbdEnvelope>(c.code, c.intensity, c.value);
        for (int pass = 0; pass < 2; ++pass) {
            NoteOn();
            DbdEnvelope want(dbd);
            want.SetBreak(c.breakValue);
            want.SetDecay(1, c.decay1);
            want.SetDecay(2, c.decay2);
            EXPECT_FLOAT_EQ(dbd.displayDecay1, c.decay1);
            EXPECT_FLOAT_EQ(dbd.displayDecay2, c.decay2);
            EXPECT_EQ(dbd.breakLevel, 3.0f * c.breakValue);
            for (int s = 0; s < 2; ++s) {
                EXPECT_EQ(dbd.stageLength[s], want.stageLength[s]);
                EXPECT_EQ(dbd.stageIncrement[s], want.stageIncrement[s]);
                EXPECT_EQ(dbd.stageMultiplier[s], want.stageMultiplier[s]);
            }
        }
        EXPECT_EQ(group.modulators[0].Envelope.decay1, 400.0f);
        EXPECT_EQ(group.modulators[0].Envelope.breakLevel, 0.5f);
    }
}

// Levels (50..57) and times (58..65) of stages 0..7 by the cubic rule, then the stage rule:
// a level of 0 becomes 1e-12, a time under 1 ms takes 1 ms, slope 0 is straight.
TEST_F(GroupSlotSettingUpdateTest, BreakpointStages)
{
    struct Case
    {
        int code;
        float intensity, value;
        int stage;
        float time, level; // seconds after the update
    };
    for (const Case& c : {Case{52, 1.0f, 0.5f, 2, 0.2f, 0.8f * 0.125f}, Case{63, 1.0f, 0.5f, 5, 0.5f * 0.125f, 0.8f},
                          Case{50, 1.0f, 0.0f, 0, 0.2f, 1e-12f}, Case{58, 1.0f, 0.02f, 0, 0.001f, 0.8f},
                          Case{57, -1.0f, 0.0f, 7, 0.9f, 0.8f}}) {
        SCOPED_TRACE(c.code);
        ModSlot& slot = EnvelopeSlot(0, ModTarget::kVolume, 1.0f, 1);
        slot.Envelope.releaseEnd = 8;
        for (int i = 0; i < 9; ++i) {
            slot.Envelope.time[i] = 200.0f;
            slot.Envelope.level[i] = 0.8f;
            slot.Envelope.slope[i] = 0.0f;
        }
        slot.Envelope.time[5] = 500.0f;
        slot.Envelope.time[7] = 900.0f;
        Ev8Envelope& e = Build<Ev8Envelope>(c.code, c.intensity, c.value);
        NoteOn();
        EXPECT_FLOAT_EQ(e.stages[c.stage].time, c.time);
        EXPECT_FLOAT_EQ(e.stages[c.stage].level, c.level);
        EXPECT_EQ(e.stages[c.stage].slope, 1.0f);
        EXPECT_EQ(e.stages[8].time, 0.2f) << "stage 8 is no destination";
    }
}

// Steps 0..31 by the product rule: with the stored slot's one assignment on pitch the step's
// pitch factor follows; otherwise only the value.
TEST_F(GroupSlotSettingUpdateTest, StepValues)
{
    for (int16_t target : {ModTarget::kPitch, ModTarget::kVolume}) {
        ModSlot& slot = group.modulators[0];
        slot.kind = ModKind::kArpegg;
        slot.Arpegg.numSteps = 32;
        for (float& s : slot.Arpegg.steps)
            s = 0.8f;
        slot.targets[0].target = target;
        slot.targets[0].intensity = 1.0f;
        slot.targetCount = 1;
        ArpeggModulator& a = Build<ArpeggModulator>(66 + 31, 1.0f, 0.5f);
        const float factor31 = a.stepFactors[31];
        NoteOn();
        EXPECT_FLOAT_EQ(a.stepValues[31], 0.4f);
        EXPECT_EQ(a.stepValues[30], 0.8f);
        if (target == ModTarget::kPitch)
            EXPECT_FLOAT_EQ(a.stepFactors[31], std::pow(2.0f, 0.4f));
        else
            EXPECT_EQ(a.stepFactors[31], factor31);
        EXPECT_EQ(slot.Arpegg.steps[31], 0.8f);
    }
    // A negative amount with source value 1 gives 0.
    group.routingTable[0].intensity = -1.0f;
    group.routingTable[0].value = 1.0f;
    NoteOn();
    EXPECT_EQ(group.moduleSlots[0].Get<ArpeggModulator>()->stepValues[31], 0.0f);
    // A source value that is not a number leaves the step at 0, not at NaN.
    group.routingTable[0].intensity = 1.0f;
    group.routingTable[0].value = NAN;
    NoteOn();
    EXPECT_EQ(group.moduleSlots[0].Get<ArpeggModulator>()->stepValues[31], 0.0f);
}

// A code of another class's setting changes nothing in the object held.
TEST_F(GroupSlotSettingUpdateTest, CodesOfAnotherClassAreSkipped)
{
    ModSlot& slot = EnvelopeSlot(0, ModTarget::kPitch, 0.5f, 2);
    slot.Envelope.decay1 = 400.0f;
    DbdEnvelope& dbd = Build<DbdEnvelope>(47, 1.0f, 0.5f);
    for (int code : {50, 58, 66, 97, 42}) {
        group.routingTable[0].destination = code;
        NoteOn();
        EXPECT_EQ(dbd.displayDecay1, 400.0f) << code;
    }
}

} // namespace
