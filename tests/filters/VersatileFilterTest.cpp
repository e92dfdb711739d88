#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "filters/Filters.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/filters/FilterTestSupport.h"

namespace {

class VersatileFilterTest : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
};

constexpr float kRate = 44100.0f;

// A versatile filter made through the factory with the stage fields of settings
// applied, reset so that its smoothed gain starts settled.
struct Versatile
{
    MadeFilter made;
    explicit Versatile(const FilterSettings& s, float rate = kRate) : made(15, rate, s.cutoff, s.resonance)
    {
        made.settings = s;
        made.settings.type = 15;
        ok = SetFilterType(made.settings, made.slot, rate, nullptr);
        filter().Reset();
    }
    VersatileFilter& filter() const { return static_cast<VersatileFilter&>(*made); }
    bool ok = false;
};

FilterSettings Stages(float cutoff, float resonance, float amountA, float amountB, float amountC)
{
    FilterSettings s;
    s.cutoff = cutoff;
    s.resonance = resonance;
    s.bypA = amountA;
    s.bypB = amountB;
    s.bypC = amountC;
    return s;
}

// The small-signal response: each stage's weighted state-variable outputs with
// the damping less the recursion's linear 0.06 term, blended by its amount,
// times level and compensation.
std::complex<double> LinearResponse(const VersatileFilter& v, double w, double dampingOffset)
{
    const std::complex<double> z = std::polar(1.0, -w);
    const std::complex<double> u = 1.0 - z;
    std::complex<double> product = 1.0;
    for (int s = 0; s < 3; ++s) {
        const double f = v.frequency[s];
        const double q = double(v.damping[s]) + dampingOffset;
        const std::complex<double> hp = 1.0 / (1.0 + f * q * z / u + f * f * z / (u * u));
        const std::complex<double> bp = 1.0 / (u / f + q * z + f * z / u);
        const std::complex<double> lp = 1.0 / (u * u / (f * f) + q * u * z / f + z);
        const std::complex<double> h =
            double(v.mix[s][0]) * lp + double(v.mix[s][1]) * bp + double(v.mix[s][2]) * hp;
        product *= 1.0 + double(v.amount[s]) * (h - 1.0);
    }
    return product * double(v.level) * double(v.gainCompensation);
}

// The measured gain of a small sine at w once the filter has settled.
double MeasuredGain(FilterProcessor& f, double w)
{
    constexpr int kSettle = 16384;
    constexpr int kMeasure = 16384;
    std::vector<float> x(kSettle + kMeasure);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(0.001 * std::sin(w * double(i)));
    for (size_t done = 0; done < x.size(); done += 512)
        f.Process(x.data() + done, 512);
    double s = 0.0;
    double c = 0.0;
    for (int i = kSettle; i < kSettle + kMeasure; ++i) {
        s += double(x[size_t(i)]) * std::sin(w * i);
        c += double(x[size_t(i)]) * std::cos(w * i);
    }
    return 2.0 * std::hypot(s, c) / kMeasure / 0.001;
}

TEST_F(VersatileFilterTest, DefaultsPassTheInputOnceTheGainHasSettled)
{
    MadeFilter made(15, kRate, 0.4f, 0.0f);
    ASSERT_TRUE(made.ok);
    EXPECT_EQ(made->kind, FilterKind::kVersatile);
    auto& v = static_cast<VersatileFilter&>(*made);
    EXPECT_EQ(v.gainCompensation, 1.0f);
    EXPECT_EQ(v.level, 1.0f);
    // The single-precision smoothing stops where its step falls below the gain's
    // resolution.
    const float settled = SettledOutput(v, 0.25f, false);
    EXPECT_NEAR(settled, 0.25f, 0.25f * 1e-4f);
    // A reset filter starts at its settled gain.
    v.Reset();
    EXPECT_EQ(v.history1[6], 1.0f);
    EXPECT_EQ(v.history2[6], 1.0f);
    std::vector<float> block(64, 0.5f);
    v.Process(block.data(), 64);
    EXPECT_NEAR(block[0], 0.5f, 1e-6f);
}

