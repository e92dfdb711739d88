#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "filters/Filters.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/filters/FilterTestSupport.h"

namespace {

// Filter objects live in module blocks, which come from the private heap.
class FilterClassesTest : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
};

void ExpectSection(const BiquadCoefficients& got, const BiquadCoefficients& want)
{
    const float g[5] = {got.A1, got.A2, got.B1, got.B2, got.A0};
    const float w[5] = {want.A1, want.A2, want.B1, want.B2, want.A0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(g[i], w[i], std::fabs(w[i]) * 6e-5) << i; // the values carry 4 to 6 digits
}

TEST_F(FilterClassesTest, VowelAMatchesItsWorkedCoefficients)
{
    MadeFilter made(12, 44100.0f, 0.5f, 0.5f);
    ASSERT_TRUE(made.ok);
    const auto& vowel = static_cast<const VowelAFilter&>(*made);
    ExpectSection(vowel.working.section[0], {0.0009048f, 0.0004524f, 1.99042f, -0.993391f, 0.0004524f});
    ExpectSection(vowel.working.section[1], {-1.14938f, 0.574690f, 1.85713f, -0.917522f, 0.574690f});
    EXPECT_NEAR(vowel.displayFrequency, 0.124754f, 1e-6);
}

TEST_F(FilterClassesTest, VowelFormantsAtTheirTabledFrequencies)
{
    // The corners d * rate / pi and V * rate / pi of the two lines at 44.1 kHz.
    struct Case
    {
        double a1, b1, a2, b2, position, first, second;
    };
    const Case cases[] = {
        {-0.01133, 0.03562, 0.068, 0.07124, 0.0, 498.9, 1000.2},
        {-0.01133, 0.03562, 0.068, 0.07124, 1.0, 249.9, 2492.3},
        {0.0101, 0.01837, 0.083, 0.052, 0.5, 369.0, 1642.1},
        {0.0101, 0.01837, 0.083, 0.052, 1.0, 480.0, 2552.8},
    };
    SetFilterSampleRate(44100.0f);
    for (const Case& c : cases) {
        const double w = (c.position + double(0.002f)) * FilterRateScale() * std::numbers::pi / 2.0;
        const double d = (c.a1 * w + c.b1) * 0.9987809049669;
        const double v = (c.a2 * w + c.b2) * 0.99713317384107;
        EXPECT_NEAR(d * 44100.0 / std::numbers::pi, c.first, c.first * 0.01);
        EXPECT_NEAR(v * 44100.0 / std::numbers::pi, c.second, c.second * 0.01);
    }
}

TEST_F(FilterClassesTest, VowelsSettleAtTheirLevelAtBothEnds)
{
    struct Case
    {
        int32_t type;
        float position, resonance, level;
    };
    const Case cases[] = {{12, 0.5f, 0.0f, 0.864f}, {13, 0.5f, 0.0f, 0.864f},
                          {12, 0.2f, 1.0f, 0.524f}, {13, 0.9f, 1.0f, 0.592f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        MadeFilter dc(c.type, 44100.0f, c.position, c.resonance);
        EXPECT_NEAR(SettledOutput(*dc, 0.25f, false, 88200), 0.25f * c.level, 1e-4);
        MadeFilter nyquist(c.type, 44100.0f, c.position, c.resonance);
        EXPECT_NEAR(std::fabs(SettledOutput(*nyquist, 0.25f, true, 88200)), 0.25f * c.level, 1e-4);
    }
}

TEST_F(FilterClassesTest, GainsAtDcAndNyquist)
{
    struct Case
    {
        int32_t type;
        float cutoff, resonance, input;
        bool alternating;
        float expected, tolerance;
    };
    const Case cases[] = {
        {1, 1.0f, 0.0f, 0.5f, false, 0.5f, 1e-6f},  // lp1pole passes DC exactly
        {2, 1.0f, 0.0f, 0.5f, false, 0.0f, 1e-5f},  // hp1pole rejects DC
        {2, 1.0f, 0.0f, 0.5f, true, 0.5f, 1e-4f},   // and passes Nyquist
        {4, 1.0f, 0.0f, 0.5f, false, 0.0f, 1e-5f},  // hp2pole rejects DC
        {4, 1.0f, 0.0f, 0.5f, true, 0.5f, 1e-4f},   // and passes Nyquist at G = 1
        {3, 0.5f, 1.0f, 0.5f, false, 0.225f, 1e-4f}, // lp2pole at full resonance: 0.45
        {5, 0.5f, 0.0f, 0.5f, false, 0.0f, 1e-4f},  // bp2pole rejects DC
        {5, 0.5f, 0.0f, 0.5f, true, 0.0f, 1e-3f},   // and Nyquist
        {6, 0.5f, 0.0f, 0.5f, false, 0.5f, 1e-4f},  // lp4pole at resonance 0
        {10, 0.5f, 0.0f, 0.3f, false, 0.3f, 1e-4f}, // lp6pole holds a constant
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " alternating " << c.alternating);
        MadeFilter made(c.type, 44100.0f, c.cutoff, c.resonance);
        ASSERT_TRUE(made.ok);
        EXPECT_NEAR(std::fabs(SettledOutput(*made, c.input, c.alternating)), c.expected, c.tolerance);
    }
}

// The frequency where a section's magnitude, relative to its level at DC, equals that of its
// prototype at 1 radian per sample: the warp moves that point to the corner.
double CornerHz(const BiquadCoefficients& section, const BiquadCoefficients& prototype, double rate,
                bool highPass)
{
    const double target = SectionMagnitude(prototype, 1.0) / SectionMagnitude(prototype, 0.0);
    const double level = SectionMagnitude(section, 0.0);
    double lo = 1e-6;
    double hi = std::numbers::pi - 1e-6;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        const bool above = SectionMagnitude(section, mid) / level > target;
        if (above != highPass)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi) * rate / (2.0 * std::numbers::pi);
}

