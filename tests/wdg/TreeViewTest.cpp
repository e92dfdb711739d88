#include "tests/wdg/ScrollControlsFixture.h"
#include "wdg/TreeView.h"

using namespace VT::WDG;
using namespace wdgtest;

namespace {

class TreeViewTest : public ScrollControlsTest
{
protected:
    // A tree at (0, 0) whose view starts at (3, 3); rows are 11 pixels apart (the 10-pixel icon box
    // and 1 of spacing), the text starts 13 pixels right of the row (icon and gap) and 3 lower.
    TreeView* MakeTree(bool withFont)
    {
        auto* tree = new TreeView();
        if (withFont)
            tree->SetFontId(kFont4);
        Add(tree, {0, 0, 100, 60});
        tree->AddListener(&notices);
        return tree;
    }
    std::vector<int32_t> Changes() const
    {
        std::vector<int32_t> out;
        for (int32_t code : notices.codes)
            if (code != 100101)
                out.push_back(code);
        return out;
    }

    TypedListener<TreeEvent> notices;
};

} // namespace

TEST_F(TreeViewTest, AFreshTreeDrawsItsRootBehindAPlusBoxThatExpandsAndCollapses)
{
    TreeView* tree = MakeTree(true);
    Composite();
    const uint32_t background = tree->GetBackgroundColour();
    EXPECT_EQ(Pixel(2, 2), background);
    // '+' (4 pixels wide) centred in the 10 x 10 box: columns 6-9, rows 6-9.
    EXPECT_EQ(Pixel(5, 7), background);
    EXPECT_EQ(Pixel(6, 7), kTestGlyphColour);
    EXPECT_EQ(Pixel(9, 9), kTestGlyphColour);
    EXPECT_EQ(Pixel(10, 7), background);
    // "<root>" from x 16 on row 6.
    EXPECT_EQ(Pixel(15, 7), background);
    EXPECT_EQ(Pixel(16, 7), kTestGlyphColour);

    Click(20, 7); // the root's text selects nothing
    EXPECT_TRUE(Changes().empty());
    Click(7, 7);
    Click(7, 7);
    EXPECT_EQ(Changes(), (std::vector<int32_t>{100107, 100108}));
    EXPECT_EQ(notices.codes.front(), 100101);
    EXPECT_EQ(notices.records.front().node, &tree->Root());
}

TEST_F(TreeViewTest, WithoutAFontOnlyTheBackgroundIsDrawn)
{
    TreeView* tree = MakeTree(false);
    Composite();
    for (int32_t x = 0; x < 100; ++x)
        ASSERT_EQ(Pixel(x, 7), tree->GetBackgroundColour()) << x;
}

TEST_F(TreeViewTest, AddedNodesArePaintedByDepthHitAndSelected)
{
    TreeView* tree = MakeTree(true);
    tree->SetMultiSelect(true);
    TreeNode* a = tree->AddNode(nullptr, "a");
    TreeNode* b = tree->AddNode(nullptr, "b");
    TreeNode* deep = tree->AddNode(a, "c");
    EXPECT_EQ(a->depth, 1);
    EXPECT_EQ(deep->depth, 2);
    EXPECT_EQ(tree->VisibleNodeCount(tree->Root()), 1);
    Click(7, 7); // expand the root
    EXPECT_EQ(tree->VisibleNodeCount(tree->Root()), 3);
    Composite();
    // Row 1 ("a") lies 11 lower and indented by 4: text from x 20 on row 17.
    EXPECT_EQ(Pixel(19, 17), tree->GetBackgroundColour());
    EXPECT_EQ(Pixel(20, 17), kTestGlyphColour);

    bool onIcon = true;
    EXPECT_EQ(tree->HitTest(21, 17, onIcon), a);
    EXPECT_FALSE(onIcon);
    EXPECT_EQ(tree->HitTest(8, 17, onIcon), a);
    EXPECT_TRUE(onIcon);
    EXPECT_EQ(tree->HitTest(60, 17, onIcon), nullptr);

    notices.Clear();
    Click(21, 17);
    Click(21, 28, VT::AFW::kShiftBit);
    EXPECT_TRUE(a->selected);
    EXPECT_TRUE(b->selected);
    EXPECT_EQ(tree->GetCurrentNode(), b);
    Click(21, 28, VT::AFW::kShiftBit); // toggles off
    EXPECT_FALSE(b->selected);
    Click(21, 28, VT::AFW::kShiftBit);
    notices.Clear();
    Click(20, 7); // the root's text clears the selection
    EXPECT_EQ(Changes(), (std::vector<int32_t>{100106, 100106}));
    EXPECT_EQ(tree->GetCurrentNode(), nullptr);
}

