#include "modulation/core/ArpeggModulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "modulation/core/RateCurve.h"
#include "tests/common/AllocationAudit.h"
#include "tests/engine/GroupModulationFixture.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr float kPattern[8] = {0.25f, -0.5f, 0.5f, 0.0f, 0.8f, -0.8f, -0.25f, 0.5f};

// A step modulator at 44.1 kHz with `steps` steps of the default pattern, amount `amount`, at
// `hz` steps per second (on an "intensity_upper" target when `upper`).
ArpeggModulator Make(int steps, float amount, float hz, bool single = false, bool upper = false)
{
    ArpeggModulator a;
    a.intensityUpperTarget = upper ? 1 : 0;
    a.SetSampleRate(kRate);
    a.SetNumSteps(steps);
    a.SetSingleTrigger(single);
    a.SetFrequency(hz);
    a.SetIntensity(amount, false);
    for (int i = 0; i < 32; ++i)
        a.SetStep(i, kPattern[i % 8]);
    a.Trigger();
    return a;
}

// The step clock written plainly: a position in units of 2^-26 steps, folded back into step 0
// when it has run into step `steps`, advanced while the next step is in use or the sequence
// loops; the output glides toward the step's value (or factor).
struct ArpeggModel
{
    std::vector<float> targets;
    int steps;
    bool loop;
    uint32_t increment;
    float smoothing;
    uint32_t position = 0;
    float output = 0.0f;

    ArpeggModel(const ArpeggModulator& a, bool factors)
        : targets(factors ? a.stepFactors : a.stepValues, (factors ? a.stepFactors : a.stepValues) + 32),
          steps(a.numSteps),
          loop(a.runMask != 0),
          increment(uint32_t(a.increment)),
          smoothing(a.smoothing),
          position(a.phase),
          output(a.output)
    {
    }

    float Next()
    {
        if (int(position >> 26) >= steps)
            position -= uint32_t(steps) << 26;
        const int step = int(position >> 26);
        output = output + (targets[size_t(step)] - output) * smoothing;
        if (step + 1 < steps || loop)
            position += increment;
        return output;
    }
};

enum class Op { kMono, kStereo, kUnipolar, kAdditive, kMultiply, kPitchPath };

const char* Name(Op op)
{
    switch (op) {
    case Op::kMono: return "mono";
    case Op::kStereo: return "stereo";
    case Op::kUnipolar: return "unipolar";
    case Op::kAdditive: return "additive";
    case Op::kMultiply: return "multiply";
    case Op::kPitchPath: return "pitch path";
    }
    return "";
}

// What output k of an operation writes for value m, from the starting content y, with the
// modulator's present amounts.
float Expected(const ArpeggModulator& a, Op op, float m, float y, bool first)
{
    switch (op) {
    case Op::kMono:
    case Op::kStereo: return y * (1.0f + a.intensity * m - a.offsetMagnitude);
    case Op::kUnipolar: {
        const float u = a.intensity * m + a.offsetMagnitude + a.unipolarOffset;
        return first ? u : 1.0f - (1.0f - y) * (1.0f - u);
    }
    case Op::kAdditive: return first ? 2.0f * a.intensity * m : y + 2.0f * a.intensity * m;
    case Op::kMultiply: {
        const float f = a.Pow2Series(m * a.intensity * a.twoLn2);
        return first ? f : y * f;
    }
    case Op::kPitchPath: return first ? m : y * m;
    }
    return 0.0f;
}

void Render(ArpeggModulator& a, Op op, float* out, float* right, int count, int step, bool first)
{
    StereoBuffers pair{out, right};
    switch (op) {
    case Op::kMono: a.ModulateMono(out, count); break;
    case Op::kStereo: a.ModulateStereo(&pair, count); break;
    case Op::kUnipolar: a.CombineUnipolar(out, count, step, first); break;
    case Op::kAdditive: a.AddToControl(out, count, step, first); break;
    case Op::kMultiply:
    case Op::kPitchPath: a.MultiplyControl(out, count, first); break;
    }
}

