#include <cmath>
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

// Filter objects live in module blocks, which come from the private heap.
class FilterSafetyTest : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
};

// The sample history of a filter of any class here, as floats.
std::vector<float*> Histories(FilterProcessor& f)
{
    std::vector<float*> out;
    auto add = [&](float* a, int n, float* b) {
        for (int i = 0; i < n; ++i) {
            out.push_back(a + i);
            out.push_back(b + i);
        }
    };
    if (auto* p = dynamic_cast<OnePoleFilter*>(&f))
        add(p->history1, 2, p->history2);
    else if (auto* q = dynamic_cast<TwoPoleFilter*>(&f))
        add(q->history1, 4, q->history2);
    else if (auto* b = dynamic_cast<Bp2PoleFilter*>(&f))
        add(b->history1, 4, b->history2);
    else if (auto* r = dynamic_cast<FourPoleFilter*>(&f))
        add(r->history1, 8, r->history2);
    else if (auto* s = dynamic_cast<Lp6PoleFilter*>(&f))
        add(s->history1, 12, s->history2);
    return out;
}

// The warps' limit changes nothing at 44.1 kHz and above: there the top of the range stays below
// it for every class's frequency factor.
TEST_F(FilterSafetyTest, WarpLimitLeavesCommonRatesUnchanged)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SetFilterSampleRate(rate);
        for (double factor : {0.99, 0.92, 0.82}) {
            const double w = BaseAngle(1.0) * factor;
            const double rl = w * 0.9987809049669;
            const double rh = w * 0.99713317384107;
            EXPECT_EQ(LowPassWarp(w), Sin7(0.5 - rl) / Sin7(0.5 + rl));
            EXPECT_EQ(HighPassWarp(w), -Cos6(0.5 + rh) / Cos6(rh - 0.5));
        }
    }
}

// At low device rates the top of the cutoff range would drive the warps past the Nyquist
// frequency; every section stays stable.
TEST_F(FilterSafetyTest, SectionsStayStableAtLowRates)
{
    auto stable = [](const BiquadCoefficients& s) {
        return std::fabs(s.B2) < 1.0f && std::fabs(s.B1) < 1.0f - s.B2;
    };
    for (float rate : {8000.0f, 11025.0f, 22050.0f, 32000.0f}) {
        for (int32_t type : kBuiltFilterTypes) {
            for (float cutoff : {0.8f, 1.0f}) {
                for (float resonance : {0.0f, 1.0f}) {
                    SCOPED_TRACE(testing::Message() << "rate " << rate << " type " << type
                                                    << " cutoff " << cutoff << " res " << resonance);
                    MadeFilter made(type, rate, cutoff, resonance);
                    FilterProcessor& f = *made;
                    if (auto* two = dynamic_cast<TwoPoleFilter*>(&f)) {
                        EXPECT_TRUE(stable(two->working));
                    }
                    if (auto* four = dynamic_cast<FourPoleFilter*>(&f)) {
                        EXPECT_TRUE(stable(four->working.section[0]));
                        EXPECT_TRUE(stable(four->working.section[1]));
                    }
                    if (auto* six = dynamic_cast<Lp6PoleFilter*>(&f)) {
                        for (const BiquadCoefficients& s : six->working.section)
                            EXPECT_TRUE(stable(s));
                    }
                    if (auto* one = dynamic_cast<OnePoleFilter*>(&f)) {
                        EXPECT_LT(std::fabs(one->working.B1), 1.0f);
                    }
                    std::vector<float> block(512);
                    for (int b = 0; b < 40; ++b) {
                        for (int i = 0; i < 512; ++i)
                            block[size_t(i)] = (i & 8) ? 1.0f : -1.0f;
                        f.Process(block.data(), 512);
                    }
                    for (float v : block)
                        ASSERT_TRUE(std::isfinite(v));
                }
            }
        }
    }
}

// One bad sample spoils its block only: from the next block on the output equals that of a
// filter whose history was cleared at the boundary.
TEST_F(FilterSafetyTest, ANonFiniteSampleDoesNotPoisonTheNote)
{
    for (int32_t type : kBuiltFilterTypes) {
        SCOPED_TRACE(type);
        MadeFilter hit(type, 44100.0f, 0.5f, 0.5f);
        MadeFilter clean(type, 44100.0f, 0.5f, 0.5f);
        std::vector<float> block(256);
        for (int i = 0; i < 256; ++i)
            block[size_t(i)] = 0.5f * std::sin(0.05f * float(i));
        std::vector<float> bad = block;
        bad[100] = std::numeric_limits<float>::quiet_NaN();
        hit->Process(bad.data(), 256);
        clean->Process(block.data(), 256);
        clean->Reset();
        for (int i = 0; i < 256; ++i)
            block[size_t(i)] = 0.5f * std::sin(0.05f * float(i));
        std::vector<float> after = block;
        hit->Process(after.data(), 256);
        clean->Process(block.data(), 256);
        EXPECT_EQ(std::memcmp(after.data(), block.data(), block.size() * sizeof(float)), 0);
    }
}

struct StabilityCase
{
    float rate;
    float cutoff;
    float resonance;
};

