#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "filters/Filters.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/filters/FilterTestSupport.h"

namespace {

class PhaserFilterTest : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
};

const PhaserFilter& AsPhaser(const MadeFilter& made) { return static_cast<const PhaserFilter&>(*made); }

// H = 0.5 + 0.5 A^4 / (1 - g z^-1 A^4) with A = (a - z^-1) / (1 - a z^-1).
double PhaserMagnitude(double a, double g, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> stage = (a - z1) / (1.0 - a * z1);
    const std::complex<double> a4 = stage * stage * stage * stage;
    return std::abs(0.5 + 0.5 * a4 / (1.0 - g * z1 * a4));
}

TEST_F(PhaserFilterTest, CoefficientsFollowCutoffAndResonanceAtEveryRate)
{
    struct Case
    {
        float cutoff, resonance, allpass, feedback;
    };
    const Case cases[] = {
        {-1.0f, -1.0f, 0.9607843f, 0.0f}, {0.0f, 0.5f, 0.9607843f, 0.425f},
        {1.0f, 1.0f, 0.4814815f, 0.85f},  {2.0f, 2.0f, 0.4814815f, 0.85f},
    };
    for (float rate : {22050.0f, 44100.0f, 96000.0f}) {
        for (const Case& c : cases) {
            MadeFilter made(11, rate, c.cutoff, c.resonance);
            ASSERT_TRUE(made.ok);
            EXPECT_EQ(made->kind, FilterKind::kPhaser);
            EXPECT_NEAR(AsPhaser(made).working.allpassCoefficient, c.allpass, 1e-7) << rate << " " << c.cutoff;
            EXPECT_NEAR(AsPhaser(made).working.feedback, c.feedback, 1e-7) << rate << " " << c.resonance;
        }
    }
    // Between the ends the all-pass frequency rises exponentially: halfway it is below the middle.
    MadeFilter half(11, 44100.0f, 0.5f, 0.0f);
    const double f = (1.0 - AsPhaser(half).working.allpassCoefficient) / (1.0 + AsPhaser(half).working.allpassCoefficient);
    EXPECT_GT(f, 0.02);
    EXPECT_LT(f, 0.185);
}

TEST_F(PhaserFilterTest, ConstantsAndNyquistSettleAtTheTransferFunction)
{
    for (float resonance : {0.0f, 1.0f}) {
        const double g = resonance * 0.85;
        MadeFilter dc(11, 44100.0f, 0.3f, resonance);
        EXPECT_NEAR(SettledOutput(*dc, 0.5f, false), 0.5 * 0.5 / (1.0 - g) + 0.5 * 0.5, 1e-4) << resonance;
        // At the Nyquist frequency every stage passes the signal unchanged; the feedback then
        // arrives with the opposite sign.
        MadeFilter nyquist(11, 44100.0f, 0.3f, resonance);
        EXPECT_NEAR(std::fabs(SettledOutput(*nyquist, 0.5f, true)), 0.5 * (0.5 + 0.5 / (1.0 + g)), 1e-4)
            << resonance;
    }
}

// A sine's settled amplitude at frequencies around the notches, against the transfer function of
// the stored coefficients.
TEST_F(PhaserFilterTest, MeasuredResponseMatchesTheAllpassChain)
{
    for (float cutoff : {0.0f, 0.5f, 1.0f}) {
        for (float resonance : {0.0f, 0.7f}) {
            for (double w : {0.02, 0.2, 0.6, 1.2, 2.5}) {
                MadeFilter made(11, 44100.0f, cutoff, resonance);
                const double a = AsPhaser(made).working.allpassCoefficient;
                const double g = AsPhaser(made).working.feedback;
                const int total = 32768;
                const int settle = 16384;
                std::vector<float> x(total);
                for (int i = 0; i < total; ++i)
                    x[size_t(i)] = float(std::sin(w * i));
                made->Process(x.data(), total);
                double s = 0.0;
                double c = 0.0;
                for (int i = settle; i < total; ++i) {
                    s += double(x[size_t(i)]) * std::sin(w * i);
                    c += double(x[size_t(i)]) * std::cos(w * i);
                }
                const double measured = 2.0 * std::hypot(s, c) / (total - settle);
                const double want = PhaserMagnitude(a, g, w);
                EXPECT_NEAR(measured, want, 2e-3 + want * 2e-3) << cutoff << " " << resonance << " " << w;
            }
        }
    }
}

TEST_F(PhaserFilterTest, ResetKeepsTheCounterAndTheRateClearsIt)
{
    MadeFilter made(11, 44100.0f, 0.4f, 0.5f);
    std::vector<float> block(100, 0.25f);
    made->Process(block.data(), 100);
    made->tickCounter = 100;
    made->targetCutoff = 0.6f;
    made->Reset();
    EXPECT_EQ(made->tickCounter, 100u);
    EXPECT_EQ(made->currentCutoff, 0.6f);
    for (float h : AsPhaser(made).history1)
        EXPECT_EQ(h, 0.0f);
    made->SetSampleRate(48000.0f);
    EXPECT_EQ(made->tickCounter, 0u);
}

TEST_F(PhaserFilterTest, DisplayIsASineRipple)
{
    MadeFilter made(11, 44100.0f, 0.0f, 0.0f);
    float out[4] = {};
    made->ComputeResponse(out, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], 0.5 * std::sin(1.6 * std::numbers::pi + 2.0 * std::numbers::pi * i / 4) + 2.0, 1e-6)
            << i;
    // Depth and period count follow the stored values.
    made->SetParameters(0.5f, 1.0f);
    float wide[8] = {};
    made->ComputeResponse(wide, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(wide[i], 2.5 * std::sin(0.8 * std::numbers::pi + std::numbers::pi * 4.5 * i / 8) + 2.0, 1e-5)
            << i;
    float untouched[2] = {-7.0f, -7.0f};
    made->ComputeResponse(untouched, 0);
    made->ComputeResponse(untouched, -3);
    EXPECT_EQ(untouched[0], -7.0f);
    EXPECT_EQ(untouched[1], -7.0f);
}

} // namespace
