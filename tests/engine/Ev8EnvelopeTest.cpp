#include "modulation/core/Ev8Envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modulation/core/ModTargetNames.h"
#include "tests/engine/GroupModulationFixture.h"

namespace {

constexpr float kRate = 44100.0f;

// An envelope at 44.1 kHz with amount 1 (no offset), so that the amplitude and additive
// operations write the raw value m itself.
Ev8Envelope Make(std::vector<Ev8Stage> table, int loopStart, int loopEnd, int controlStep = 1)
{
    Ev8Envelope e;
    e.SetSampleRate(kRate);
    e.SetIntensity(1.0f, false);
    e.SetControlStep(controlStep);
    for (size_t i = 0; i < table.size(); ++i)
        e.stages[i] = table[i];
    e.releaseEnd = int(table.size()) - 1;
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
    return e;
}

// The stage machine written plainly, sample by sample: the control step every controlStep
// samples, the ramp and the smoother. Mirrors the envelope's fields after Trigger.
struct Ev8Model
{
    Ev8Stage stages[32];
    int loopStart, loopEnd, releaseEnd, controlStep;
    float inverse, rate;
    float level, ramp, rampStep = 0.0f, smoothed, carry, factor, addend;
    int stepsLeft, next, countdown = 0;
    bool released = false, finished = false;