TEST_F(FilterClassesTest, CornersDoNotDependOnTheRate)
{
    struct Case
    {
        int32_t type;
        float cutoff;
        double hz;
    };
    // lp1pole 43.5 Hz .. 21.8 kHz, bp4pole and br4pole section 1 36.05 Hz .. 18059 Hz, lp6pole
    // 43.5 Hz .. 21.8 kHz, lp2pole's -3 dB point at its warped corner.
    const Case cases[] = {{1, 0.0f, 43.5},   {1, 1.0f, 21803.0}, {8, 0.0f, 36.05},
                          {8, 1.0f, 18059.0}, {9, 0.0f, 36.05},  {9, 1.0f, 18059.0},
                          {10, 0.0f, 43.5},  {10, 1.0f, 21803.0}, {3, 0.0f, 43.5},
                          {3, 1.0f, 21803.0}};
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " cutoff " << c.cutoff << " rate " << rate);
            MadeFilter made(c.type, rate, c.cutoff, 0.0f);
            ASSERT_TRUE(made.ok);
            double hz = 0.0;
            if (c.type == 1) {
                const auto& f = static_cast<const Lp1PoleFilter&>(*made);
                const BiquadCoefficients s{f.working.A1, 0.0f, f.working.B1, 0.0f, f.working.A0};
                const BiquadCoefficients p{GetOnePolePrototype[1], 0.0f, GetOnePolePrototype[2], 0.0f,
                                           GetOnePolePrototype[0]};
                hz = CornerHz(s, p, rate, false);
            } else if (c.type == 3) {
                const auto& f = static_cast<const Lp2PoleFilter&>(*made);
                hz = CornerHz(f.working, f.prototype, rate, false);
                // Butterworth: the corner is the -3 dB point.
                EXPECT_NEAR(SectionMagnitude(f.working, 2.0 * std::numbers::pi * hz / rate),
                            std::sqrt(0.5), 0.01);
            } else if (c.type == 10) {
                const auto& f = static_cast<const Lp6PoleFilter&>(*made);
                BiquadCoefficients unscaled = f.working.section[0];
                hz = CornerHz(unscaled, f.prototype.section[0], rate, false);
            } else {
                const auto& f = static_cast<const FourPoleFilter&>(*made);
                hz = CornerHz(f.working.section[0], f.prototype.section[0], rate, false);
            }
            EXPECT_NEAR(hz, c.hz, c.hz * 0.01);
        }
    }
}

