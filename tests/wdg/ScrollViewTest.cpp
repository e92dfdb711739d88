#include "tests/wdg/ScrollControlsFixture.h"
#include "wdg/ScrollView.h"

using namespace VT::WDG;
using namespace wdgtest;

namespace {

// Content of a size the test sets, nothing drawn but the bars.
class Pane : public ScrollView
{
public:
    Pane(int32_t width, int32_t height, int32_t lineStep = 1) : width(width), height(height), lineStep(lineStep) {}
    void GetContentSize(int32_t& w, int32_t& h) const override
    {
        w = width;
        h = height;
    }
    int32_t GetLineStep() const override { return lineStep; }
    int32_t width;
    int32_t height;
    int32_t lineStep;
};

using ScrollViewTest = ScrollControlsTest;

} // namespace

TEST_F(ScrollViewTest, BarsAreShownOnlyWhenTheContentDoesNotFit)
{
    struct Case
    {
        const char* name;
        VT::PXL::RegionRect rect;
        int32_t width, height;
        bool horizontal, vertical;
        bool drawn;
    };
    // A 100 x 100 control has a 94 x 94 view; one bar takes 15 pixels.
    const Case cases[] = {
        {"fits", {10, 10, 110, 110}, 50, 50, false, false, false},
        {"exactly as tall", {10, 10, 110, 110}, 50, 94, false, false, false},
        {"taller", {10, 10, 110, 110}, 50, 95, false, true, true},
        {"vertical caused by horizontal", {10, 10, 110, 110}, 100, 85, true, true, true},
        {"view of 4 pixels", {10, 10, 20, 60}, 100, 1000, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* pane = Add(new Pane(c.width, c.height), c.rect);
        Composite();
        EXPECT_EQ(pane->IsHorizontalBarShown(), c.horizontal);
        EXPECT_EQ(pane->IsVerticalBarShown(), c.vertical);
        const bool anyThumb = !pane->GetVerticalThumb().IsEmpty() || !pane->GetHorizontalThumb().IsEmpty();
        EXPECT_EQ(anyThumb, c.drawn);
        // The bar's outline in the bar colour, its corner pixel left out.
        if (c.vertical && c.drawn) {
            const int32_t trackLeft = pane->GetView().right + 3;
            EXPECT_EQ(Pixel(trackLeft, pane->GetView().top + 5), pane->GetBarColour());
            EXPECT_EQ(Pixel(trackLeft, pane->GetView().top), kPaper);
        }
        Wheel((c.rect.left + c.rect.right) / 2, (c.rect.top + c.rect.bottom) / 2, -120);
        EXPECT_EQ(pane->GetOffsetY(), c.vertical ? -1 : 0);
        delete form.RemoveControl(1);
    }
}

TEST_F(ScrollViewTest, ASmallThumbIsGrabbedWithinItsZoneAndShiftDragsAtATenth)
{
    auto* pane = Add(new Pane(50, 10000), {10, 10, 110, 110});
    Composite();
    const VT::PXL::RegionRect thumb = pane->GetVerticalThumb();
    ASSERT_EQ(thumb.bottom - thumb.top, 4);
    const int32_t bar = (thumb.left + thumb.right) / 2;
    // Three pixels below the 4-pixel thumb, still inside the 16-pixel zone.
    Button(bar, thumb.bottom + 3, 1);
    Move(bar, thumb.bottom + 4);
    EXPECT_EQ(pane->GetOffsetY(), -106); // one pixel over a visible fraction of 94/10000
    Button(bar, thumb.bottom + 4, 2);

    auto* fine = Add(new Pane(30, 1000), {120, 10, 190, 110}, 2);
    Composite();
    const VT::PXL::RegionRect t = fine->GetVerticalThumb();
    const int32_t x = (t.left + t.right) / 2;
    Button(x, t.top + 1, 1, VT::AFW::kShiftBit);
    Move(x, t.top + 11, VT::AFW::kShiftBit);
    EXPECT_EQ(fine->GetOffsetY(), -10); // 10 / 0.094 x 0.1
    Move(x, t.top + 12);                // Shift released: anchored again, nothing jumps
    EXPECT_EQ(fine->GetOffsetY(), -10);
    Move(x, t.top + 13);
    EXPECT_EQ(fine->GetOffsetY(), -20);
    Button(x, t.top + 13, 2);

    // Grabbed with Ctrl, the thumb scrolls nothing.
    Composite();
    const VT::PXL::RegionRect u = fine->GetVerticalThumb();
    Button(x, u.top + 1, 1, VT::AFW::kCtrlBit);
    Move(x, u.top + 30, VT::AFW::kCtrlBit);
    EXPECT_EQ(fine->GetOffsetY(), -20);
    Button(x, u.top + 30, 2);
    EXPECT_EQ(form.GetCaptureControl(), nullptr);
}

TEST_F(ScrollViewTest, ClickingTheTrackPagesUntilTheThumbPassesTheClickPoint)
{
    auto* pane = Add(new Pane(50, 1000), {10, 10, 110, 110});
    Composite();
    const int32_t clickY = 100;
    const int32_t bar = (pane->GetVerticalTrack().left + pane->GetVerticalTrack().right) / 2;
    Button(bar, clickY, 1);
    EXPECT_EQ(pane->GetOffsetY(), -79); // 85 % of 94
    std::vector<int32_t> steps;
    int32_t last = pane->GetOffsetY();
    for (int32_t tick = 1; tick <= 400; ++tick) {
        Tick();
        Composite();
        if (pane->GetOffsetY() != last) {
            steps.push_back(tick);
            last = pane->GetOffsetY();
        }
    }
    ASSERT_GE(steps.size(), 2u);
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_EQ(steps[i] - steps[i - 1], 30);
    // It stopped once the thumb had passed the point, and not before.
    EXPECT_GE(pane->GetVerticalThumb().bottom, clickY);
    Button(bar, clickY, 2);
    EXPECT_EQ(form.GetCaptureControl(), nullptr);
    EXPECT_EQ(form.TimerCount(), 0u);
}

TEST_F(ScrollViewTest, TheWheelScrollsByLineStepsOrByTheViewWidthWithCtrl)
{
    auto* pane = Add(new Pane(50, 1000, 15), {0, 0, 221, 140});
    Composite();
    ASSERT_EQ(pane->GetView().right - pane->GetView().left, 200);
    pane->SetScrollOffset(0, -100);
    Wheel(50, 50, 120);
    EXPECT_EQ(pane->GetOffsetY(), -85);
    Wheel(50, 50, -240, VT::AFW::kCtrlBit);
    EXPECT_EQ(pane->GetOffsetY(), -485);
    Wheel(50, 50, -240, VT::AFW::kCtrlBit);
    EXPECT_EQ(pane->GetOffsetY(), -(1000 - 134)); // limited by the content
}

TEST_F(ScrollViewTest, ARectangleBeyondThirtyTwoBitsGivesABoundedView)
{
    // Rectangles a damaged record may hold (UBSan): spans wider than 32 bits and corners at the ends.
    const VT::PXL::RegionRect rects[] = {{INT32_MIN + 5, INT32_MIN + 5, INT32_MAX - 5, INT32_MAX - 5},
                                         {INT32_MAX - 2, INT32_MAX - 2, INT32_MIN, INT32_MIN}};
    for (const VT::PXL::RegionRect& rect : rects) {
        auto* pane = Add(new Pane(1000, 1000, 15), rect);
        const VT::PXL::RegionRect view = pane->GetView();
        EXPECT_LE(int64_t(view.right) - view.left, int64_t(1) << 24);
        EXPECT_LE(int64_t(view.bottom) - view.top, int64_t(1) << 24);
        Wheel(10, 10, -240);
        Composite();
    }
}