// Every operation on the direct path (MultiplyControl there is the pitch path), and computing
// into a mode-1 cache for a first target and replaying it for a second one with another amount, with both
// first flags, steps 1 and 32 and the counts of a host's blocks, matches the plain model bit for
// bit: outputs, stored cache samples and the clock state after each block; no call allocates.
TEST(ArpeggModulatorTest, MatchesTheReferenceModelOnEveryPath)
{
    const Op ops[] = {Op::kMono, Op::kStereo, Op::kUnipolar, Op::kAdditive, Op::kMultiply, Op::kPitchPath};
    const int counts[] = {0, 1, 31, 40, 64, 441, 512};
    for (Op op : ops) {
        const bool control = op == Op::kUnipolar || op == Op::kAdditive;
        // A direct MultiplyControl without an intensity input always takes the pitch path; the
        // series serves a copy that stores its values.
        for (int cached = op == Op::kMultiply ? 1 : 0; cached < (op == Op::kPitchPath ? 1 : 2); ++cached) {
            for (int step : {1, 32}) {
                if (step == 32 && !control)
                    continue;
                for (bool first : {true, false}) {
                    // 6 steps at 40 Hz: a step lasts about 1100 samples, so the blocks cross
                    // steps and the wrap; amount −0.7 on an "intensity_upper" target.
                    ArpeggModulator a = Make(6, -0.7f, 40.0f, false, true);
                    if (op == Op::kPitchPath)
                        a.SetPitchIntensity(-0.7f);
                    ArpeggModel model(a, op == Op::kPitchPath);
                    alignas(64) float cache[Modulator::kBufferFloats];
                    if (cached) {
                        a.mode = 1;
                        a.cache = cache;
                    }
                    for (int round = 0; round < 3; ++round) {
                        for (int count : counts) {
                            SCOPED_TRACE(std::string(Name(op)) + (cached ? " cached" : " direct") + " step " +
                                         std::to_string(step) + (first ? " first" : " combining") + " count " +
                                         std::to_string(count));
                            a.BeginVoiceBlock(0);
                            std::vector<float> m(static_cast<size_t>(count));
                            for (float& v : m)
                                v = model.Next();
                            const int outputs = (count + step - 1) / step;
                            for (int target = 0; target < (cached ? 2 : 1); ++target) {
                                if (target == 1)
                                    a.SetIntensity(0.4f, false);
                                std::vector<float> out(512, 0.75f), right(512, 0.75f);
                                std::vector<float> want(out);
                                for (int k = 0; k < outputs; ++k)
                                    want[size_t(k)] = Expected(a, op, m[size_t(k * step)], 0.75f, first);
                                int64_t allocations = 0;
                                {
                                    notara::test::AllocationAuditScope audit;
                                    Render(a, op, out.data(), right.data(), count, step, first);
                                    allocations = audit.Stop();
                                }
                                ASSERT_EQ(allocations, 0);
                                for (int k = 0; k < 512; ++k)
                                    ASSERT_EQ(out[size_t(k)], want[size_t(k)]) << "target " << target << " k " << k;
                                if (op == Op::kStereo) {
                                    ASSERT_EQ(right, want);
                                }
                                if (target == 1)
                                    a.SetIntensity(-0.7f, false);
                            }
                            if (cached) {
                                for (int i = 0; i < count; ++i)
                                    ASSERT_EQ(cache[i], m[size_t(i)]) << "cache " << i;
                            }
                            ASSERT_EQ(a.phase, model.position);
                            ASSERT_EQ(a.output, model.output);
                        }
                    }
                }
            }
        }
    }
}

// Mode 2: the first voice computes into the prototype's buffer and hands the clock on; a second
// voice that starts later in the block reads the same values from its start frame.
TEST(ArpeggModulatorTest, SharedSequenceIsReadFromTheVoiceStart)
{
    notara::test::PrivateHeapScope heap;
    ArpeggModulator prototype = Make(4, 1.0f, 50.0f);
    prototype.mode = 2;
    ASSERT_EQ(prototype.AllocateBuffer(), 0);
    alignas(ArpeggModulator) unsigned char firstPlace[sizeof(ArpeggModulator)];
    alignas(ArpeggModulator) unsigned char secondPlace[sizeof(ArpeggModulator)];
    auto* first = static_cast<ArpeggModulator*>(prototype.CloneInto(firstPlace));
    auto* second = static_cast<ArpeggModulator*>(prototype.CloneInto(secondPlace));
    ArpeggModel model(prototype, false);
    for (int block = 0; block < 4; ++block) {
        first->ResetBlockState();
        first->BeginVoiceBlock(0);
        std::vector<float> a(512, 0.0f);
        first->AddToControl(a.data(), 512, 1, true);
        second->BeginVoiceBlock(100);
        std::vector<float> b(412, 0.0f);
        second->AddToControl(b.data(), 412, 1, true);
        for (int i = 0; i < 512; ++i) {
            const float want = 2.0f * 0.5f * model.Next();
            ASSERT_EQ(a[size_t(i)], want) << block << "/" << i;
            if (i >= 100) {
                ASSERT_EQ(b[size_t(i - 100)], want) << block << "/" << i;
            }
        }
        EXPECT_EQ(prototype.phase, model.position);
    }
    second->~ArpeggModulator();
    first->~ArpeggModulator();
}

