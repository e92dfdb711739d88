#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "filters/Filters.h"
#include "tests/filters/FilterTestSupport.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FilterMathTest, ClampsDecideByExponentAndSign)
{
    struct Case
    {
        double in, two, unit;
    };
    const Case cases[] = {{1.5, 1.5, 1.0},   {-0.2, -0.2, 0.0},  {0.3, 0.3, 0.3},
                          {2.0, 2.0, 1.0},   {-3.0, -2.0, 0.0},  {kInf, 2.0, 1.0},
                          {-kInf, -2.0, 0.0}, {kNaN, 2.0, 1.0},  {-kNaN, -2.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ClampTwo(c.in), double(float(c.two))); // rounded to single precision
        EXPECT_NEAR(Clamp01(c.in), c.unit, 1e-7);
    }
    // The bounds are exact.
    EXPECT_EQ(Clamp01(7.0), 1.0);
    EXPECT_EQ(Clamp01(-7.0), 0.0);
}

TEST(FilterMathTest, SeriesAreExactNearZeroAndTaylorBeyond)
{
    const double inside = 0.00009;
    for (double t : {inside, -inside, 0.0}) {
        EXPECT_EQ(Exp8(t), 1.0);
        EXPECT_EQ(Sin7(t), 0.0);
        EXPECT_EQ(Cos6(t), 1.0);
    }
    const double edge = double(0.0001f);
    EXPECT_NE(Exp8(edge), 1.0);
    EXPECT_NEAR(Exp8(edge), std::exp(edge), 1e-12);
    EXPECT_NEAR(Sin7(edge), edge, 1e-12);
    EXPECT_NEAR(Sin7(0.5), std::sin(0.5), 1e-7);
    EXPECT_NEAR(Cos6(0.5), std::cos(0.5), 1e-7);
    EXPECT_NEAR(Exp8(1.0), std::exp(1.0), 1e-5);
}

TEST(FilterMathTest, ConstantsCarryTheirBitPatterns)
{
    const FilterMathConstants& c = InitFilterMathConstants;
    const uint32_t expected[6] = {0xBE2AAAABu, 0x3C088889u, 0xB9500D01u,
                                  0xBF000000u, 0x3D2AAAABu, 0xBAB60B61u};
    const float values[6] = {c.sin3, c.sin5, c.sin7, c.cos2, c.cos4, c.cos6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(values[i]), expected[i]) << i;
    EXPECT_EQ(std::bit_cast<uint32_t>(GetOnePolePrototype[0]), 0x3E861406u);
    EXPECT_EQ(std::bit_cast<uint32_t>(GetOnePolePrototype[1]), 0x3E861406u);
    EXPECT_EQ(std::bit_cast<uint32_t>(GetOnePolePrototype[2]), 0x3E963993u);
}

TEST(FilterMathTest, CurvesMapTheParameterRanges)
{
    EXPECT_EQ(CutoffCurve(0.0), 0.0);
    EXPECT_EQ(CutoffCurve(-0.5), 0.0);
    const double top = CutoffCurve(1.0);
    EXPECT_LT(top, 1.0);
    EXPECT_GT(top, 0.99999);
    EXPECT_EQ(CutoffCurve(1.5), top);
    // The normalizer is 1 / (Exp8(6.15) - 1) of the series itself, not of e^6.15.
    EXPECT_NEAR(1.0 / (Exp8(6.15) - 1.0), 0.0025728315955780086, 1e-9);

    struct Case
    {
        double r, level;
    };
    const Case cases[] = {{0.0, 0.0}, {0.5, 0.75}, {1.0, 1.0}, {1.5, 0.75}, {2.0, 0.0}, {-1.0, 0.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(ResonanceCurve(c.r), c.level, 1e-7) << c.r;
}

TEST(FilterMathTest, PrototypeSectionsMatchTheButterworthDesign)
{
    struct Case
    {
        int k, n;
        float x1, x2, y1, y2, x0;
    };
    const Case cases[] = {
        {0, 2, 0.288209945f, 0.144104972f, 0.67749089f, -0.25391075f, 0.144104972f},
        {0, 4, 0.258632332f, 0.129316166f, 0.607963204f, -0.125227839f, 0.129316166f},
        {1, 4, 0.347724497f, 0.173862249f, 0.817390859f, -0.512839854f, 0.173862249f},
        {0, 6, 0.25358454f, 0.12679227f, 0.59609746f, -0.10326655f, 0.12679227f},
        {1, 6, 0.28820994f, 0.14410497f, 0.67749087f, -0.25391076f, 0.14410497f},
        {2, 6, 0.37748559f, 0.1887428f, 0.88734983f, -0.64232101f, 0.1887428f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << " n " << c.n);
        const BiquadCoefficients p = DesignPrototypeSection(c.k, c.n, 0.0f);
        EXPECT_NEAR(p.A1, c.x1, 2e-8);
        EXPECT_NEAR(p.A2, c.x2, 2e-8);
        EXPECT_NEAR(p.B1, c.y1, 2e-8);
        EXPECT_NEAR(p.B2, c.y2, 2e-8);
        EXPECT_NEAR(p.A0, c.x0, 2e-8);
    }
}

TEST(FilterMathTest, ResponseRoutinesFollowTheirContracts)
{
    float out[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    const double unitNum[3] = {1.0, 0.0, 0.0};
    const double unitDen[3] = {1.0, 0.0, 0.0};
    // count 0 or negative writes nothing.
    EvaluateMagnitudeResponse(unitNum, unitDen, 2, out, 0, 1.0, true);
    EvaluateMagnitudeResponse(unitNum, unitDen, 2, out, -3, 1.0, true);
    for (float v : out)
        EXPECT_EQ(v, 7.0f);
    EvaluateMagnitudeResponse(unitNum, unitDen, 2, out, 4, 1.0, true);
    for (float v : out)
        EXPECT_NEAR(v, 1.0f, 1e-7);
    EvaluateMagnitudeResponse(unitNum, unitDen, 2, out, 4, 2.0, true);
    for (float v : out)
        EXPECT_NEAR(v, 2.0f, 1e-7);
    // Adding mode adds.
    EvaluateMagnitudeResponse(unitNum, unitDen, 2, out, 4, 1.0, false);
    EXPECT_NEAR(out[3], 3.0f, 1e-6);

    // count 1: the single point lies at pi/1024.
    const BiquadCoefficients section{0.2f, 0.1f, 0.5f, -0.3f, 0.1f};
    const double num[3] = {section.A0, section.A1, section.A2};
    const double den[3] = {1.0, section.B1, section.B2};
    float one = 0.0f;
    EvaluateMagnitudeResponse(num, den, 2, &one, 1, 1.0, true);
    EXPECT_NEAR(one, SectionMagnitude(section, std::numbers::pi / 1024.0), 1e-6);

    // The cascade reads exactly order/2 sections: a poisoned third section is never read.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const BiquadCoefficients sections[3] = {section, {0.3f, 0.2f, -0.4f, -0.2f, 0.5f},
                                            {nan, nan, nan, nan, nan}};
    double cnum[9];
    double cden[9];
    CascadeToPolynomials(sections, 4, cnum, cden);
    const int count = 16;
    float cascade[count];
    EvaluateMagnitudeResponse(cnum, cden, 4, cascade, count, 1.0, true);
    double pnum[5];
    double pden[5];
    ParallelPairToPolynomials(sections, pnum, pden);
    float parallel[count];
    EvaluateMagnitudeResponse(pnum, pden, 4, parallel, count, 1.0, true);
    for (int i = 0; i < count; ++i) {
        const double w = std::numbers::pi * std::exp2(10.0 * (double(i) / count - 1.0));
        EXPECT_NEAR(cascade[i], SectionMagnitude(sections[0], w) * SectionMagnitude(sections[1], w),
                    1e-5);
        // The parallel pair is the complex sum of the two sections' responses.
        const std::complex<double> z1 = std::polar(1.0, -w);
        auto h = [&](const BiquadCoefficients& c) {
            return (double(c.A0) + double(c.A1) * z1 + double(c.A2) * z1 * z1) /
                   (1.0 - double(c.B1) * z1 - double(c.B2) * z1 * z1);
        };
        EXPECT_NEAR(parallel[i], std::abs(h(sections[0]) + h(sections[1])), 1e-5);
    }
}

} // namespace
