#include "tests/wdg/ControlStage.h"
#include "wdg/Selector.h"

#include <bit>
#include <cmath>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

struct Reported
{
    int32_t code;
    int32_t step;
    float value;
};

class Reports : public ControlListener
{
public:
    bool OnControlEvent(int32_t, int32_t code, void* data) override
    {
        const auto* notice = static_cast<SelectorNotice*>(data);
        if (code == 100001)
            heard.push_back({notice->eventCode, notice->stepIndex, notice->value});
        return false;
    }
    std::vector<Reported> heard;
};

class SelectorTest : public ControlStage
{
protected:
    // A vertical relative slider 10 wide and 21 high at (20, 20).
    Selector* AddSlider()
    {
        auto* selector = Add(new Selector(), 3, {20, 20, 30, 41});
        selector->SetSteps(100);
        selector->AddListener(&reports);
        return selector;
    }

    Reports reports;
};

} // namespace

TEST_F(SelectorTest, ValueAndStepIndexAreQuantised)
{
    Selector* selector = AddSlider();
    selector->SetSteps(128);
    selector->SetMinimum(-1.0f);
    selector->SetMaximum(3.0f);
    selector->SetPosition(0.5f);
    EXPECT_EQ(selector->GetStepIndex(), 64);
    EXPECT_FLOAT_EQ(selector->GetValue(), -1.0f + 4.0f * 64 / 128);

    // No step count and an empty range still give finite values.
    selector->SetSteps(0);
    EXPECT_TRUE(std::isfinite(selector->GetValue()));
    selector->SetMaximum(-1.0f);
    selector->SetValue(5.0f);
    EXPECT_EQ(selector->GetPosition(), 0.0f);
    EXPECT_TRUE(std::isfinite(selector->GetValue()));
    selector->SetValue(NAN);
    EXPECT_EQ(selector->GetPosition(), 0.0f);
}

TEST_F(SelectorTest, KnobStripFrameFollowsThePosition)
{
    auto* knob = Add(new Selector(), 4, {50, 50, 90, 90});
    knob->SetFramesMode(true);
    knob->SetHandlePicture(kKnobStrip);
    EXPECT_EQ(knob->GetRect().right, 53); // one 3 x 3 frame
    for (const auto& [position, frame] : {std::pair{1.0f, 89}, std::pair{0.5f, 45}, std::pair{0.0f, 0}}) {
        knob->SetPosition(position);
        Composite();
        EXPECT_EQ(Pixel(51, 51), FrameColour(frame)) << position;
    }
}

TEST_F(SelectorTest, TransparencyAndOpaqueRegionFollowTheHandle)
{
    VT::PXL::RectRegion region;
    // Frames mode: opaque with an opaque strip, transparent with a transparent one or none.
    auto* knob = Add(new Selector(), 4, {50, 50, 90, 90});
    knob->SetFramesMode(true);
    EXPECT_TRUE(knob->IsTransparent());
    EXPECT_FALSE(knob->GetOpaqueRegion(region));
    knob->SetHandlePicture(kKnobStrip);
    EXPECT_FALSE(knob->IsTransparent());
    ASSERT_TRUE(knob->GetOpaqueRegion(region));
    EXPECT_TRUE(region.extents.left == 50 && region.extents.top == 50 && region.extents.right == 53 &&
                region.extents.bottom == 53);
    knob->SetHandlePicture(kFontPicture);
    EXPECT_TRUE(knob->IsTransparent());
    EXPECT_FALSE(knob->GetOpaqueRegion(region));

    // Handle mode: the region is where the handle is drawn, and moves with it.
    Selector* slider = AddSlider();
    slider->SetVertical(true);
    slider->SetHandlePicture(kStrip3);
    EXPECT_TRUE(slider->IsTransparent());
    for (float position : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(position);
        slider->SetPosition(position);
        ASSERT_TRUE(slider->GetOpaqueRegion(region));
        const VT::PXL::RegionRect h = region.extents;
        EXPECT_EQ(h.right - h.left, 5);
        EXPECT_EQ(h.bottom - h.top, 5);
        Composite();
        EXPECT_NE(Pixel(h.left, h.top), kStagePaper);
        EXPECT_NE(Pixel(h.right - 1, h.bottom - 1), kStagePaper);
        EXPECT_EQ(Pixel(h.left, h.top - 1), kStagePaper);
        EXPECT_EQ(Pixel(h.left, h.bottom), kStagePaper);
    }
}