// The clock's edge cases: rates, the wrap with its fraction, a single run, a lowered count.
TEST(ArpeggModulatorTest, StepClockEdges)
{
    ArpeggModulator a = Make(4, 1.0f, 1.0f);
    EXPECT_EQ(a.increment, 1521);
    a.SetFrequency(8.0f);
    EXPECT_EQ(a.increment, 12173);
    EXPECT_EQ(a.wrapMasks[4], 0x6FFFFFFFu);
    a.SetNumSteps(32);
    EXPECT_EQ(a.wrapMasks[32], 0x7FFFFFFFu);
    a.SetNumSteps(4);

    // The wrap keeps the fraction: 10 units before the end of step 3, 100 per sample.
    float control[8];
    a.increment = 100;
    a.phase = (4u << 26) - 10u;
    a.AddToControl(control, 2, 1, true);
    EXPECT_EQ(a.phase, 190u);

    // Count 1: the output settles on step 0's value, looping or not.
    for (bool single : {false, true}) {
        ArpeggModulator one = Make(1, 1.0f, 100.0f, single);
        std::vector<float> out(512);
        for (int i = 0; i < 20; ++i)
            one.AddToControl(out.data(), 512, 1, true);
        EXPECT_NEAR(one.output, kPattern[0], 1e-6f);
        EXPECT_EQ(one.phase >> 26, 0u);
    }

    // A single run holds step 3 and its value; switched to looping it runs on into step 0.
    ArpeggModulator once = Make(4, 1.0f, 200.0f, true);
    std::vector<float> out(512);
    for (int i = 0; i < 40; ++i)
        once.AddToControl(out.data(), 512, 1, true);
    EXPECT_EQ(once.phase >> 26, 3u);
    EXPECT_NEAR(once.output, kPattern[3], 1e-6f);
    once.SetSingleTrigger(false);
    once.AddToControl(out.data(), 300, 1, true); // a step lasts about 220 samples
    EXPECT_EQ(once.phase >> 26, 0u);
    // Trigger restarts at step 0 and glides from the held value.
    once.output = 1.0f;
    once.Trigger();
    EXPECT_EQ(once.phase, 0u);
    EXPECT_EQ(once.output, 1.0f);

    // Lowering the count with the position above it: it runs on through the old steps and
    // wraps at the old count; a new object (masks still zero) drops to step 0 at once.
    ArpeggModulator lowered = Make(8, 1.0f, 1.0f);
    lowered.phase = 6u << 26;
    lowered.increment = 1 << 25;
    lowered.SetNumSteps(4);
    lowered.AddToControl(control, 4, 1, true);
    EXPECT_EQ(lowered.phase, 8u << 26);
    lowered.AddToControl(control, 1, 1, true);
    EXPECT_EQ(lowered.phase, 1u << 25);
    ArpeggModulator fresh;
    fresh.SetNumSteps(4);
    fresh.increment = 7;
    fresh.phase = 6u << 26;
    fresh.AddToControl(control, 1, 1, true);
    EXPECT_EQ(fresh.phase, 7u);

    // Positions are fractions of the whole sequence.
    ModulatorPosition position;
    position.position = 0.5;
    ArpeggModulator eight = Make(8, 1.0f, 1.0f);
    eight.SetPosition(position);
    EXPECT_EQ(eight.phase, 4u << 26);
    eight.GetPosition(position);
    EXPECT_EQ(position.position, 0.5);
}

