#include "tests/wdg/ControlStage.h"
#include "wdg/LevelMonitor.h"
#include "wdg/Scope.h"

using namespace VT::WDG;
using namespace wdgtest;

namespace {

constexpr uint32_t kFirst = 0xFFC00000;
constexpr uint32_t kSecond = 0xFF00C000;

class DisplayControlsTest : public ControlStage
{
protected:
    LevelMonitor* AddMeter(int32_t maximum)
    {
        auto* meter = new LevelMonitor();
        meter->SetStrip(kMeterStrip);
        meter->SetMaximum(maximum);
        return Add(meter, 1, {10, 10, 100, 100});
    }
    Scope* AddScope(int32_t mode)
    {
        auto* scope = new Scope();
        scope->SetMode(mode);
        scope->SetColours(kFirst, kSecond);
        return Add(scope, 2, {10, 10, 30, 30});
    }
};

} // namespace

TEST_F(DisplayControlsTest, LevelMonitorShowsTheLevelsFrame)
{
    LevelMonitor* meter = AddMeter(255);
    EXPECT_EQ(meter->GetLevelFrames(), 35u);
    EXPECT_EQ(meter->GetRect().right, 14); // one 4 x 8 frame
    EXPECT_EQ(meter->GetRect().bottom, 18);
    const std::pair<int32_t, int32_t> cases[] = {{255, 34}, {128, 17}, {0, 0}, {300, 34}};
    for (const auto& [level, frame] : cases) {
        meter->SetLevel(level);
        Composite();
        EXPECT_EQ(Pixel(11, 11), FrameColour(frame)) << level;
    }
}

TEST_F(DisplayControlsTest, LevelMonitorKeepsItsFrameInsideTheStrip)
{
    // A maximum of 0 would divide by zero, a negative level point before the strip.
    LevelMonitor* meter = AddMeter(0);
    meter->SetLevel(100);
    EXPECT_EQ(meter->GetFrameIndex(), 0);
    Composite();
    EXPECT_EQ(Pixel(11, 11), FrameColour(0));
    meter->SetMaximum(-3);
    meter->SetLevel(7);
    EXPECT_EQ(meter->GetFrameIndex(), 0);
    meter->SetMaximum(255);
    meter->SetLevel(-50);
    EXPECT_EQ(meter->GetFrameIndex(), 0);
    meter->SetLevel(INT32_MAX);
    EXPECT_EQ(meter->GetFrameIndex(), 34);
    Composite();
    EXPECT_EQ(Pixel(11, 11), FrameColour(34));
}

TEST_F(DisplayControlsTest, FreshScopeDrawsAFlatLineAcrossTheMiddle)
{
    AddScope(0);
    Composite();
    // Values of half the height (10): row (bottom - 1) - 10.
    for (int32_t x = 10; x < 30; ++x) {
        EXPECT_EQ(Pixel(x, 19), kFirst) << x;
        EXPECT_EQ(Pixel(x, 18), kStagePaper) << x;
        EXPECT_EQ(Pixel(x, 20), kStagePaper) << x;
    }
}

TEST_F(DisplayControlsTest, ScopeBarsAgainstAHandComputedColumn)
{
    struct Case
    {
        int32_t mode;
        int32_t value;
        std::vector<std::pair<int32_t, uint32_t>> column; // rows of column 13 and their colour
    };
    const Case cases[] = {
        // Bars from the bottom: rows 29 - v .. 29.
        {1, 5, {{23, kStagePaper}, {24, kFirst}, {29, kFirst}}},
        // The same bars under the curve in the second colour.
        {2, 5, {{23, kStagePaper}, {24, kSecond}, {26, kFirst}, {29, kFirst}}},
        // Around the middle (10, row 19): a low value hangs down from it, a high one stands on it.
        {3, 4, {{18, kStagePaper}, {19, kFirst}, {24, kFirst}, {25, kSecond}, {26, kStagePaper}}},
        {3, 15, {{13, kStagePaper}, {14, kSecond}, {15, kFirst}, {19, kFirst}, {20, kStagePaper}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " value " << c.value);
        Scope* scope = AddScope(c.mode);
        for (size_t i = 2; i <= 4; ++i) // a flat stretch of curve around the column
            scope->Values()[i] = c.value;
        Composite();
        for (const auto& [row, colour] : c.column)
            EXPECT_EQ(Pixel(13, row), colour) << row;
        if (c.mode >= 2) {
            EXPECT_EQ(Pixel(20, 19), kSecond);
        }
        form.DeleteControl(2);
    }
}

TEST_F(DisplayControlsTest, ScopeGapBreaksTheCurve)
{
    Scope* scope = AddScope(0);
    for (int32_t i = 5; i < 10; ++i)
        scope->Values()[size_t(i)] = -1;
    Composite();
    EXPECT_EQ(Pixel(14, 19), kFirst); // the point before the gap
    EXPECT_EQ(Pixel(17, 19), kStagePaper);
    EXPECT_EQ(Pixel(20, 19), kFirst);
}

TEST_F(DisplayControlsTest, WidenedScopePaintsOnlyColumnsWithAValue)
{
    Scope* scope = AddScope(3);
    scope->SetRect({10, 10, 80, 30});
    Composite();
    EXPECT_EQ(Pixel(29, 19), kSecond);
    EXPECT_EQ(Pixel(30, 19), kStagePaper);
    EXPECT_EQ(Pixel(79, 19), kStagePaper);
}

TEST_F(DisplayControlsTest, ScopeOfAHugeRectangleKeepsItsValuesBounded)
{
    // A damaged record may carry any rectangle.
    auto* scope = Add(new Scope(), 3, {-2000000000, 0, 2000000000, 40});
    EXPECT_EQ(int64_t(scope->Values().size()), Scope::kMaxColumns);
    Composite();
}

TEST_F(DisplayControlsTest, ScopeTallerThanThirtyTwoBitsDrawsEveryMode)
{
    // Bars and curves of a damaged record's rectangle whose height overflows 32 bits.
    for (int32_t mode : {0, 1, 2, 3}) {
        auto* scope = Add(new Scope(), 3 + mode, {10, -2147483600, 20, 2147483600});
        scope->SetMode(mode);
        for (int32_t& v : scope->Values())
            v = 7;
        Composite();
        form.DeleteAllControls();
    }
}