TEST_F(VersatileFilterTest, ResonanceCutoffAndLevelMappings)
{
    struct Case
    {
        float resonance, damping, maximum;
    };
    const Case cases[] = {
        {0.0f, 2.0f, 0.7352f},
        {0.5f, 0.7f, float((1.3075 + 0.65) * 0.293 * 0.65 + 0.7352)},
        {0.5000001f, 0.7f, float((1.3075 + 0.65) * 0.293 * 0.65 + 0.7352)},
        {1.0f, 0.04f, float((1.3075 + 0.98) * 0.293 * 0.98 + 0.7352)},
        {2.0f, 0.04f, float((1.3075 + 0.98) * 0.293 * 0.98 + 0.7352)},
    };
    for (const Case& c : cases) {
        Versatile made(Stages(1.0f, c.resonance, 1.0f, 0.0f, 0.0f));
        ASSERT_TRUE(made.ok);
        const VersatileFilter& v = made.filter();
        EXPECT_NEAR(v.damping[0], c.damping, 2e-6f) << c.resonance;
        EXPECT_NEAR(v.maxFrequency[0], c.maximum, 1e-6f) << c.resonance;
        // Cutoff 1 is note 131, about 15.8 kHz, cut to the stage's limit.
        EXPECT_EQ(v.pitch, 131.0f);
        EXPECT_EQ(v.frequency[0], v.maxFrequency[0]);
    }
    // Cutoff 0 is note 20; the stages sit at their shifts above it.
    FilterSettings s = Stages(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    s.shiftB = 0.15f; // 12 semitones
    s.shiftC = 0.3f;  // 24 more
    Versatile low(s);
    const VersatileFilter& v = low.filter();
    const double a = 440.0 * std::exp2((20.0 - 69.0) / 12.0) * (6.283 / kRate);
    EXPECT_NEAR(v.frequency[0], a, 1e-7);
    EXPECT_NEAR(v.frequency[1], 2.0 * a, 1e-6);
    EXPECT_NEAR(v.frequency[2], 8.0 * a, 1e-6);
    // Gain 0, 0.5 and 1 are -30, 0 and +30 dB.
    for (float gain : {0.0f, 0.5f, 1.0f}) {
        FilterSettings g;
        g.gain = gain;
        Versatile made(g);
        EXPECT_NEAR(made.filter().level, std::pow(10.0, (gain - 0.5) * 3.0), 1e-5) << gain;
    }
}

TEST_F(VersatileFilterTest, MeasuredResponseMatchesTheStateVariableStages)
{
    struct Case
    {
        FilterSettings settings;
        const char* name;
    };
    std::vector<Case> cases;
    cases.push_back({Stages(0.5f, 0.0f, 1.0f, 0.0f, 0.0f), "low-pass A"});
    FilterSettings all = Stages(0.45f, 0.5f, 1.0f, 0.7f, 0.4f);
    all.typeA = 0.25f;
    all.typeB = 0.5f;
    all.typeC = 0.9f;
    all.shiftB = 0.1f;
    all.shiftC = 0.05f;
    all.resB = 0.3f;
    all.resC = 0.8f;
    all.gain = 0.6f;
    cases.push_back({all, "three stages"});
    FilterSettings high = Stages(0.3f, 0.9f, 1.0f, 1.0f, 0.0f);
    high.typeA = 1.0f;
    high.typeB = 0.6f;
    cases.push_back({high, "high-pass"});
    for (const Case& c : cases) {
        for (double w : {0.01, 0.05, 0.2, 0.6, 1.5}) {
            Versatile made(c.settings);
            const double expected = std::abs(LinearResponse(made.filter(), w, -0.06));
            EXPECT_NEAR(MeasuredGain(made.filter(), w), expected, 0.02 * expected + 1e-4)
                << c.name << " w " << w;
        }
    }
}

TEST_F(VersatileFilterTest, DisplayEvaluatesTheStagesWithItsDamping)
{
    FilterSettings s = Stages(0.5f, 0.7f, 1.0f, 0.5f, 0.3f);
    s.typeA = 0.2f;
    s.typeB = 0.7f;
    s.shiftB = 0.1f;
    Versatile made(s);
    const VersatileFilter& v = made.filter();
    std::vector<float> out(256, -1.0f);
    v.ComputeResponse(out.data(), 256);
    const double ratio = std::pow(1025.5813953488373, 1.0 / 255.0);
    for (int i = 0; i < 256; i += 15) {
        const double w = 21.5 * std::pow(ratio, i) * double(v.radiansPerHertz);
        const double expected = std::abs(LinearResponse(v, w, 0.012));
        EXPECT_NEAR(out[size_t(i)], expected, 1e-3 * expected + 1e-5) << i;
    }
    // Count 1 is 21.5 Hz alone; count 0 writes nothing.
    float one = -1.0f;
    v.ComputeResponse(&one, 1);
    EXPECT_NEAR(one, std::abs(LinearResponse(v, 21.5 * v.radiansPerHertz, 0.012)), 1e-4);
    float untouched = -1.0f;
    v.ComputeResponse(&untouched, 0);
    EXPECT_EQ(untouched, -1.0f);
}

TEST_F(VersatileFilterTest, ModulationAppliesInOrderAndStaysAfterDetaching)
{
    FilterSettings s = Stages(0.4f, 0.2f, 0.5f, 0.5f, 0.5f);
    s.shiftB = 0.1f;
    s.shiftC = 0.1f;
    s.resB = 0.3f;
    s.resC = 0.4f;
    s.typeA = 0.1f;
    Versatile made(s);
    VersatileFilter& v = made.filter();
    float cutoff[16];
    float res[16];
    float shift[16];
    float type[16];
    float amount[16];
    std::fill(cutoff, cutoff + 16, 0.1f);
    std::fill(res, res + 16, 0.2f);
    std::fill(shift, shift + 16, 0.05f);
    std::fill(type, type + 16, 0.3f);
    std::fill(amount, amount + 16, 0.25f);
    v.cutoffMod = cutoff;
    v.resonanceMod = res;
    v.shiftMod = shift;
    v.typeMod = type;
    v.amountMod = amount;
    std::vector<float> block(512, 0.1f);
    v.Process(block.data(), 512);
    EXPECT_EQ(v.tickCounter, 512u);
    EXPECT_FLOAT_EQ(v.modulatedCutoff, 0.5f);
    EXPECT_FLOAT_EQ(v.pitch, float(111.0 * 0.5 + 20.0));
    EXPECT_FLOAT_EQ(v.stageResonance[1], 0.5f);
    EXPECT_FLOAT_EQ(v.resonanceBase[1], 0.3f);
    // The shift comes after the resonance, which would have put the stored shifts
    // back.
    const double note = double(v.pitch) + 8.0 + 4.0;
    EXPECT_NEAR(
        v.frequency[1],
        std::min(440.0 * std::exp2((note - 69.0) / 12.0) * v.radiansPerHertz, double(v.maxFrequency[1])),
        1e-6);
    EXPECT_FLOAT_EQ(v.shiftB, 8.0f);
    EXPECT_FLOAT_EQ(v.amount[0], 0.75f);
    EXPECT_FLOAT_EQ(v.amountBase[0], 0.5f);
    EXPECT_FLOAT_EQ(v.mix[0][0],
                    0.2f); // type 0.1 + 0.3: low (0.5 - 0.4) * 2, band 0.8
    EXPECT_FLOAT_EQ(v.mix[0][1], 0.8f);
    EXPECT_FLOAT_EQ(v.typeBase[0], 0.1f);
    // The compensation follows the last frequencies and peaks.
    VersatileFilter check = v;
    check.UpdateGainCompensation();
    EXPECT_EQ(check.gainCompensation, v.gainCompensation);
    // Detached, the modulated values stay until the next setter.
    const VersatileFilter before = v;
    v.cutoffMod = v.resonanceMod = v.shiftMod = v.typeMod = v.amountMod = nullptr;
    v.Process(block.data(), 512);
    EXPECT_EQ(v.tickCounter, 512u);
    EXPECT_EQ(std::memcmp(v.frequency, before.frequency, sizeof(v.frequency)), 0);
    EXPECT_EQ(std::memcmp(v.mix, before.mix, sizeof(v.mix)), 0);
    EXPECT_EQ(v.pitch, before.pitch);
    // A large negative shift offset floors both shifts at 0: all stages on one
    // note.
    std::fill(shift, shift + 16, -5.0f);
    v.shiftMod = shift;
    v.Process(block.data(), 32);
    EXPECT_EQ(v.frequency[1], v.frequency[0]);
    EXPECT_EQ(v.frequency[2], v.frequency[0]);
}

TEST_F(VersatileFilterTest, StereoChannelsSeeTheSameModulation)
{
    FilterSettings s = Stages(0.4f, 0.6f, 1.0f, 0.5f, 0.5f);
    Versatile made(s);
    VersatileFilter& v = made.filter();
    float values[16];
    for (int j = 0; j < 16; ++j)
        values[j] = 0.02f * float(j);
    v.cutoffMod = v.resonanceMod = v.shiftMod = v.typeMod = v.amountMod = values;
    std::vector<float> left(300);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = std::sin(0.3f * float(i));
    std::vector<float> right = left;
    v.tickCounter = 7;
    ProcessStereo(v, left.data(), right.data(), 300);
    EXPECT_EQ(std::memcmp(left.data(), right.data(), left.size() * sizeof(float)), 0);
}

TEST_F(VersatileFilterTest, VoiceCopiesLeaveWhatTheirBuffersModulate)
{
    FilterSettings s = Stages(0.7f, 0.8f, 0.9f, 0.6f, 0.3f);
    s.shiftB = 0.2f;
    s.typeA = 0.8f;
    s.resB = 0.5f;
    s.gain = 0.7f;
    Versatile tmplMade(s);
    const VersatileFilter& tmpl = tmplMade.filter();
    tmplMade.made->executionOrder = 5;
    tmplMade.made->bypass = 1;
    const float buffer[16] = {};
    enum Attach { kNone, kShift, kCutoff, kResonance, kType, kAmount };
    for (Attach attach : {kNone, kShift, kCutoff, kResonance, kType, kAmount}) {
        SCOPED_TRACE(int(attach));
        Versatile copyMade(Stages(0.2f, 0.1f, 0.1f, 0.1f, 0.1f));
        VersatileFilter& copy = copyMade.filter();
        const VersatileFilter old = copy;
        copy.shiftMod = attach == kShift ? buffer : nullptr;
        copy.cutoffMod = attach == kCutoff ? buffer : nullptr;
        copy.resonanceMod = attach == kResonance ? buffer : nullptr;
        copy.typeMod = attach == kType ? buffer : nullptr;
        copy.amountMod = attach == kAmount ? buffer : nullptr;
        copy.CopySettingsFrom(tmpl);
        EXPECT_EQ(copy.currentCutoff, tmpl.currentCutoff);
        EXPECT_EQ(copy.shiftB, tmpl.shiftB);
        EXPECT_EQ(copy.executionOrder, old.executionOrder);
        EXPECT_EQ(copy.bypass, old.bypass);
        EXPECT_EQ(copy.level, tmpl.level);
        EXPECT_EQ(copy.gainCompensation, tmpl.gainCompensation);
        EXPECT_EQ(copy.frequency[0], attach == kCutoff ? old.frequency[0] : tmpl.frequency[0]);
        EXPECT_EQ(copy.frequency[1],
                  attach == kNone || attach >= kResonance ? tmpl.frequency[1] : old.frequency[1]);
        EXPECT_EQ(copy.pitch, attach == kShift ? tmpl.pitch : old.pitch);
        EXPECT_EQ(copy.damping[0], attach == kResonance ? old.damping[0] : tmpl.damping[0]);
        EXPECT_EQ(copy.resonanceBase[1], attach == kResonance ? tmpl.resonanceBase[1] : old.resonanceBase[1]);
        EXPECT_EQ(copy.typeBase[0], tmpl.typeBase[0]);
        EXPECT_EQ(copy.mix[0][2], attach == kType ? old.mix[0][2] : tmpl.mix[0][2]);
        EXPECT_EQ(copy.amount[0], attach == kAmount ? old.amount[0] : tmpl.amount[0]);
        EXPECT_EQ(copy.amountBase[0], attach == kAmount ? tmpl.amountBase[0] : old.amountBase[0]);
        EXPECT_EQ(copy.maxFrequency[0], old.maxFrequency[0]);
    }
}

// The unguarded compensation, to show the guard changes nothing where the
// stages rise.
double PlainCompensation(const VersatileFilter& v)
{
    const double pa = v.peak[0], pb = v.peak[1], pc = v.peak[2];
    const double fa = v.frequency[0], fb = v.frequency[1], fc = v.frequency[2];
    return 3.0 / (pa + pb + pc + (pa - 1.0) * (pb - 1.0) / (6.0 * (fb / fa) - 5.0) +
                  (pb - 1.0) * (pc - 1.0) / (6.0 * (fc / fb) - 5.0) +
                  (pa - 1.0) * (pc - 1.0) / (6.0 * (fc / fa) - 5.0));
}

TEST_F(VersatileFilterTest, GainCompensationStaysFiniteAndPositive)
{
    Versatile made(Stages(0.5f, 0.9f, 1.0f, 1.0f, 1.0f));
    VersatileFilter& v = made.filter();
    // Rising stages: bit for bit the plain formula.
    for (float b : {1.0f, 1.5f, 4.0f}) {
        v.frequency[0] = 0.1f;
        v.frequency[1] = 0.1f * b;
        v.frequency[2] = 0.1f * b * b;
        v.UpdateGainCompensation();
        EXPECT_EQ(v.gainCompensation, float(PlainCompensation(v))) << b;
    }
    // A limit that cuts B below A: ratio 0.9 counts as a denominator of 1, 5/6 is
    // no pole.
    const double pa = v.peak[0], pb = v.peak[1], pc = v.peak[2];
    v.frequency[0] = 0.6f;
    v.frequency[1] = 0.54f; // 0.9 of A
    v.frequency[2] = 0.6f;
    v.UpdateGainCompensation();
    const double expected = 3.0 / (pa + pb + pc + (pa - 1.0) * (pb - 1.0) / 1.0 +
                                   (pb - 1.0) * (pc - 1.0) / (6.0 * (double(0.6f) / double(0.54f)) - 5.0) +
                                   (pa - 1.0) * (pc - 1.0) / 1.0);
    EXPECT_FLOAT_EQ(v.gainCompensation, float(expected));
    v.frequency[1] = 0.5f;
    v.frequency[0] = 0.6f;
    v.UpdateGainCompensation();
    EXPECT_TRUE(std::isfinite(v.gainCompensation));
    EXPECT_GT(v.gainCompensation, 0.0f);
    // Over random settings it stays within (0, 1.45].
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        FilterSettings s = Stages(unit(random), unit(random), unit(random), unit(random), unit(random));
        s.resB = unit(random);
        s.resC = unit(random);
        s.shiftB = unit(random);
        s.shiftC = unit(random);
        Versatile r(s);
        EXPECT_GT(r.filter().gainCompensation, 0.0f);
        EXPECT_LE(r.filter().gainCompensation, 1.45f);
    }
}