TEST_F(TreeViewTest, RecordsOfEveryVersion)
{
    auto common = [](int32_t version) {
        return ByteWriter()
            .Int32(version).Byte(1).Int32(2).Int32(5).Int32(6).Int32(kIconStrip)
            .Int32(int32_t(0xFF010101)).Int32(int32_t(0xFF020202)).Int32(int32_t(0x80030303)).Int32(int32_t(0x80040404));
    };
    TreeView v1;
    ASSERT_TRUE(ReadInto(v1, ByteWriter().Int32(1).Get()));
    EXPECT_EQ(v1.GetIndent(), 4u);
    TreeView v2;
    ASSERT_TRUE(ReadInto(v2, common(2).Get()));
    EXPECT_TRUE(v2.IsMultiSelect());
    EXPECT_EQ(v2.GetIconGap(), 5u);
    EXPECT_EQ(v2.GetIconPictureId(), kIconStrip);
    EXPECT_EQ(v2.GetMarkedColour(), 0x80040404u);
    EXPECT_EQ(v2.GetFontId(), 0);
    TreeView v3;
    ASSERT_TRUE(ReadInto(v3, common(3).Int32(9).Int32(kFont4).Get()));
    EXPECT_EQ(v3.GetFontId(), kFont4);
    TreeView v4;
    ASSERT_TRUE(ReadInto(v4, common(4).Byte(1).Int32(9).Int32(kFont12).Get()));
    EXPECT_EQ(v4.GetFontId(), kFont12);
    EXPECT_EQ(v4.GetExtraFlag(), 1);
    auto copy = RoundTrip(v4);
    EXPECT_EQ(copy->GetFontId(), kFont12);
    EXPECT_EQ(copy->GetIndent(), 6u);
    EXPECT_EQ(copy->GetBarColour(), 0xFF020202u);
    EXPECT_EQ(copy->GetExtraFlag(), 1);
    TreeView truncated;
    EXPECT_FALSE(ReadInto(truncated, common(4).Byte(1).Get()));
}

TEST_F(TreeViewTest, HugeSpacingsOfADamagedRecordKeepTheGeometryInRange)
{
    // Row spacing, icon gap and indent each near the top of 32 bits, with and without a font.
    for (const int32_t font : {0, kFont4}) {
        SCOPED_TRACE(font);
        auto* tree = new TreeView();
        ASSERT_TRUE(ReadInto(*tree, ByteWriter()
                                        .Int32(3).Byte(0).Int32(0x7FFFFFFF).Int32(int32_t(0xFFFFFFF0))
                                        .Int32(0x7FFFFFF0).Int32(0).Int32(0).Int32(0).Int32(0).Int32(0)
                                        .Int32(0).Int32(font)
                                        .Get()));
        EXPECT_EQ(tree->GetRowSpacing(), 0xFFFFu);
        EXPECT_EQ(tree->GetIconGap(), 0xFFFFu);
        EXPECT_EQ(tree->GetIndent(), 0xFFFFu);
        Add(tree, {0, 0, 100, 60}); // lays the view out (UBSan)
        TreeNode* child = tree->AddNode(nullptr, "a");
        tree->AddNode(child, "b");
        tree->Root().expanded = true;
        child->expanded = true;
        int32_t width = 0;
        int32_t height = 0;
        tree->GetContentSize(width, height);
        EXPECT_GE(width, 0);
        EXPECT_GE(height, 0);
        Composite();
        Click(7, 7);
    }
}
