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

class EqFilterTest : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// An EQ of type 16, 17 or 18 made through the factory with the record's default bands.
struct Eq
{
    MadeFilter made;
    Eq(int32_t type, float rate) : made(type, rate, 0.0f, 0.0f) {}
    EqFilter& filter() const { return static_cast<EqFilter&>(*made); }
};

// The centre in hertz of a peaking section: cos w = B1 / (1 - B2).
double CentreOf(const BiquadCoefficients& c, double rate)
{
    return std::acos(double(c.B1) / (1.0 - double(c.B2))) / (2.0 * std::numbers::pi) * rate;
}

bool Stable(const BiquadCoefficients& s) { return std::fabs(s.B2) < 1.0f && std::fabs(s.B1) < 1.0f - s.B2; }

TEST_F(EqFilterTest, FactoryMakesBandFiltersFromTheRecord)
{
    for (int32_t type : {16, 17, 18}) {
        SCOPED_TRACE(type);
        MadeFilter made(type, 44100.0f, 0.3f, 0.2f);
        made.settings.executionOrder = 3;
        made.settings.bypass = 1;
        made.settings.freq_2 = 3000.0f;
        made.settings.gain_2 = 2.0f;
        made.settings.bandWidth_3 = 1.5f;
        ASSERT_TRUE(SetFilterType(made.settings, made.slot, 44100.0f, nullptr));
        const auto& eq = static_cast<const EqFilter&>(*made);
        EXPECT_EQ(eq.kind, 29 + (type - 16));
        EXPECT_EQ(eq.isBandFilter, 1);
        EXPECT_EQ(eq.bandCount, type - 15);
        EXPECT_EQ(eq.executionOrder, 3);
        EXPECT_EQ(eq.bypass, 1);
        // 250 Hz on the position curve, centred by the cutoff curve near 265 Hz.
        EXPECT_NEAR(CentreOf(eq.bands[0].coefficients, 44100.0), 265.0, 2.0);
        EXPECT_EQ(eq.bands[0].gain, 1.0f);
        EXPECT_EQ(eq.bands[0].bandWidth, 0.5f);
        if (type >= 17) {
            EXPECT_EQ(eq.bands[1].gain, 2.0f);
        }
        if (type == 18) {
            EXPECT_EQ(eq.bands[2].bandWidth, 1.5f);
        } else {
            EXPECT_EQ(eq.bands[2].bandWidth, 0.0f); // unused bands are left alone
        }
    }
}

TEST_F(EqFilterTest, CentresFollowThePositionCurveWithinTheirLimits)
{
    struct Case
    {
        float rate, frequency;
        double centre, tolerance;
    };
    const Case cases[] = {
        {44100.0f, 1000.0f, 1095.0, 5.0},   {44100.0f, 6000.0f, 6522.0, 5.0},
        {44100.0f, 20.0f, 20.0, 0.1},       {44100.0f, 20000.0f, 20000.0, 0.5},
        {44100.0f, 5.0f, 20.0, 0.1},        {44100.0f, kNaN, 20.0, 0.1},
        {96000.0f, 30000.0f, 20000.0, 1.0}, {32000.0f, 20000.0f, 15680.0, 0.5},
        {48000.0f, -100.0f, 20.0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, band at " << c.frequency);
        Eq eq(16, c.rate);
        eq.filter().SetBand(0, c.frequency, 1.0f, 2.0f);
        const BiquadCoefficients& s = eq.filter().bands[0].coefficients;
        const double centre = CentreOf(s, c.rate);
        // The curves meet at both ends: the limits are positions 0 and 1.
        if (c.centre == 20.0) {
            EXPECT_EQ(eq.filter().bands[0].position, 0.0f);
        }
        EXPECT_NEAR(centre, c.centre, c.tolerance);
        // The peak amplitude gain is the square of the gain factor.
        EXPECT_NEAR(SectionMagnitude(s, 2.0 * std::numbers::pi * centre / c.rate), 4.0, 1e-3);
    }
    // Gain 1 is flat: numerator and denominator agree.
    Eq flat(16, 44100.0f);
    flat.filter().SetBand(0, 1000.0f, 1.0f, 1.0f);
    const BiquadCoefficients& s = flat.filter().bands[0].coefficients;
    EXPECT_FLOAT_EQ(s.A0, 1.0f);
    EXPECT_EQ(s.A1, -s.B1);
    EXPECT_EQ(s.A2, -s.B2);
    // A band outside 0..2 is ignored.
    EqBand before[EqFilter::kMaxBands];
    std::copy(flat.filter().bands, flat.filter().bands + EqFilter::kMaxBands, before);
    flat.filter().SetBand(3, 500.0f, 1.0f, 2.0f);
    flat.filter().SetBand(-1, 500.0f, 1.0f, 2.0f);
    EXPECT_EQ(std::memcmp(before, flat.filter().bands, sizeof(before)), 0);
}

TEST_F(EqFilterTest, TemplatesStayPutAndVoiceCopiesGlide)
{
    Eq tmpl(17, 44100.0f);
    EqFilter& t = tmpl.filter();
    t.SetBand(1, 4000.0f, 1.0f, 2.0f);
    EXPECT_EQ(t.bands[1].position, t.bands[1].targetPosition);
    std::vector<float> block(512, 0.25f);
    t.Process(block.data(), 512);
    EXPECT_EQ(t.tickCounter, 0u); // steady: no updates

    // Band 0 near its template's, band 1 far: band 1 glides and both bands are recomputed.
    Eq copyMade(17, 44100.0f);
    EqFilter& copy = copyMade.filter();
    copy.bands[0].gain = 3.0f; // the near band keeps its own gain, which the glide then uses
    const float start = copy.bands[1].position;
    copy.CopySettingsFrom(t);
    EXPECT_EQ(std::memcmp(&copy.bands[0].coefficients, &t.bands[0].coefficients, sizeof(BiquadCoefficients)),
              0);
    EXPECT_EQ(copy.bands[1].position, start);
    EXPECT_EQ(copy.bands[1].targetPosition, t.bands[1].position);
    copy.Process(block.data(), 64);
    EXPECT_EQ(copy.bands[1].position,
              float(double(start) + double(t.bands[1].position - start) * double(0.00999999978f)));
    EXPECT_EQ(copy.bands[1].shownPosition, copy.bands[1].targetPosition);
    const BiquadCoefficients own =
        copy.BandCoefficients(copy.bands[0].position, copy.bands[0].bandWidth, 3.0);
    EXPECT_EQ(std::memcmp(&copy.bands[0].coefficients, &own, sizeof(own)), 0);
    // Until within 0.00001, then steady again.
    for (int b = 0; b < 400; ++b)
        copy.Process(block.data(), 512);
    EXPECT_LE(std::fabs(copy.bands[1].position - copy.bands[1].targetPosition), 0.00001f);
    const uint32_t settled = copy.tickCounter;
    copy.Process(block.data(), 512);
    EXPECT_EQ(copy.tickCounter, settled);
}

TEST_F(EqFilterTest, ModulationScalesGainAndBandwidthAndHoldsThePosition)
{
    struct Case
    {
        float gain, gainEntry, shownGain;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 4.0f},   {0.5f, 1.0f, 2.0f},  {2.0f, 1.0f, 4.0f},
        {1.0f, -1.0f, 0.25f}, {2.0f, -1.0f, 0.5f}, {1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gain << " " << c.gainEntry);
        Eq eq(16, 44100.0f);
        EqFilter& f = eq.filter();
        f.SetBand(0, 1000.0f, 1.3f, c.gain);
        f.bands[0].targetPosition = 0.9f; // not approached while modulated
        const float position = f.bands[0].position;
        float gains[16];
        float widths[16] = {};
        std::fill(gains, gains + 16, c.gainEntry);
        f.bands[0].gainMod = gains;
        f.bands[0].bandWidthMod = widths;
        std::vector<float> block(512, 0.1f);
        f.Process(block.data(), 512);
        EXPECT_NEAR(f.bands[0].shownGain, c.shownGain, 0.02f);
        EXPECT_FLOAT_EQ(f.bands[0].shownBandWidth, 1.3f);
        EXPECT_EQ(f.bands[0].position, position);
        EXPECT_EQ(f.tickCounter, 512u);
    }
}