TEST_F(FilterClassesTest, SaturationBendsBeyondTheKnee)
{
    const BiquadCoefficients pass{0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    struct Case
    {
        int32_t type;
        float in, out;
    };
    // bp4pole limits section 1's sum, hp4pole the input, lp6pole section 2's sum.
    const Case cases[] = {{8, 0.5f, 0.5f}, {8, 2.0f, 1.6f},  {8, -3.0f, -2.2f}, {7, 3.0f, 2.2f},
                          {10, 1.5f, 1.35f}, {10, -3.0f, -2.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " in " << c.in);
        MadeFilter made(c.type, 44100.0f, 0.5f, 0.0f);
        FilterProcessor& f = *made;
        f.outputGain = 1.0f;
        if (c.type == 10) {
            auto& six = static_cast<Lp6PoleFilter&>(f);
            for (BiquadCoefficients& s : six.working.section)
                s = pass;
        } else {
            auto& four = static_cast<FourPoleFilter&>(f);
            four.working.section[0] = pass;
            four.working.section[1] = pass;
        }
        float sample = c.in;
        f.Process(&sample, 1);
        EXPECT_NEAR(sample, c.out, 1e-6);
    }
}

TEST_F(FilterClassesTest, FreshObjectsOutputTheirBias)
{
    struct Case
    {
        int32_t kind;
        float out;
    };
    const Case cases[] = {{FilterKind::kLp1Pole, 1e-28f}, {FilterKind::kHp1Pole, 1e-28f},
                          {FilterKind::kLp2Pole, 1e-28f}, {FilterKind::kHp2Pole, 1e-28f},
                          {FilterKind::kBp2Pole, 1e-28f}, {FilterKind::kBp4Pole, 0.0f},
                          {FilterKind::kBr4Pole, 2e-28f}, {FilterKind::kLp4Pole, 0.0f}};
    for (const Case& c : cases) {
        ModuleSlot slot;
        ASSERT_TRUE(CreateFilter(slot, c.kind, 44100.0f, nullptr));
        std::vector<float> block(64, 0.75f);
        slot.Get<FilterProcessor>()->Process(block.data(), 64);
        for (float v : block)
            EXPECT_FLOAT_EQ(v, c.out) << c.kind;
    }
}

} // namespace

namespace {

// The two-pole recursion of one channel, with its 1e-28 addend at every output.
void TwoPoleModel(const BiquadCoefficients& c, float* h, float* buffer, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        const float x = buffer[i];
        const float y = c.A1 * h[0] + c.A2 * h[1] + c.B1 * h[2] + c.B2 * h[3] + c.A0 * x + 1e-28f;
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = y;
        buffer[i] = y;
    }
}

} // namespace

// A burst and then silence, so that the outputs fall from full level through the range where the
// addend counts down to the level it holds: mono and stereo, low- and high-pass, against the
// recursion, bit for bit.
TEST_F(FilterClassesTest, TwoPoleOutputsMatchTheRecursionDownToTheAddend)
{
    for (int32_t type : {3, 4}) {
        for (bool stereo : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (stereo ? " stereo" : " mono"));
            MadeFilter made(type, 44100.0f, 0.4f, 0.6f);
            ASSERT_TRUE(made.ok);
            auto& filter = static_cast<TwoPoleFilter&>(*made);
            std::vector<float> warm(512, 0.0f);
            made->Process(warm.data(), 512); // the coefficients settle
            float left[2][64];
            float right[2][64];
            float h[2][4];
            bool reachedAddend = false;
            for (int block = 0; block < 400; ++block) {
                for (int i = 0; i < 64; ++i) {
                    const int t = block * 64 + i;
                    left[0][i] = left[1][i] = t < 300 ? std::sin(0.3f * float(t)) : 0.0f;
                    right[0][i] = right[1][i] = t < 200 ? 0.5f * std::cos(0.11f * float(t)) : 0.0f;
                }
                const BiquadCoefficients c = filter.working;
                std::copy(filter.history1, filter.history1 + 4, h[0]);
                std::copy(filter.history2, filter.history2 + 4, h[1]);
                TwoPoleModel(c, h[0], left[1], 64);
                if (stereo) {
                    TwoPoleModel(c, h[1], right[1], 64);
                    made->ProcessStereo(left[0], right[0], 64);
                } else {
                    made->Process(left[0], 64);
                }
                ASSERT_EQ(std::memcmp(&c, &filter.working, sizeof c), 0) << "block " << block;
                ASSERT_EQ(std::memcmp(left[0], left[1], sizeof left[0]), 0) << "block " << block;
                ASSERT_EQ(std::memcmp(filter.history1, h[0], sizeof h[0]), 0) << "block " << block;
                if (stereo) {
                    ASSERT_EQ(std::memcmp(right[0], right[1], sizeof right[0]), 0) << "block " << block;
                    ASSERT_EQ(std::memcmp(filter.history2, h[1], sizeof h[1]), 0) << "block " << block;
                }
                reachedAddend = reachedAddend || (left[0][63] != 0.0f && std::fabs(left[0][63]) < 1e-24f);
            }
            EXPECT_TRUE(reachedAddend);
        }
    }
}
