#include "tests/wdg/ControlStage.h"
#include "wdg/Label.h"
#include "wdg/Switch.h"

using namespace VT::WDG;
using namespace wdgtest;

namespace {

Bytes TextElementBytes(int32_t mode, uint32_t colour, int32_t picture, const std::string& text)
{
    ByteWriter out;
    out.Int32(2).Append(AreaRecordBytes(mode, colour, picture));
    out.Int32(1).Int32(1).Int32(kTestFont).Int32(0).Int32(0).String(text);
    out.Int32(1).Int32(1).Int32(1).Int32(1);
    return out.Get();
}

Label* ReadLabel(int32_t mode, int32_t picture, const std::string& text, VT::PXL::RegionRect rect)
{
    auto* label = new Label();
    ByteWriter record;
    record.Append(ControlBaseRecordBytes(rect.left, rect.top, rect.right, rect.bottom, 0));
    record.Int32(2).Append(TextElementBytes(mode, 0xFF112233, picture, text)).Int32(0);
    EXPECT_TRUE(ReadControl(*label, record.Get()));
    return label;
}

using LabelTest = ControlStage;

} // namespace

TEST_F(LabelTest, BackgroundPictureFitsTheRectangle)
{
    struct Case
    {
        int32_t mode;
        int32_t picture;
        VT::PXL::RegionRect expected;
    };
    const Case cases[] = {
        {2, kStrip4, {5, 5, 15, 11}},    // one frame of the picture
        {3, kStretched, {5, 5, 50, 14}}, // stretchable across: the width stays, the height is the frame's
        {2, 99, {5, 5, 50, 40}},         // no such picture: the rectangle stays
        {1, 0, {5, 5, 50, 40}},          // a colour
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        Label* label = ReadLabel(c.mode, c.picture, "ab", {5, 5, 50, 40});
        form.AddControl(label);
        label->SetId(id);
        const VT::PXL::RegionRect r = label->GetRect();
        EXPECT_EQ(r.right, c.expected.right) << c.mode << " " << c.picture;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.mode << " " << c.picture;
        form.DeleteControl(id++);
    }
}

TEST_F(LabelTest, MissingPictureDrawsOnlyTheText)
{
    Label* label = ReadLabel(2, 99, "ab", {5, 5, 50, 40});
    form.AddControl(label);
    Composite();
    // The text starts inside the 1-pixel margin; nothing else is drawn.
    EXPECT_EQ(Pixel(6, 6), kTestGlyphColour);
    EXPECT_EQ(Pixel(40, 30), kStagePaper);
}

TEST_F(LabelTest, SetTextRepaintsOnlyOnChange)
{
    auto* label = Add(new Label(), 1, {0, 0, 40, 10});
    label->SetText("one");
    label->ClearInvalidation();
    label->SetText("one");
    EXPECT_EQ(label->GetPendingInvalidation(), 0u);
    label->SetTextString(std::string("two"));
    EXPECT_NE(label->GetPendingInvalidation(), 0u);
    EXPECT_EQ(label->GetTextElement().Text().GetText(), "two");
}

TEST_F(LabelTest, MarginsFromADamagedRecordDrawNoText)
{
    ByteWriter element;
    element.Int32(2).Append(AreaRecordBytes(0, 0, 0));
    element.Int32(1).Int32(1).Int32(kTestFont).Int32(0).Int32(0).String("ab");
    element.Int32(-2000000000).Int32(-2000000000).Int32(1).Int32(1);
    auto* label = new Label();
    ASSERT_TRUE(ReadControl(*label, ByteWriter().Append(ControlBaseRecordBytes(5, 5, 50, 40, 0)).Int32(2)
                                        .Append(element.Get()).Int32(0).Get()));
    form.AddControl(label);
    Composite();
    EXPECT_EQ(Pixel(6, 6), kStagePaper);
}

TEST_F(LabelTest, ColourBackgroundOfAHugeRectangle)
{
    // A damaged record may give a rectangle wider than a coordinate difference holds.
    auto* label = Add(new Label(), 4, {-1000000000, -1000000000, 2000000000, 2000000000});
    label->SetBackgroundColour(0xFF445566);
    Composite();
    EXPECT_EQ(Pixel(100, 100), 0xFF445566u);
}

// A label made a check box's caption ticks the box on a click (press and release on the label),
// as a click on the box would; a press dragged off the label before its release clicks nothing,
// and a plain label takes no click at all.
TEST_F(LabelTest, ACaptionClicksItsControl)
{
    auto* box = Add(new Switch(), 3, {10, 10, 20, 20});
    box->SetMode(4);
    HearingListener heard;
    box->AddListener(&heard);
    Add(new Label(), 4, {24, 10, 120, 20});
    EXPECT_FALSE(Press(50, 15)) << "a plain label takes a click";
    Release(50, 15);
    ASSERT_TRUE(Label::MakeCaption(form, 4, 3));
    EXPECT_FALSE(Label::MakeCaption(form, 3, 4)) << "a switch is no label";
    EXPECT_TRUE(Press(50, 15));
    EXPECT_EQ(box->GetState(), 0);
    Release(50, 15);
    EXPECT_EQ(box->GetState(), 1);
    EXPECT_EQ(heard.heard.size(), 1u);
    Press(50, 15);
    Release(150, 15);
    EXPECT_EQ(box->GetState(), 1);
    Press(50, 15);
    Release(60, 18);
    EXPECT_EQ(box->GetState(), 0);
}