TEST_F(SelectorTest, RelativeDragFineDragAndTheAnchorPastTheTop)
{
    Selector* selector = AddSlider();
    selector->SetDragSpeed(0.1f);
    selector->SetPosition(0.5f);
    Press(25, 40);
    Move(25, 20);
    EXPECT_NEAR(selector->GetPosition(), 0.6f, 1e-6);
    Move(25, 0, 0x10000000); // shift: the fine factor 0.2
    EXPECT_NEAR(selector->GetPosition(), 0.62f, 1e-6);
    Release(25, 0);
    EXPECT_NEAR(selector->GetPosition(), 0.62f, 1e-6); // 100 steps: already on a step

    // Past the top the position stays at 1 and the anchor where it took hold last.
    selector->SetDragSpeed(1.0f);
    selector->SetPosition(0.9f);
    Press(25, 40);
    Move(25, 36); // +0.2: capped at 1, the anchor stays at (0.9, 40)
    EXPECT_EQ(selector->GetPosition(), 1.0f);
    Move(25, 39); // 1 pixel up from the anchor: 0.9 + 1 / 20
    EXPECT_NEAR(selector->GetPosition(), 0.95f, 1e-6);
    Release(25, 39);
    ASSERT_FALSE(reports.heard.empty());
    EXPECT_EQ(reports.heard.back().code, 1000);
    EXPECT_EQ(reports.heard.back().step, 95);
}

TEST_F(SelectorTest, ReleaseSnapsToTheNearestStep)
{
    Selector* selector = AddSlider();
    selector->SetSteps(4);
    selector->SetPosition(0.3f);
    Press(25, 30);
    reports.heard.clear();
    Release(25, 30);
    EXPECT_FLOAT_EQ(selector->GetPosition(), 0.25f);
    ASSERT_EQ(reports.heard.size(), 1u);
    EXPECT_EQ(reports.heard[0].step, 1);
}

TEST_F(SelectorTest, WheelNotches)
{
    Selector* selector = AddSlider();
    selector->SetPosition(0.5f);
    Wheel(25, 30, 120);
    EXPECT_NEAR(selector->GetPosition(), 0.6f, 1e-6);
    Wheel(25, 30, -120, 0x10000000); // a full range with shift, clamped
    EXPECT_EQ(selector->GetPosition(), 0.0f);
    reports.heard.clear();
    Wheel(25, 30, -120);
    EXPECT_EQ(selector->GetPosition(), 0.0f);
    EXPECT_EQ(reports.heard.size(), 1u); // still notified at the end of the range
}

TEST_F(SelectorTest, RotaryDragAroundTheCentre)
{
    // The centre lies 14 pixels right of and below the corner (20, 20).
    Selector* knob = AddSlider();
    knob->SetRect({20, 20, 48, 48});
    knob->SetDragMode(2);
    knob->SetSteps(100000); // the snap on release stays close to the point
    struct Case
    {
        float from;
        int32_t x, y;
        bool free;
        float expected;
    };
    const Case cases[] = {
        {0.5f, 24, 34, false, 0.25f}, {0.5f, 34, 24, false, 0.5f}, {0.5f, 44, 34, false, 0.75f},
        {0.8f, 35, 44, false, 0.98f}, {0.8f, 33, 44, false, 0.8f}, {0.8f, 33, 44, true, 0.02f},
        {0.1f, 35, 44, false, 0.1f},
    };
    for (const Case& c : cases) {
        knob->SetFreeRotation(c.free);
        knob->SetPosition(c.from);
        Press(c.x, c.y);
        Release(c.x, c.y);
        EXPECT_NEAR(knob->GetPosition(), c.expected, 0.01) << c.x << "," << c.y << " from " << c.from;
    }
}

TEST_F(SelectorTest, ResetModes)
{
    struct Case
    {
        int32_t mode;
        int32_t button;
        int32_t action;
        int32_t modifiers;
        float expected;
    };
    const Case cases[] = {
        {0, 1, 3, 0, 0.0f},  {1, 1, 3, 0, 20.0f}, {2, 1, 3, 0, 5.0f},           {2, 2, 3, 0, 20.0f},
        {3, 1, 1, 0x20000000, 5.0f}, {4, 2, 1, 0, 5.0f},  {4, 2, 2, 0, 20.0f},
    };
    for (const Case& c : cases) {
        Selector* selector = AddSlider();
        selector->SetMinimum(-50.0f);
        selector->SetMaximum(50.0f);
        selector->SetReset(c.mode, 5.0f);
        selector->SetValue(20.0f);
        Mouse(25, 30, c.action, c.button, c.modifiers);
        EXPECT_NEAR(selector->GetValue(), c.expected, 1e-4) << "mode " << c.mode << " button " << c.button;
        Release(25, 30);
        form.DeleteControl(3);
    }
}