TEST_F(VersatileFilterTest, ResonanceRingsBoundedAndExtremesStayFinite)
{
    // Full resonance on stage A alone: an impulse rings on and stays bounded.
    Versatile ring(Stages(0.5f, 1.0f, 1.0f, 0.0f, 0.0f));
    std::vector<float> block(512, 0.0f);
    block[0] = 1.0f;
    float late = 0.0f;
    for (int b = 0; b < 400; ++b) {
        ring.filter().Process(block.data(), 512);
        for (float y : block) {
            ASSERT_TRUE(std::isfinite(y));
            ASSERT_LT(std::fabs(y), 100.0f);
        }
        if (b >= 390)
            late = std::max(late, *std::max_element(block.begin(), block.end()));
        std::fill(block.begin(), block.end(), 0.0f);
    }
    EXPECT_GT(late, 0.05f);
    // All resonances and amounts full, at the shift and type edges: within 100
    // times the input at the middle level; the top level adds its 30 dB on top of
    // that.
    std::mt19937 random(11);
    for (float gain : {0.5f, 1.0f})
        for (float shift : {0.0f, 1.0f}) {
            for (float type : {0.0f, 0.5f, 1.0f}) {
                for (bool square : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "gain " << gain << " shift " << shift << " type "
                                                    << type << " square " << square);
                    FilterSettings s = Stages(0.6f, 1.0f, 1.0f, 1.0f, 1.0f);
                    s.resB = s.resC = 1.0f;
                    s.shiftB = s.shiftC = shift;
                    s.typeA = s.typeB = s.typeC = type;
                    s.gain = gain;
                    Versatile made(s);
                    const FadeResult result =
                        RunAndFade(made.filter(), kRate, square, random, [](int, int, int) {});
                    EXPECT_LE(result.peak, 100.0f * made.filter().level);
                }
            }
        }
}