// The inputs hold one entry per 32 frames; each 64-frame update reads the entry of its own frame.
TEST_F(EqFilterTest, UpdatesReadTheEntryOfTheirFrame)
{
    for (uint32_t counter : {0u, 40u}) {
        SCOPED_TRACE(counter);
        float gains[16];
        for (int j = 0; j < 16; ++j)
            gains[j] = -1.0f + 0.125f * float(j);
        std::vector<float> input(512);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = std::sin(0.07f * float(i)) + 0.3f * std::sin(0.9f * float(i));

        Eq whole(16, 44100.0f);
        whole.filter().tickCounter = counter;
        whole.filter().bands[0].gainMod = gains;
        std::vector<float> a = input;
        whole.filter().Process(a.data(), 512);

        // The same block cut at every update, each piece pointed at the entry of its first frame.
        Eq pieces(16, 44100.0f);
        pieces.filter().tickCounter = counter;
        std::vector<float> b = input;
        int32_t done = 0;
        while (done < 512) {
            const int32_t phase = int32_t(pieces.filter().tickCounter & 63u);
            const int32_t run = std::min(512 - done, 64 - phase);
            pieces.filter().bands[0].gainMod = gains + (done >> 5);
            pieces.filter().Process(b.data() + done, run);
            done += run;
        }
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
        // The last update (frame 448, or 472 from counter 40) reads entry 14.
        const float e = float(std::exp2(2.0 * gains[14]));
        EXPECT_NEAR(whole.filter().bands[0].shownGain,
                    0.25f + 3.75f * std::clamp((e - 0.25f) / 3.75f, 0.0f, 1.0f), 1e-3f);
    }
}

TEST_F(EqFilterTest, OutOfRangeSettingsStayInsideTheUnitCircle)
{
    struct Case
    {
        float frequency, bandWidth, gain;
        float storedWidth, storedGain;
    };
    const Case cases[] = {
        {1000.0f, 1.0f, 0.0f, 1.0f, 0.25f}, {1000.0f, 1.0f, -1.0f, 1.0f, 0.25f},
        {1000.0f, 1.0f, 1e30f, 1.0f, 4.0f}, {1000.0f, 1.0f, kNaN, 1.0f, 1.0f},
        {1000.0f, 0.0f, 2.0f, 0.3f, 2.0f},  {1000.0f, -1.0f, 2.0f, 0.3f, 2.0f},
        {1000.0f, 1e9f, 2.0f, 16.0f, 2.0f}, {1000.0f, kNaN, 2.0f, 1.0f, 2.0f},
        {kNaN, 1.0f, 2.0f, 1.0f, 2.0f},     {300.0f, 0.5f, 1.5f, 0.5f, 1.5f},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " " << c.bandWidth << " " << c.gain);
        Eq eq(16, 44100.0f);
        EqFilter& f = eq.filter();
        f.SetBand(0, c.frequency, c.bandWidth, c.gain);
        EXPECT_EQ(f.bands[0].bandWidth, c.storedWidth);
        EXPECT_EQ(f.bands[0].gain, c.storedGain);
        EXPECT_TRUE(Stable(f.bands[0].coefficients));
        // Modulation beyond every limit keeps the band inside too.
        float wild[16];
        for (int j = 0; j < 16; ++j)
            wild[j] = (j & 1) ? 1e9f : (j & 2 ? -1e9f : kNaN);
        f.bands[0].frequencyMod = f.bands[0].bandWidthMod = f.bands[0].gainMod = wild;
        std::vector<float> block(512);
        for (float& x : block)
            x = noise(random);
        f.Process(block.data(), 512);
        EXPECT_TRUE(Stable(f.bands[0].coefficients));
        for (float y : block)
            ASSERT_TRUE(std::isfinite(y));
    }
}