TEST_F(SelectorTest, KeyboardSteppingWithTheFocus)
{
    Selector* selector = AddSlider();
    selector->SetKeyboardStepping(true);
    selector->SetSteps(10);
    Press(25, 30);
    Release(25, 30);
    ASSERT_TRUE(selector->IsFocused());
    selector->SetValue(0.5f);
    KeyDown(129);
    EXPECT_NEAR(selector->GetValue(), 0.6f, 1e-6);
    KeyDown(24);
    EXPECT_EQ(selector->GetValue(), 1.0f);
    KeyDown(23);
    EXPECT_EQ(selector->GetValue(), 0.0f);
}

TEST(SelectorRecordTest, EveryVersionAndKind)
{
    const Bytes base = ControlBaseRecordBytes(0, 0, 40, 40, 3);
    auto floatBits = [](float f) { return std::bit_cast<int32_t>(f); };
    auto v9 = [&](int32_t kind) {
        return ByteWriter().Append(base).Int32(9).Int32(floatBits(-2)).Int32(floatBits(2)).Int32(16).Int32(0).Byte(0)
            .Int32(0).Int32(3).Int32(4).Int32(kind).Byte(1).Byte(1).Byte(0).Int32(0).Int32(5).Int32(floatBits(0.5f)).Get();
    };
    struct Case
    {
        int32_t kind;
        int32_t dragMode;
        bool vertical;
    };
    for (const Case& c : {Case{0, 1, true}, Case{1, 1, false}, Case{2, 0, true}, Case{3, 0, false}, Case{4, 2, true}}) {
        Selector selector;
        ASSERT_TRUE(ReadControl(selector, v9(c.kind))) << c.kind;
        EXPECT_EQ(selector.GetDragMode(), c.dragMode) << c.kind;
        EXPECT_EQ(selector.IsVertical(), c.vertical) << c.kind;
        EXPECT_EQ(selector.GetMinimum(), -2.0f);
        EXPECT_EQ(selector.GetSteps(), 16);
    }
    Selector bad;
    EXPECT_FALSE(ReadControl(bad, v9(5)));

    // Version 8: frames mode forces vertical; the rotary flag wins over the relative flag.
    Selector eight;
    ASSERT_TRUE(ReadControl(eight, ByteWriter().Append(base).Int32(8).Int32(0).Int32(floatBits(1)).Int32(4).Int32(0)
                                        .Byte(1).Int32(0).Int32(2).Int32(2).Byte(1).Byte(0).Byte(0).Byte(0).Int32(0)
                                        .Int32(8).Byte(1).Get()));
    EXPECT_TRUE(eight.IsFramesMode());
    EXPECT_TRUE(eight.IsVertical());
    EXPECT_EQ(eight.GetDragMode(), 2);

    // Version 7: 25 words; handle mode takes words 18 and 22.
    ByteWriter seven;
    seven.Append(base).Int32(7);
    for (int32_t word = 1; word <= 25; ++word)
        seven.Int32(word == 18 ? 60 : word == 22 ? 12 : word == 20 ? 0 : word == 25 ? 1 : word == 1 ? 0 : 77);
    Selector old;
    ASSERT_TRUE(ReadControl(old, seven.Get()));
    EXPECT_EQ(old.GetHandlePictureId(), 60);
    EXPECT_EQ(old.GetSteps(), 12);
    EXPECT_FALSE(old.IsVertical());
    EXPECT_EQ(old.GetDragMode(), 0);
    EXPECT_EQ(old.GetMaximum(), 1.0f);

    // Versions 10 and 11 keep the fine factor and reset value of construction; 12 round-trips.
    Selector newest;
    newest.SetSteps(90);
    newest.SetReset(4, 0.25f);
    newest.SetDragMode(1);
    const Bytes written = WriteControl(newest);
    Selector copy;
    ASSERT_TRUE(ReadControl(copy, written));
    EXPECT_EQ(WriteControl(copy), written);
    Bytes eleven(written.begin(), written.end() - 12);
    eleven[29] = 11;
    Selector fromEleven;
    ASSERT_TRUE(ReadControl(fromEleven, eleven));
    EXPECT_EQ(fromEleven.GetResetMode(), 0);
    EXPECT_EQ(fromEleven.GetResetValue(), 0.0f);
    EXPECT_EQ(fromEleven.GetSteps(), 90);
    Bytes ten = eleven;
    ten[29] = 10;
    ten.erase(ten.begin() + 37, ten.begin() + 57); // no area record
    Selector fromTen;
    ASSERT_TRUE(ReadControl(fromTen, ten));
    EXPECT_EQ(fromTen.GetDragMode(), 1);
    for (int32_t version : {6, 13}) {
        Selector refused;
        EXPECT_FALSE(ReadControl(refused, ByteWriter().Append(base).Int32(version).Append(Bytes(120, 0)).Get()));
    }
}