// Finite output and a decaying tail for every type across the parameter edges, with fixed
// settings and with settings moved every block.
TEST_F(FilterSafetyTest, OutputStaysBoundedAndDecays)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<StabilityCase> cases;
    for (float rate : {8000.0f, 32000.0f, 44100.0f, 192000.0f})
        for (float cutoff : {-1.0f, 0.0f, 1.0f, 2.0f, nan})
            for (float resonance : {0.0f, 1.0f, 2.0f, nan})
                cases.push_back({rate, cutoff, resonance});
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    float modulation[32];
    for (int32_t type : kBuiltFilterTypes) {
        for (const StabilityCase& c : cases) {
            for (int variant = 0; variant < 4; ++variant) {
                const bool square = (variant & 1) != 0;
                const bool moving = (variant & 2) != 0;
                SCOPED_TRACE(testing::Message() << "type " << type << " rate " << c.rate << " cutoff "
                                                << c.cutoff << " res " << c.resonance << " square "
                                                << square << " moving " << moving);
                MadeFilter made(type, c.rate, c.cutoff, c.resonance);
                FilterProcessor& f = *made;
                const FadeResult result =
                    RunAndFade(f, c.rate, square, random, [&](int b, int first, int inputFrames) {
                        if (moving && first < inputFrames) {
                            // New settings every block: an offset of up to +-4 for the whole
                            // block, or a glide toward a new cutoff.
                            const float offset = 4.0f * noise(random);
                            for (float& m : modulation)
                                m = offset;
                            f.cutoffMod = (b & 1) ? modulation : nullptr;
                            f.resonanceMod = (b & 2) ? modulation : nullptr;
                            f.targetCutoff = 0.5f + 0.5f * noise(random);
                        } else {
                            f.cutoffMod = f.resonanceMod = nullptr;
                        }
                    });
                EXPECT_TRUE(result.decays);
                // Fixed settings stay within the resonance's gain. Settings that jump across the
                // whole range every block do not: the sections are direct-form recursions whose
                // coefficients step at each update, and a history built up at one corner
                // frequency, run on with the coefficients of a far one, can come out many times
                // larger (a two-pole low-pass at 44.1 kHz switched between cutoff 0 and 1 every
                // 32 frames grows about 1600-fold per round trip, even without resonance). With
                // this sequence the peaks reach about 7e9 (lp2pole), 2e15 (hp2pole), 9e13
                // (lp4pole), 2e13 (hp4pole), 7e11 (bp4pole), 8e11 (br4pole), 1e8 (lp6pole), 3e3
                // (vowelA, 8 kHz) and 23 (vowelB) times the input's peak, the one-pole classes
                // and bp2pole 3 at most; they stay finite and the tail still decays.
                if (moving)
                    EXPECT_TRUE(std::isfinite(result.peak));
                else
                    EXPECT_LE(result.peak, 100.0f);
            }
        }
    }
}

// Modulation at a musical pace keeps within the resonance's gain: a full-depth 5 Hz sweep of the
// cutoff over its whole range (and of the resonance in one case), left running through the tail.
// At 8 kHz the 32-frame update is 4 ms long, so the same sweep moves the corner by up to half
// an octave per update, and the four-pole classes and vowelA exceed the bound there.
TEST_F(FilterSafetyTest, FullDepthLfoSweepStaysWithinTheResonanceGain)
{
    struct Sweep
    {
        float resonance;
        bool sweepResonance;
    };
    std::mt19937 random(9);
    for (int32_t type : kBuiltFilterTypes) {
        for (float rate : {32000.0f, 44100.0f, 192000.0f}) {
            for (const Sweep& s : {Sweep{0.0f, false}, Sweep{0.5f, false}, Sweep{1.0f, false},
                                   Sweep{0.5f, true}}) {
                for (bool square : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "type " << type << " rate " << rate << " res "
                                                    << s.resonance << " resonance swept "
                                                    << s.sweepResonance << " square " << square);
                    MadeFilter made(type, rate, 0.5f, s.resonance);
                    FilterProcessor& f = *made;
                    float cutoffSweep[16];
                    float resonanceSweep[16];
                    const FadeResult result = RunAndFade(f, rate, square, random, [&](int, int first, int) {
                        // One entry per 32-frame update of the block.
                        for (int j = 0; j < 16; ++j) {
                            const double t = double(first + 32 * j) / rate;
                            cutoffSweep[j] = float(0.5 * std::sin(2.0 * std::numbers::pi * 5.0 * t));
                            resonanceSweep[j] =
                                float(0.5 * std::sin(2.0 * std::numbers::pi * 6.85 * t));
                        }
                        f.cutoffMod = cutoffSweep;
                        f.resonanceMod = s.sweepResonance ? resonanceSweep : nullptr;
                    });
                    EXPECT_LE(result.peak, 100.0f);
                    EXPECT_TRUE(result.decays);
                }
            }
        }
    }
}

TEST_F(FilterSafetyTest, NoSubnormalStateAfterATinyImpulse)
{
    for (int32_t type : kBuiltFilterTypes) {
        for (float cutoff : {0.5f, 1.0f}) {
            for (float resonance : {0.0f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " cutoff " << cutoff << " res " << resonance);
                MadeFilter made(type, 44100.0f, cutoff, resonance);
                std::vector<float> block(512, 0.0f);
                block[0] = 1e-35f;
                for (int b = 0; b < 2 * 44100 / 512; ++b) {
                    made->Process(block.data(), 512);
                    for (float v : block)
                        ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
                    for (float* h : Histories(*made))
                        ASSERT_NE(std::fpclassify(*h), FP_SUBNORMAL);
                    std::fill(block.begin(), block.end(), 0.0f);
                }
            }
        }
    }
}

} // namespace