    explicit Ev8Model(const Ev8Envelope& e)
        : loopStart(e.loopStart), loopEnd(e.loopEnd), releaseEnd(e.releaseEnd), controlStep(e.controlStep),
          inverse(e.controlStepInverse), rate(e.sampleRate), level(e.currentLevel), ramp(e.rampValue),
          smoothed(e.smoothedValue), carry(e.stepCarry), factor(e.stageFactor), addend(e.stageAddend),
          stepsLeft(e.stepsLeft), next(e.nextStage)
    {
        for (int i = 0; i < 32; ++i)
            stages[i] = e.stages[i];
    }
    void Enter(int n)
    {
        const double L = level;
        const bool start = n < 0;
        if (start)
            n = 0;
        double T = stages[n].level, C = stages[n].slope, t = stages[n].time;
        if (start && t > 0.1) {
            T = stages[releaseEnd].level;
            C = 1.0;
            t = 0.005;
            n = -1;
        } else if (n == loopEnd + 1) {
            if (L == T)
                t = 0.0;
            else if (L < T && L > -1.05 && T > -1.05)
                t *= C < 1.0 ? 1.0 - std::log(1.0 + (C - 1.0) * (L + 1.05) / (T + 1.05)) / std::log(C)
                             : (T - L) / (T + 1.05);
            else if (L > T && L < 1.05 && T < 1.05)
                t *= C < 1.0 ? 1.0 - std::log(1.0 + (C - 1.0) * (L - 1.05) / (T - 1.05)) / std::log(C)
                             : (L - T) / (1.05 - T);
        }
        double x = t * double(rate) * double(inverse) - double(carry);
        if (x < 0.0)
            x = 0.0;
        const int n0 = int(x + 0.5);
        carry = float(double(n0) - x);
        stepsLeft = n0 == 0 ? 1 : n0;
        double k = 1.0, d;
        if (C <= 0.99999 || C >= 1.00001) {
            if (C * L > 1000.0)
                C = 1000.0 / L;
            else if (C * L < -1000.0)
                C = -1000.0 / L;
            k = std::pow(C, 1.0 / stepsLeft);
            d = (1.0 - k) * (T - L * C) / (1.0 - C);
        } else {
            d = (T - L) / stepsLeft;
        }
        if (std::fabs(d) < 1e-30)
            d = 0.0;
        factor = float(k);
        addend = float(d);
        next = n == loopEnd ? loopStart + 1 : n + 1;
    }
    void Step()
    {
        --stepsLeft;
        level = level * factor + addend;
        if (stepsLeft == 0) {
            if (next > releaseEnd) {
                factor = 1.0f;
                addend = 0.0f;
                finished = true;
                stepsLeft = 65535;
            } else {
                Enter(next);
            }
        }
    }
    float Sample()
    {
        if (countdown == 0) {
            countdown = controlStep;
            Step();
            rampStep = (level - ramp) * inverse;
        }
        --countdown;
        ramp += rampStep;
        smoothed += (ramp - smoothed) * 0.1f;
        return smoothed;
    }
    void Release()
    {
        if (released)
            return;
        released = true;
        next = loopEnd + 1;
        stepsLeft = 1;
    }
};

// A looping table: a 5 ms rise, a curved two-stage loop, a curved and a straight release.
std::vector<Ev8Stage> LoopTable()
{
    Ev8Envelope shaper;
    shaper.SetStage(0, 5.0f, 1.0f, 0.5f);
    shaper.SetStage(1, 20.0f, 0.3f, 0.8f);
    shaper.SetStage(2, 7.0f, 0.9f, 0.2f);
    shaper.SetStage(3, 30.0f, 0.1f, 0.3f);
    shaper.SetStage(4, 15.0f, 0.0f, 0.5f);
    return {shaper.stages, shaper.stages + 5};
}

TEST(Ev8EnvelopeTest, MatchesTheReferenceModelThroughLoopAndRelease)
{
    for (int count : {1, 31, 40, 64, 441, 512}) {
        SCOPED_TRACE(count);
        Ev8Envelope e = Make(LoopTable(), 0, 2);
        e.Trigger();
        Ev8Model model(e);
        std::vector<float> audio(512);
        for (int block = 0; block < 12000 / count + 1; ++block) {
            if (block == 6000 / count) {
                e.Release(0);
                model.Release();
            }
            std::fill(audio.begin(), audio.end(), 1.0f);
            e.ModulateMono(audio.data(), count);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(audio[size_t(i)], model.Sample()) << "block " << block << " sample " << i;
        }
        EXPECT_TRUE(e.IsFinished());
        EXPECT_EQ(e.currentLevel, model.level);
        EXPECT_NEAR(e.currentLevel, 0.0f, 1e-6f);
    }
}

TEST(Ev8EnvelopeTest, StageLengthsAndStartPhase)
{
    // A straight stage from 0 to 1 of 0.05 s: 69 control steps, carry 0.09375.
    Ev8Envelope e = Make({{0.05f, 1.0f, 1.0f}, {0.5f, 0.0f, 1.0f}}, 0, 0);
    e.Trigger();
    EXPECT_EQ(e.stepsLeft, 69);
    EXPECT_NEAR(e.stepCarry, 0.09375f, 1e-5f);
    EXPECT_NEAR(e.stageAddend, 1.0f / 69.0f, 1e-7f);

    // A first stage of 0.5 s: a 5 ms start phase of 7 steps at the start level, then 689 steps.
    Ev8Envelope s = Make({{0.5f, 1.0f, 1.0f}, {0.5f, 0.25f, 1.0f}}, 0, 0);
    s.Trigger();
    EXPECT_EQ(s.stepsLeft, 7);
    EXPECT_EQ(s.nextStage, 0);
    EXPECT_NEAR(s.stepCarry, 0.109375f, 1e-5f);
    std::vector<float> out(224);
    s.AddToControl(out.data(), 224, 1, true);
    for (float v : out)
        EXPECT_FLOAT_EQ(v, 0.25f);
    EXPECT_EQ(s.stepsLeft, 689);
    EXPECT_NEAR(s.stepCarry, 0.046875f, 1e-4f);

    // 100 ms as a float lies just above 0.1 s and gets the start phase; 99 ms does not.
    for (float ms : {100.0f, 99.0f}) {
        Ev8Envelope p = Make({{0, 1.0f, 1.0f}, {0.5f, 0.0f, 1.0f}}, 0, 0);
        p.SetStage(0, ms, 1.0f, 0.5f);
        p.Trigger();
        EXPECT_EQ(p.stepsLeft, ms == 100.0f ? 7 : 136) << ms;
    }

    // A curved stage with C = 1e6 from 0.5 uses C = 2000; a tiny addend is flushed to 0.
    Ev8Envelope c = Make({{0.05f, 1.0f, 1e6f}, {0.5f, 0.5f, 1.0f}}, 0, 0);
    c.Trigger();
    EXPECT_FLOAT_EQ(c.stageFactor, float(std::pow(2000.0, 1.0 / 69.0)));
    Ev8Envelope z = Make({{0.05f, 69e-31f, 1.0f}, {0.5f, 0.0f, 1.0f}}, 0, 0);
    z.Trigger();
    EXPECT_EQ(z.stageAddend, 0.0f);
}

TEST(Ev8EnvelopeTest, ReleaseJumpsOnceAndShortensTheStage)
{
    // Attack to 0.5, hold 0.5 in the loop, then a straight 1 s release to 0.
    Ev8Envelope e = Make({{0.001f, 0.5f, 1.0f}, {0.05f, 0.5f, 1.0f}, {1.0f, 0.0f, 1.0f}}, 0, 1);
    e.Trigger();
    std::vector<float> out(512);
    for (int i = 0; i < 20; ++i)
        e.AddToControl(out.data(), 512, 1, true);
    EXPECT_FALSE(e.IsFinished());
    e.Release(100);
    EXPECT_EQ(e.nextStage, 2);
    EXPECT_EQ(e.stepsLeft, 1);
    e.Release(0); // a second note-off changes nothing
    EXPECT_EQ(e.nextStage, 2);
    e.AddToControl(out.data(), 1, 1, true);
    const double expected = 0.5 / 1.05 * kRate / 32.0;
    EXPECT_NEAR(double(e.stepsLeft), expected, 1.0);
    EXPECT_EQ(e.nextStage, 3);

    // Trigger restarts from the last stage's level, whatever the envelope shows.
    e.Trigger();
    EXPECT_EQ(e.currentLevel, 0.0f);
    EXPECT_EQ(e.smoothedValue, 0.0f);
    EXPECT_FALSE(e.IsReleased());
}

TEST(Ev8EnvelopeTest, PositionPacksStageAndSteps)
{
    Ev8Envelope e;
    ModulatorPosition p;
    for (auto [stage, back] : {std::pair{0, 0}, {31, 31}, {-1, 31}, {32, 0}}) {
        e.nextStage = stage;
        e.stepsLeft = (1 << 26) - 1;
        e.currentLevel = 0.75f;
        e.stageFactor = 0.5f;
        e.stageAddend = 0.125f;
        e.GetPosition(p);
        Ev8Envelope f;
        f.SetPosition(p);
        EXPECT_EQ(f.nextStage, back);
        EXPECT_EQ(f.stepsLeft, (1 << 26) - 1);
        EXPECT_EQ(f.currentLevel, 0.75f);
        EXPECT_EQ(f.stageFactor, 0.5f);
        EXPECT_EQ(f.stageAddend, 0.125f);
    }
}

// A stage of 4000 samples (125 control steps) rendered in calls of 40 at step 32 in control-rate
// mode ends within one control step of sample 4000: each call advances exactly 40 samples.
TEST(Ev8EnvelopeTest, ControlRateCallsAdvanceExactlyTheirCount)
{
    Ev8Envelope e = Make({{4000.0f / kRate, 1.0f, 1.0f}, {0.05f, 0.0f, 1.0f}}, 0, 0, 32);
    e.Trigger();
    ASSERT_EQ(e.stepsLeft, 125);
    std::vector<float> out(2);
    for (int call = 0; call < 101; ++call) {
        if (call == 99) {
            EXPECT_EQ(e.nextStage, 1) << "the stage ended before sample 3968";
        }
        e.AddToControl(out.data(), 40, 32, true);
    }
    EXPECT_EQ(e.nextStage, 2) << "the stage had not ended by sample 4040";
    // The output of a full span is its control step's value; a partial span shows the present.
    Ev8Envelope f = Make({{4000.0f / kRate, 1.0f, 1.0f}, {0.05f, 0.0f, 1.0f}}, 0, 0, 32);
    f.Trigger();
    std::vector<float> two(2);
    f.AddToControl(two.data(), 40, 32, true);
    EXPECT_FLOAT_EQ(two[0], 0.1f / 125.0f);
    EXPECT_EQ(two[1], two[0]);
}

// Without a cache, an interpolating control operation at step 32 advances every sample and
// writes every 32nd value, as a per-sample render of the same envelope shows them.
TEST(Ev8EnvelopeTest, InterpolatingStep32WithoutCacheKeepsTime)
{
    for (int count : {40, 64, 441, 512}) {
        Ev8Envelope a = Make(LoopTable(), 0, 2);
        Ev8Envelope b = Make(LoopTable(), 0, 2);
        a.Trigger();
        b.Trigger();
        std::vector<float> perSample(512), stepped(16);
        for (int block = 0; block < 40; ++block) {
            a.AddToControl(perSample.data(), count, 1, true);
            b.CombineUnipolar(stepped.data(), count, 32, true);
            for (int k = 0; k * 32 < count; ++k)
                ASSERT_EQ(stepped[size_t(k)], perSample[size_t(k * 32)]) << count << " " << block;
        }
        EXPECT_EQ(a.smoothedValue, b.smoothedValue);
    }
}

// A table without stages (releaseEnd below 0) reads nothing outside it: a constant 0 that
// reports finished, also after note-off.
TEST(Ev8EnvelopeTest, EmptyTableIsSilentAndFinished)
{
    for (int releaseEnd : {-1, -7}) {
        Ev8Envelope e;
        e.SetSampleRate(kRate);
        e.SetIntensity(1.0f, false);
        e.releaseEnd = releaseEnd;
        e.loopEnd = releaseEnd;
        e.loopStart = releaseEnd;
        e.Trigger();
        EXPECT_TRUE(e.IsFinished());
        std::vector<float> audio(512, 1.0f);
        for (int block = 0; block < 20; ++block) {
            if (block == 10)
                e.Release(0);
            e.ModulateMono(audio.data(), 512);
            for (float v : audio)
                ASSERT_EQ(v, 0.0f);
        }
        EXPECT_TRUE(e.IsFinished());
        EXPECT_EQ(e.CurrentValue(), 0.0f);
    }
}

// Stage times beyond the packing width saturate; non-numeric inputs to a stage entry give a
// finite table.
TEST(Ev8EnvelopeTest, HostileStageValuesSaturate)
{
    Ev8Envelope e = Make({{0.05f, 1.0f, 1.0f}, {0.05f, 0.0f, 1.0f}}, 0, 1);
    e.SetStage(0, 1e30f, 1.0f, 0.5f);
    e.SetStage(1, NAN, 0.0f, NAN);
    EXPECT_EQ(e.stages[1].time, 0.001f);
    EXPECT_EQ(e.stages[1].level, 1e-12f);
    EXPECT_FLOAT_EQ(e.stages[1].slope, 1.0f);
    e.SetStage(32, 5.0f, 1.0f, 0.5f); // ignored
    e.SetStage(-1, 5.0f, 1.0f, 0.5f);
    e.Trigger(); // start phase
    std::vector<float> out(512);
    e.AddToControl(out.data(), 512, 1, true);
    EXPECT_EQ(e.stepsLeft, Ev8Envelope::kMaxStepsLeft - 9); // 9 steps after the start phase
    EXPECT_TRUE(std::isfinite(e.currentLevel));
    // Curve shapes s and 1 − s give reciprocal ratios; 0.5 is straight.
    Ev8Envelope r;
    r.SetStage(0, 1.0f, 1.0f, 0.2f);
    r.SetStage(1, 1.0f, 1.0f, 0.8f);
    EXPECT_NEAR(double(r.stages[0].slope) * double(r.stages[1].slope), 1.0, 1e-5);
    EXPECT_GT(r.stages[0].slope, 1.0f);
}

class Ev8SettingsTest : public testing::Test, protected notara::test::GroupModulationFixture
{
};

// The applier fills the stages up to releaseEnd and holds the indices to −1..31, keeping loop
// points beyond releaseEnd.
TEST_F(Ev8SettingsTest, ApplierFillsStagesAndClampsIndices)
{
    struct Case
    {
        int32_t releaseEnd, loopStart, loopEnd;
        int32_t wantEnd, wantStart, wantLoopEnd;
    };
    for (const Case& c : {Case{2, 0, 1, 2, 0, 1}, Case{1000, -1000, 99, 31, -1, 31}, Case{-5, 7, 9, -1, 7, 9},
                          Case{3, 5, 6, 3, 5, 6}}) {
        ModSlot& slot = EnvelopeSlot(0, ModTarget::kVolume, 0.8f, 1);
        for (int i = 0; i < 32; ++i) {
            slot.Envelope.time[i] = 10.0f + float(i);
            slot.Envelope.level[i] = 0.0f;
            slot.Envelope.slope[i] = 0.0f;
        }
        slot.Envelope.releaseEnd = c.releaseEnd;
        slot.Envelope.loopStart = c.loopStart;
        slot.Envelope.loopEnd = c.loopEnd;
        ASSERT_TRUE(group.BuildModulatorAt(0));
        auto* m = group.moduleSlots[0].Get<Modulator>();
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->factoryType, Ev8Envelope::kFactoryType);
        auto& e = static_cast<Ev8Envelope&>(*m);
        EXPECT_EQ(e.releaseEnd, c.wantEnd);
        EXPECT_EQ(e.loopStart, c.wantStart);
        EXPECT_EQ(e.loopEnd, c.wantLoopEnd);
        EXPECT_EQ(e.intensity, 0.8f);
        if (c.wantEnd >= 0) {
            EXPECT_FLOAT_EQ(e.stages[c.wantEnd].time, 0.001f * (10.0f + float(c.wantEnd)));
            EXPECT_EQ(e.stages[c.wantEnd].level, 1e-12f);
            EXPECT_EQ(e.stages[c.wantEnd].slope, 1.0f);
            EXPECT_FALSE(e.IsFinished()); // triggered by the builder
        } else {
            EXPECT_TRUE(e.IsFinished());
        }
        std::vector<float> audio(512, 1.0f);
        e.ModulateMono(audio.data(), 512);
        for (float v : audio)
            ASSERT_TRUE(std::isfinite(v));
    }
}

} // namespace