TEST_F(VersatileFilterTest, BadSamplesAndTinyValuesDoNotStay)
{
    Versatile hit(Stages(0.5f, 0.5f, 1.0f, 1.0f, 1.0f));
    Versatile clean(Stages(0.5f, 0.5f, 1.0f, 1.0f, 1.0f));
    std::vector<float> block(256);
    for (int i = 0; i < 256; ++i)
        block[size_t(i)] = 0.5f * std::sin(0.05f * float(i));
    std::vector<float> bad = block;
    bad[100] = std::numeric_limits<float>::quiet_NaN();
    hit.filter().Process(bad.data(), 256);
    clean.filter().Reset();
    std::vector<float> after = block;
    hit.filter().Process(after.data(), 256);
    clean.filter().Process(block.data(), 256);
    EXPECT_EQ(std::memcmp(after.data(), block.data(), block.size() * sizeof(float)), 0);

    for (float resonance : {0.0f, 1.0f}) {
        Versatile made(Stages(0.5f, resonance, 1.0f, 1.0f, 1.0f));
        std::vector<float> tiny(512, 0.0f);
        tiny[0] = 1e-35f;
        for (int b = 0; b < 2 * 44100 / 512; ++b) {
            made.filter().Process(tiny.data(), 512);
            for (float v : tiny)
                ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
            for (float v : made.filter().history1)
                ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
            std::fill(tiny.begin(), tiny.end(), 0.0f);
        }
    }
}

