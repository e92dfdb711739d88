#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "filters/Filters.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/filters/FilterTestSupport.h"

namespace {

class SampleAndHoldFilterTest : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
};

SampleAndHoldFilter& AsHold(const MadeFilter& made) { return static_cast<SampleAndHoldFilter&>(*made); }

TEST_F(SampleAndHoldFilterTest, HoldPeriodsStayWithinTheirRange)
{
    struct Case
    {
        float cutoff, factor;
        int32_t period;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.5f, 0.0f, 1}, {1.0f, 1.0f, 2}, {0.5f, -3.0f, 1}, {0.5f, nan, 1}, {0.5f, 1e30f, 2147483647},
    };
    for (const Case& c : cases) {
        MadeFilter made(14, 44100.0f, 0.0f, 0.0f);
        ASSERT_TRUE(made.ok);
        EXPECT_EQ(made->kind, FilterKind::kSampleAndHold);
        AsHold(made).holdParameter = c.factor;
        made->SetParameters(c.cutoff, 0.0f);
        EXPECT_EQ(AsHold(made).holdPeriod, c.period) << c.cutoff << " " << c.factor;
    }
    // The factor comes from the settings record before the coefficients.
    MadeFilter fromSettings(14, 44100.0f, 1.0f, 0.0f);
    fromSettings.settings.sampleAndHoldFactor = 1.0f;
    ApplyFilterParams(fromSettings.settings, *fromSettings);
    EXPECT_EQ(AsHold(fromSettings).holdPeriod, 2);
}

TEST_F(SampleAndHoldFilterTest, HeldValueRefreshesOnTheRunningCount)
{
    MadeFilter made(14, 44100.0f, 0.5f, 0.3f);
    AsHold(made).holdPeriod = 4;
    std::vector<float> block(3);
    uint32_t frame = 0;
    for (int call = 0; call < 8; ++call) {
        // One frame at a time shows every refresh; blocks of three cross the refresh grid.
        for (int i = 0; i < 3; ++i, ++frame) {
            const float before = AsHold(made).held1;
            block[0] = float(frame + 1);
            made->Process(block.data(), 1);
            if (frame % 4 == 0)
                EXPECT_EQ(AsHold(made).held1, AsHold(made).last1) << frame;
            else
                EXPECT_EQ(AsHold(made).held1, before) << frame;
        }
    }
    EXPECT_EQ(AsHold(made).holdCounter, frame);
}

TEST_F(SampleAndHoldFilterTest, PeriodOneIsTwoSectionsAndTheDisplayShowsThem)
{
    for (float resonance : {0.0f, 0.5f, 1.0f}) {
        MadeFilter made(14, 44100.0f, 0.4f, resonance);
        const TwoSections& w = AsHold(made).working;
        // The sections' gain: (0.78 (1 - R) + 0.22) (2 - S_B) / S_A, its first factor 0.22 at R 1.
        const double sumA = double(w.section[0].A0) + w.section[0].A1 + w.section[0].A2 + w.section[1].A0 +
                            w.section[1].A1 + w.section[1].A2;
        const double sumB = double(w.section[0].B1) + w.section[0].B2 + w.section[1].B1 + w.section[1].B2;
        const double level = ResonanceCurve(resonance);
        EXPECT_NEAR(sumA / (2.0 - sumB), 0.78 * (1.0 - level) + 0.22, 1e-5) << resonance;
        const int count = 16;
        float display[count] = {};
        made->ComputeResponse(display, count);
        for (int i = 0; i < count; ++i) {
            const double omega = std::numbers::pi * std::pow(2.0, 10.0 * (double(i) / count - 1.0));
            const double want = SectionMagnitude(w.section[0], omega) * SectionMagnitude(w.section[1], omega);
            EXPECT_NEAR(display[i], want, want * 1e-4 + 1e-7) << resonance << " " << i;
        }
        // A constant settles at the cascade's gain at DC.
        EXPECT_NEAR(SettledOutput(*made, 0.25f, false),
                    0.25 * SectionMagnitude(w.section[0], 0.0) * SectionMagnitude(w.section[1], 0.0), 1e-4);
    }
}

TEST_F(SampleAndHoldFilterTest, ResetStereoStateAndVoiceCopies)
{
    MadeFilter made(14, 44100.0f, 0.5f, 0.3f);
    SampleAndHoldFilter& f = AsHold(made);
    f.held1 = f.last1 = 1.0f;
    f.held2 = f.last2 = 2.0f;
    f.holdCounter = 9;
    made->Reset();
    EXPECT_EQ(f.held1, 0.0f);
    EXPECT_EQ(f.last1, 0.0f);
    EXPECT_EQ(f.held2, 2.0f);
    EXPECT_EQ(f.last2, 2.0f);
    EXPECT_EQ(f.holdCounter, 0u);
    // The state record carries the count, so both channels refresh at the same frames.
    f.holdCounter = 7;
    FilterState saved;
    made->GetState(saved);
    f.holdCounter = 11;
    made->SetState(saved);
    EXPECT_EQ(f.holdCounter, 7u);
    // A voice copy takes a far cutoff at once: this class has no glide.
    MadeFilter tmpl(14, 44100.0f, 0.9f, 0.6f);
    AsHold(tmpl).holdPeriod = 5;
    made->CopySettingsFrom(*tmpl);
    EXPECT_EQ(made->currentCutoff, 0.9f);
    EXPECT_EQ(made->resonance, 0.6f);
    EXPECT_EQ(f.holdPeriod, 5);
    EXPECT_EQ(std::memcmp(&f.working, &AsHold(tmpl).working, sizeof(f.working)), 0);
}

// A non-finite sample clears the channel's history and held values at the end of the call.
TEST_F(SampleAndHoldFilterTest, ANonFiniteSampleDoesNotPoisonTheNote)
{
    MadeFilter made(14, 44100.0f, 0.5f, 0.5f);
    std::vector<float> block(64, 0.25f);
    block[10] = std::numeric_limits<float>::infinity();
    made->Process(block.data(), 64);
    std::fill(block.begin(), block.end(), 0.25f);
    made->Process(block.data(), 64);
    for (float v : block)
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace
