#include "modulation/core/EnvFollowModulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/common/AllocationAudit.h"
#include "tests/engine/GroupModulationFixture.h"

namespace {

constexpr float kRate = 44100.0f;

EnvFollowModulator Make(float amount, float attackMs = 2.0f, float decayMs = 20.0f, float level = 0.25f,
                        float gain = 1.5f, bool upper = false)
{
    EnvFollowModulator f;
    f.intensityUpperTarget = upper ? 1 : 0;
    f.SetSampleRate(kRate);
    f.ApplySettings(attackMs, decayMs, level, gain);
    f.SetIntensity(amount, false);
    f.Trigger();
    return f;
}

// The detector written with plain branches.
struct FollowerModel
{
    float gain, attack, decay;
    float peak = 0.0f;
    float out = 0.0f;

    explicit FollowerModel(const EnvFollowModulator& f)
        : gain(f.gain), attack(f.attackCoefficient), decay(f.decayCoefficient), peak(f.peakLevel), out(f.outputLevel)
    {
    }

    float Next(float x)
    {
        float h = std::fabs(gain * x);
        if (!(h < 1.0f))
            h = 1.0f; // infinities and NaN too
        if (h >= peak)
            peak = h;
        else
            peak = std::max(h, peak * decay);
        if (out < peak)
            out = std::min(1.0f - (1.0f - out) * attack, peak);
        else
            out = peak;
        return out;
    }
};

// Bursts of a sine at rising and falling levels with silences between, a few samples far beyond
// full scale, an infinity and a NaN.
std::vector<float> Signal(int samples)
{
    std::vector<float> x(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const int burst = i / 700;
        const float level = burst % 3 == 2 ? 0.0f : 0.2f * float(burst % 5);
        x[size_t(i)] = level * float(std::sin(0.05 * i));
    }
    x[size_t(samples / 3)] = 40.0f;
    x[size_t(samples / 2)] = std::numeric_limits<float>::infinity();
    x[size_t(samples * 3 / 4)] = std::numeric_limits<float>::quiet_NaN();
    return x;
}

enum class Op { kMono, kStereo, kUnipolar, kAdditive, kMultiply };

float Expected(const EnvFollowModulator& f, Op op, float m, float y, bool first)
{
    const float a = f.intensity;
    const float b = f.offset;
    switch (op) {
    case Op::kMono:
    case Op::kStereo: return y * (1.0f - (m * a + b));
    case Op::kUnipolar: return first ? m * a + b : 1.0f - (1.0f - y) * (1.0f - (m * a + b));
    case Op::kAdditive: return first ? m * a : y + m * a;
    case Op::kMultiply: {
        const float factor = f.Pow2Series(m * a * f.ln2);
        return first ? factor : y * factor;
    }
    }
    return 0.0f;
}

// Every operation, direct and through a mode-1 cache (a first target computes, a second one with
// another amount replays), both first flags, steps 1 and 32 and a host's block lengths: outputs,
// stored samples, the consumed input and the detector state match the model bit for bit. The
// amplitude operations read each sample before scaling it.
TEST(EnvFollowModulatorTest, MatchesTheReferenceModelOnEveryPath)
{
    const int counts[] = {0, 1, 31, 40, 64, 441, 512};
    int total = 0;
    for (int c : counts)
        total += c;
    const std::vector<float> signal = Signal(3 * total + 8);
    for (Op op : {Op::kMono, Op::kStereo, Op::kUnipolar, Op::kAdditive, Op::kMultiply}) {
        const bool control = op == Op::kUnipolar || op == Op::kAdditive;
        for (int cached = 0; cached < 2; ++cached) {
            for (int step : {1, 32}) {
                if (step == 32 && !control)
                    continue;
                for (bool first : {true, false}) {
                    EnvFollowModulator f = Make(-0.6f, 2.0f, 20.0f, 0.25f, 1.5f, true);
                    FollowerModel model(f);
                    alignas(64) float cache[Modulator::kBufferFloats];
                    if (cached) {
                        f.mode = 1;
                        f.cache = cache;
                    }
                    size_t at = 0;
                    for (int round = 0; round < 3; ++round) {
                        for (int count : counts) {
                            SCOPED_TRACE(std::to_string(int(op)) + (cached ? " cached" : " direct") + " step " +
                                         std::to_string(step) + (first ? " first" : " combining") + " count " +
                                         std::to_string(count));
                            f.BeginVoiceBlock(0);
                            std::vector<float> m(static_cast<size_t>(count));
                            for (int i = 0; i < count; ++i)
                                m[size_t(i)] = model.Next(signal[at + size_t(i)]);
                            const int outputs = (count + step - 1) / step;
                            for (int target = 0; target < (cached ? 2 : 1); ++target) {
                                f.SetIntensity(target == 0 ? -0.6f : 0.35f, false);
                                std::vector<float> audio(signal.begin() + long(at), signal.begin() + long(at) + count);
                                audio.resize(512, 0.5f);
                                std::vector<float> out = op == Op::kMono || op == Op::kStereo ? audio
                                                                                              : std::vector<float>(512, 0.5f);
                                std::vector<float> right(out);
                                std::vector<float> want(out);
                                for (int k = 0; k < outputs; ++k)
                                    want[size_t(k)] = Expected(f, op, m[size_t(k * step)], out[size_t(k)], first);
                                f.SetInputSignal(op == Op::kMono || op == Op::kStereo ? out.data() : audio.data());
                                StereoBuffers pair{out.data(), right.data()};
                                notara::test::AllocationAuditScope audit;
                                switch (op) {
                                case Op::kMono: f.ModulateMono(out.data(), count); break;
                                case Op::kStereo: f.ModulateStereo(&pair, count); break;
                                case Op::kUnipolar: f.CombineUnipolar(out.data(), count, step, first); break;
                                case Op::kAdditive: f.AddToControl(out.data(), count, step, first); break;
                                case Op::kMultiply: f.MultiplyControl(out.data(), count, first); break;
                                }
                                ASSERT_EQ(audit.Stop(), 0);
                                for (int k = 0; k < 512; ++k) {
                                    const float w = want[size_t(k)];
                                    if (std::isnan(w)) {
                                        ASSERT_TRUE(std::isnan(out[size_t(k)])) << target << "/" << k;
                                    }
                                    else
                                        ASSERT_EQ(out[size_t(k)], w) << target << "/" << k;
                                }
                                if (target == 0 && !cached) {
                                    ASSERT_EQ(f.input, (op == Op::kMono || op == Op::kStereo ? out.data() : audio.data()) + count);
                                }
                            }
                            if (cached) {
                                for (int i = 0; i < count; ++i)
                                    ASSERT_EQ(cache[i], m[size_t(i)]) << "cache " << i;
                            }
                            ASSERT_EQ(f.peakLevel, model.peak);
                            ASSERT_EQ(f.outputLevel, model.out);
                            at += size_t(count);
                        }
                    }
                }
            }
        }
    }
}

// The detector's edge cases.
TEST(EnvFollowModulatorTest, DetectorEdges)
{
    // Coefficients: N(25 ms) = 1102 samples, the defaults at level 0.5.
    EnvFollowModulator d;
    d.SetSampleRate(kRate);
    EXPECT_EQ(d.SamplesOf(25.0f), 1102u);
    EXPECT_EQ(d.SamplesOf(0.0f), 1u);
    EXPECT_EQ(d.SamplesOf(NAN), 1u);
    EXPECT_EQ(d.SamplesOf(1e30f), 0xFFFFFFFFu);
    EXPECT_EQ(d.adaptionSpeed, 0.5f);
    EXPECT_EQ(d.attackCoefficient, float(std::pow(0.5, 1.0 / 1102.0)));
    EXPECT_EQ(d.decayCoefficient, float(std::pow(0.5, 1.0 / 33075.0)));

    // Silence after a loud passage: the peak decays by its coefficient, the output equals it.
    EnvFollowModulator f = Make(1.0f, 0.0f, 10.0f, 0.25f, 1.0f);
    std::vector<float> loud(512, 0.8f), quiet(512, 0.0f), out(512);
    f.SetInputSignal(loud.data());
    f.AddToControl(out.data(), 512, 1, true);
    EXPECT_EQ(f.outputLevel, 0.8f);
    f.SetInputSignal(quiet.data());
    f.AddToControl(out.data(), 2, 1, true);
    EXPECT_EQ(out[0], 0.8f * f.decayCoefficient);
    EXPECT_EQ(out[1], out[0] * f.decayCoefficient);

    // A jump to a steady level c: the peak is c at once; the output rises by the attack
    // (attack 0 ms: the coefficient is the level, 0.25 here) and stops at c.
    EnvFollowModulator j = Make(1.0f, 0.0f, 10.0f, 0.25f, 1.0f);
    EXPECT_EQ(j.attackCoefficient, 0.25f);
    std::vector<float> steady(8, 0.9f);
    j.SetInputSignal(steady.data());
    j.AddToControl(out.data(), 8, 1, true);
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(out[1], 1.0f - 0.25f * 0.25f > 0.9f ? 0.9f : 1.0f - 0.25f * 0.25f);
    EXPECT_EQ(out[7], 0.9f);

    // |gain·x| ≥ 1, infinities and NaN rectify to 1; a negative gain acts as its magnitude.
    for (float x : {2.0f, -1.0f, INFINITY, -INFINITY, NAN}) {
        EnvFollowModulator g = Make(1.0f, 0.0f, 10.0f, 0.0f, -1.0f);
        g.SetInputSignal(&x);
        g.AddToControl(out.data(), 1, 1, true);
        EXPECT_EQ(out[0], 1.0f) << x;
    }
    const float half = -0.5f;
    EnvFollowModulator n = Make(1.0f, 0.0f, 10.0f, 0.0f, -1.0f);
    n.SetInputSignal(&half);
    n.AddToControl(out.data(), 1, 1, true);
    EXPECT_EQ(out[0], 0.5f);

    // Level 0: the output is the rectified input; level 1 (and 7, held to 1): it never rises.
    EnvFollowModulator zero = Make(1.0f, 5.0f, 5.0f, 0.0f, 1.0f);
    const float pair[2] = {0.7f, 0.1f};
    zero.SetInputSignal(pair);
    zero.AddToControl(out.data(), 2, 1, true);
    EXPECT_EQ(out[0], 0.7f);
    EXPECT_EQ(out[1], 0.1f);
    for (float level : {1.0f, 7.0f}) {
        EnvFollowModulator one = Make(1.0f, 5.0f, 5.0f, level, 1.0f);
        EXPECT_EQ(one.attackCoefficient, 1.0f);
        one.SetInputSignal(steady.data());
        one.AddToControl(out.data(), 8, 1, true);
        EXPECT_EQ(out[7], 0.0f);
        EXPECT_EQ(one.peakLevel, 0.9f);
    }
    EnvFollowModulator nan = Make(1.0f, 5.0f, 5.0f, NAN, 1.0f);
    EXPECT_EQ(nan.adaptionSpeed, 0.0f);

    // Step 32 over 512 samples: 16 control points from samples 0, 32, .., 480; the detector
    // runs on every sample.
    EnvFollowModulator s = Make(1.0f, 1.0f, 1.0f, 0.0f, 1.0f);
    FollowerModel model(s);
    std::vector<float> ramp(512);
    for (int i = 0; i < 512; ++i)
        ramp[size_t(i)] = float(i) / 1024.0f;
    std::vector<float> points(512, -1.0f);
    s.SetInputSignal(ramp.data());
    s.CombineUnipolar(points.data(), 512, 32, true);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(points[size_t(k)], float(32 * k) / 1024.0f);
    EXPECT_EQ(points[16], -1.0f);
    EXPECT_EQ(s.outputLevel, 511.0f / 1024.0f);

    // The present value after Trigger is the offset; FactorAt inside the neutral band is 1.
    EnvFollowModulator up = Make(0.3f, 1.0f, 1.0f, 0.5f, 1.0f, true);
    EXPECT_FLOAT_EQ(up.CurrentValue(), 0.7f);
    EnvFollowModulator tiny = Make(1e-6f);
    const float cell = 1.0f;
    tiny.SetInputSignal(&cell);
    EXPECT_EQ(tiny.FactorAt(0), 1.0f);
    EXPECT_EQ(tiny.input, &cell) << "the cell is not advanced";
}

// A follower on pitch and volume (mode 1) binds its cache at the first frame of every block:
// the reader's FactorAt run computes and stores, the volume target replays, and each gives
// exactly what a follower with that one target gives on the same audio, block after block.
TEST(EnvFollowModulatorTest, PitchHookBindsEachBlock)
{
    const std::vector<float> signal = Signal(6 * 256);
    EnvFollowModulator both = Make(0.5f);
    EnvFollowModulator pitchOnly = Make(0.5f);
    EnvFollowModulator volumeOnly = Make(0.8f);
    alignas(64) float cache[Modulator::kBufferFloats];
    both.mode = 1;
    both.cache = cache;
    for (int block = 0; block < 6; ++block) {
        const float* in = signal.data() + block * 256;
        both.BeginVoiceBlock(0);
        pitchOnly.BeginVoiceBlock(0);
        volumeOnly.BeginVoiceBlock(0);
        float cellBoth = 0.0f;
        float cellOne = 0.0f;
        both.SetIntensity(0.5f, false);
        both.SetInputSignal(&cellBoth);
        pitchOnly.SetInputSignal(&cellOne);
        float factors[256];
        {
            notara::test::AllocationAuditScope audit;
            for (int t = 0; t < 256; ++t) {
                cellBoth = cellOne = in[t];
                factors[t] = both.FactorAt(t);
            }
            ASSERT_EQ(audit.Stop(), 0);
        }
        for (int t = 0; t < 256; ++t) {
            cellOne = in[t];
            ASSERT_EQ(factors[t], pitchOnly.FactorAt(t)) << block << "/" << t;
        }
        std::vector<float> a(in, in + 256), b(in, in + 256);
        both.SetIntensity(0.8f, false);
        both.SetInputSignal(a.data());
        both.ModulateMono(a.data(), 256);
        volumeOnly.SetInputSignal(b.data());
        volumeOnly.ModulateMono(b.data(), 256);
        for (int i = 0; i < 256; ++i) {
            // The signal's NaN sample stays NaN in both.
            const bool same = a[size_t(i)] == b[size_t(i)] || (std::isnan(a[size_t(i)]) && std::isnan(b[size_t(i)]));
            ASSERT_TRUE(same) << block << "/" << i << ": " << a[size_t(i)] << " " << b[size_t(i)];
        }
    }
    EXPECT_EQ(both.outputLevel, pitchOnly.outputLevel);
}

class EnvFollowSettingsTest : public testing::Test, protected notara::test::GroupModulationFixture
{
};

// Type A builds a follower with the slot's settings and its one target's amount; type B none.
TEST_F(EnvFollowSettingsTest, TypeABuildsAndTypeBDoesNot)
{
    ModSlot& slot = group.modulators[2];
    slot.kind = ModKind::kEnvFollow;
    slot.EnvFollow.type = 0;
    slot.EnvFollow.attack = 10.0f;
    slot.EnvFollow.decay = 100.0f;
    slot.EnvFollow.gain = 2.0f;
    slot.EnvFollow.adaptionSpeed = 0.1f;
    slot.targets[0].target = ModTarget::kFilterCutoff;
    slot.targets[0].intensity = -0.4f;
    slot.targetCount = 1;
    ASSERT_TRUE(group.BuildModulatorAt(2));
    auto* f = group.moduleSlots[2].Get<EnvFollowModulator>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->factoryType, EnvFollowModulator::kFactoryType);
    EXPECT_EQ(f->kind, Modulator::kKindEnvFollow);
    EXPECT_EQ(f->gain, 2.0f);
    EXPECT_EQ(f->attackCoefficient, float(std::pow(double(0.1f), 1.0 / 441.0)));
    EXPECT_EQ(f->decayCoefficient, float(std::pow(double(0.1f), 1.0 / 4410.0)));
    EXPECT_EQ(f->intensity, -0.4f);
    EXPECT_EQ(f->offset, 0.4f);

    slot.EnvFollow.type = 1;
    EXPECT_FALSE(group.BuildModulatorAt(2));
    EXPECT_EQ(group.moduleSlots[2].GetObject(), nullptr);
}

} // namespace