// The amounts: the unipolar range of an "intensity_upper" target, the additive full amount,
// the current gain, an exactly neutral factor, and what a settings copy takes.
TEST(ArpeggModulatorTest, AmountsAndCopies)
{
    ArpeggModulator a;
    a.intensityUpperTarget = 1;
    a.SetIntensity(0.6f, false);
    EXPECT_FLOAT_EQ(a.intensity, 0.3f);
    EXPECT_FLOAT_EQ(a.offsetMagnitude, 0.3f);
    EXPECT_FLOAT_EQ(a.unipolarOffset, 0.4f);
    a.SetNumSteps(2);
    a.SetStep(0, -1.0f);
    a.SetStep(1, 1.0f);
    a.smoothing = 1.0f; // no glide: m is the step value
    a.increment = 1 << 26;
    float u[2];
    a.CombineUnipolar(u, 2, 1, true);
    EXPECT_FLOAT_EQ(u[0], 0.4f);
    EXPECT_FLOAT_EQ(u[1], 1.0f);

    ArpeggModulator b = Make(1, 0.5f, 1.0f);
    b.SetStep(0, 1.0f);
    b.smoothing = 1.0f;
    float y = 0.0f;
    b.AddToControl(&y, 1, 1, true);
    EXPECT_EQ(y, 0.5f);

    ArpeggModulator c = Make(1, 1.0f, 1.0f);
    c.output = -1.0f;
    EXPECT_EQ(c.CurrentValue(), 0.0f);
    c.output = 1.0f;
    EXPECT_EQ(c.CurrentValue(), 1.0f);

    // A negligible exponent writes exactly 1, or leaves a combined buffer unchanged (the series
    // of a copy that stores its values).
    ArpeggModulator d = Make(1, 1e-6f, 1.0f);
    d.SetStep(0, 1.0f);
    alignas(64) float cache[Modulator::kBufferFloats];
    d.mode = 1;
    d.cache = cache;
    float f[2] = {0.0f, 0.3f};
    d.BeginVoiceBlock(0);
    d.MultiplyControl(f, 1, true);
    d.BeginVoiceBlock(0);
    d.MultiplyControl(f + 1, 1, false);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 0.3f);

    // A copy with both inputs attached keeps its amount and increment but takes the set amount.
    ArpeggModulator source = Make(8, 0.8f, 5.0f, true);
    ArpeggModulator into = Make(4, 0.2f, 1.0f);
    const float input[16] = {};
    into.intensityInput = input;
    into.rateInput = input;
    into.CopySettingsFrom(source);
    EXPECT_EQ(into.baseIntensity, 0.8f);
    EXPECT_EQ(into.intensity, 0.1f);
    EXPECT_EQ(into.increment, 1521);
    EXPECT_EQ(into.runMask, 0);
    EXPECT_EQ(into.numSteps, 4);
    EXPECT_EQ(into.wrapMasks[7], 0xFFFFFFFFu);
    into.intensityInput = nullptr;
    into.rateInput = nullptr;
    into.CopySettingsFrom(source);
    EXPECT_EQ(into.intensity, 0.4f);
    EXPECT_EQ(into.increment, source.increment);
}

// The pitch path glides on the step factors 2^(value × amount) and writes the factor itself;
// the modulated rate spans about 0.0104 to 213.3 Hz.
TEST(ArpeggModulatorTest, PitchFactorsAndRateRefresh)
{
    ArpeggModulator a = Make(2, 1.0f, 1.0f);
    a.SetStep(0, 0.5f);
    a.SetStep(1, -1.0f);
    a.SetPitchIntensity(1.0f);
    EXPECT_FLOAT_EQ(a.stepFactors[0], std::sqrt(2.0f));
    EXPECT_EQ(a.stepFactors[1], 0.5f);
    EXPECT_EQ(a.stepFactors[2], 0.0f) << "inactive steps keep their factors";
    a.SetPitchStep(1, 1.0f);
    EXPECT_EQ(a.stepFactors[1], 2.0f);
    a.output = 1.0f;
    std::vector<float> out(512);
    for (int i = 0; i < 4; ++i)
        a.MultiplyControl(out.data(), 512, true);
    EXPECT_NEAR(out[511], std::sqrt(2.0f), 1e-5f);
    // Step values or amounts far out of range give finite factors: the exponent is held to ±64
    // octaves and not a number counts as 0.
    const struct
    {
        float value, factor;
    } hostile[] = {{INFINITY, 0x1p64f}, {-1e30f, 0x1p-64f}, {NAN, 1.0f}};
    for (const auto& h : hostile) {
        a.SetPitchStep(0, h.value);
        EXPECT_EQ(a.stepFactors[0], h.factor) << h.value;
    }
    a.SetStep(0, 1.0f);
    a.SetPitchIntensity(std::numeric_limits<float>::max());
    EXPECT_EQ(a.stepFactors[0], 0x1p64f);
    for (int i = 0; i < 4; ++i)
        a.MultiplyControl(out.data(), 512, true);
    for (float f : out)
        ASSERT_TRUE(std::isfinite(f));

    EXPECT_NEAR(RateFromControl(HoldUnit(1.5f)), 213.3f, 0.05f);
    EXPECT_NEAR(RateFromControl(HoldUnit(-0.5f)), 0.0104f, 0.0001f);
    // A rate input far above the range: after the first tick the clock runs at the top rate.
    ArpeggModulator r = Make(4, 1.0f, 1.0f);
    r.rateNorm = 0.45f;
    const std::vector<float> high(16, 5.0f);
    r.rateInput = high.data();
    r.ModulateMono(out.data(), 64);
    ArpeggModulator top = Make(4, 1.0f, RateFromControl(1.0f));
    EXPECT_EQ(r.increment, top.increment);
}