TEST_F(VersatileFilterTest, RateAndStateRecord)
{
    Versatile made(Stages(0.5f, 0.5f, 1.0f, 0.5f, 0.5f), 96000.0f);
    VersatileFilter& v = made.filter();
    EXPECT_FLOAT_EQ(v.radiansPerHertz, float(6.283 / 96000.0));
    EXPECT_FLOAT_EQ(v.gainSmoothing, float(20.0 / 96000.0));
    v.tickCounter = 99;
    const VersatileFilter before = v;
    v.SetSampleRate(48000.0f);
    EXPECT_EQ(v.tickCounter, 0u);
    EXPECT_EQ(std::memcmp(v.frequency, before.frequency, sizeof(v.frequency)), 0);
    FilterState state;
    v.GetState(state);
    EXPECT_EQ(state.coefficients[1], v.frequency[0]);
    EXPECT_EQ(state.coefficients[41], v.level);
    VersatileFilter other = v;
    other.SetParameters(0.9f, 0.1f);
    other.SetState(state);
    EXPECT_EQ(std::memcmp(other.frequency, v.frequency, sizeof(v.frequency)), 0);
    EXPECT_EQ(other.pitch, v.pitch);
    EXPECT_EQ(other.resonanceBase[0], v.resonanceBase[0]);
}

} // namespace