// Three bands at the edges of their ranges. The display stays within the product of the peak
// gains; a played signal may overshoot that by a transient of a little more (a cut at 0.3 octaves
// peaks at about 1.45 times its input, a boost of 4 at 20 Hz at about 1.55 times 4^6). The tail
// falls, if slowly: with 16 octaves the poles sit within 2e-6 of the unit circle, so a cascade of
// three takes about a million frames to decay, staying below its start.
TEST_F(EqFilterTest, ExtremeBandsStayWithinTheirPeakGainAndDecay)
{
    std::mt19937 random(13);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (float gain : {4.0f, 0.25f}) {
        for (float width : {0.3f, 16.0f}) {
            for (float frequency : {20.0f, 20000.0f}) {
                for (bool square : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << gain << " " << width << " " << frequency << " " << square);
                    Eq eq(18, 44100.0f);
                    for (int32_t b = 0; b < 3; ++b)
                        eq.filter().SetBand(b, frequency, width, gain);
                    const double bound = std::max(1.0, std::pow(double(gain), 6.0));
                    std::vector<float> display(256);
                    eq.filter().ComputeResponse(display.data(), 256);
                    for (float m : display)
                        EXPECT_LE(m, bound * 1.0001);
                    // 1 s of input, then 2 s of silence.
                    std::vector<float> block(512);
                    float peak = 0.0f;
                    float firstTail = 0.0f;
                    float lastTail = 0.0f;
                    for (int n = 0; n < 3 * 44100 / 512; ++n) {
                        for (int i = 0; i < 512; ++i) {
                            const int t = n * 512 + i;
                            block[size_t(i)] = t >= 44100 ? 0.0f
                                               : square   ? ((t / 37) & 1 ? 1.0f : -1.0f)
                                                          : noise(random);
                        }
                        eq.filter().Process(block.data(), 512);
                        for (float y : block) {
                            ASSERT_TRUE(std::isfinite(y));
                            peak = std::max(peak, std::fabs(y));
                            if (n * 512 >= 44100 && n * 512 < 44100 + 11025)
                                firstTail = std::max(firstTail, std::fabs(y));
                            if (n * 512 >= 3 * 44100 - 11025)
                                lastTail = std::max(lastTail, std::fabs(y));
                        }
                    }
                    EXPECT_LE(peak, 1.6 * bound);
                    EXPECT_LE(lastTail, firstTail);
                }
            }
        }
    }
}

TEST_F(EqFilterTest, StereoStateDisplayAndBadSamples)
{
    Eq eq(18, 44100.0f);
    EqFilter& f = eq.filter();
    f.SetBand(0, 200.0f, 0.8f, 3.0f);
    f.SetBand(1, 2000.0f, 2.0f, 0.4f);
    f.SetBand(2, 9000.0f, 0.4f, 1.7f);
    // The display is the three sections in series.
    std::vector<float> out(64);
    f.ComputeResponse(out.data(), 64);
    for (int i = 0; i < 64; i += 7) {
        const double w = std::exp2(10.0 * i / 64.0 + 4.4285) * 4.535119211723932e-05 * std::numbers::pi;
        double expected = 1.0;
        for (const EqBand& band : f.bands)
            expected *= SectionMagnitude(band.coefficients, w);
        EXPECT_NEAR(out[size_t(i)], expected, 1e-4 * expected) << i;
    }
    // Both channels of a modulated block see the same coefficients.
    float values[16];
    for (int j = 0; j < 16; ++j)
        values[j] = 0.05f * float(j) - 0.3f;
    f.bands[1].frequencyMod = f.bands[2].gainMod = values;
    f.tickCounter = 17;
    std::vector<float> left(400);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = std::sin(0.2f * float(i));
    std::vector<float> right = left;
    FilterState saved;
    f.GetState(saved);
    EXPECT_EQ(saved.tickCounter, 17u);
    EXPECT_EQ(saved.coefficients[1 + 5 + 4], f.bands[1].coefficients.A0);
    EXPECT_EQ(saved.coefficients[33], f.bands[2].position);
    ProcessStereo(f, left.data(), right.data(), 400);
    EXPECT_EQ(std::memcmp(left.data(), right.data(), left.size() * sizeof(float)), 0);

    // A bad sample spoils its block only; a tiny one leaves no subnormal behind.
    Eq hit(18, 44100.0f);
    Eq clean(18, 44100.0f);
    std::vector<float> block(256);
    for (int i = 0; i < 256; ++i)
        block[size_t(i)] = 0.5f * std::sin(0.05f * float(i));
    std::vector<float> bad = block;
    bad[100] = kNaN;
    hit.filter().Process(bad.data(), 256);
    std::vector<float> after = block;
    hit.filter().Process(after.data(), 256);
    clean.filter().Process(block.data(), 256);
    EXPECT_EQ(std::memcmp(after.data(), block.data(), block.size() * sizeof(float)), 0);
    std::vector<float> tiny(512, 0.0f);
    tiny[0] = 1e-35f;
    for (int b = 0; b < 2 * 44100 / 512; ++b) {
        clean.filter().Process(tiny.data(), 512);
        for (float v : tiny)
            ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
        for (const EqBand& band : clean.filter().bands)
            for (float v : band.history1)
                ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
        std::fill(tiny.begin(), tiny.end(), 0.0f);
    }
}

} // namespace