class ArpeggSettingsTest : public testing::Test, protected notara::test::GroupModulationFixture
{
protected:
    ModSlot& ArpeggSlot(int16_t target, float rate, int retrigger = 1)
    {
        ModSlot& s = group.modulators[0];
        s.kind = ModKind::kArpegg;
        s.Arpegg.type = 0;
        s.Arpegg.numSteps = 3;
        for (int i = 0; i < 32; ++i)
            s.Arpegg.steps[i] = kPattern[i % 8];
        s.frequency = rate;
        s.retrigger = uint8_t(retrigger);
        s.targets[0].target = target;
        s.targets[0].intensity = 0.5f;
        s.targetCount = 1;
        return s;
    }
    ArpeggModulator* Held() const
    {
        auto* m = group.moduleSlots[0].Get<Modulator>();
        return m != nullptr && m->factoryType == ArpeggModulator::kFactoryType ? static_cast<ArpeggModulator*>(m)
                                                                                : nullptr;
    }
};

// The builder: steps in use only, pitch factors for a retriggered pitch target, plain values and
// the amount otherwise; rates of 0, below 0, not a number and far above the range are held to
// 0.02..210 Hz, so the clock never walks out of its table (under ASan).
TEST_F(ArpeggSettingsTest, BuilderAppliesStepsAndHoldsTheRate)
{
    ArpeggSlot(ModTarget::kPitch, 4.0f);
    ASSERT_TRUE(group.BuildModulatorAt(0));
    ArpeggModulator* a = Held();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->numSteps, 3);
    EXPECT_EQ(a->increment, int32_t(67108864.0 * 4.0 / 44100.0));
    EXPECT_FLOAT_EQ(a->stepFactors[1], std::pow(2.0f, -0.25f));
    EXPECT_EQ(a->stepValues[3], 0.0f);
    EXPECT_EQ(a->runMask, -1);
    EXPECT_NEAR(group.modulators[0].frequencyNorm, (std::log(32.0) + 2.74) / 10.695, 1e-5);

    ArpeggSlot(ModTarget::kVolume, 4.0f, 0);
    ASSERT_TRUE(group.BuildModulatorAt(0));
    ASSERT_EQ(Held(), a) << "kept and reconfigured";
    EXPECT_EQ(a->intensity, 0.25f);
    EXPECT_TRUE(a->CanShare()) << "a free-running sequence gets its buffer";

    const float lowest = float(int32_t(67108864.0 * 0.02 / 44100.0));
    const float highest = float(int32_t(67108864.0 * 210.0 / 44100.0));
    struct Case
    {
        float rate;
        float increment;
    };
    for (const Case& c : {Case{0.0f, lowest}, Case{-5.0f, lowest}, Case{NAN, lowest}, Case{1e9f, highest}}) {
        ArpeggSlot(ModTarget::kPitch, c.rate);
        ASSERT_TRUE(group.BuildModulatorAt(0));
        EXPECT_NEAR(float(a->increment), c.increment, 1.0f) << c.rate;
        std::vector<float> out(512);
        for (int i = 0; i < 200; ++i) {
            a->MultiplyControl(out.data(), 512, true);
            // At most in the wrap position, which the next sample folds back.
            ASSERT_LE(a->phase >> 26, 3u);
        }
        for (float f : out)
            ASSERT_TRUE(std::isfinite(f));
    }
}

} // namespace
