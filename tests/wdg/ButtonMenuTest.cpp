#include "tests/wdg/ControlStage.h"
#include "wdg/ButtonMenu.h"

using namespace VT::WDG;
using namespace wdgtest;

namespace {

int32_t PickButtonState(int32_t code, void* data)
{
    return code == 100001 ? static_cast<ButtonMenuNotice*>(data)->state : static_cast<ButtonMenuNotice*>(data)->eventCode;
}

const char* const kPairs[] = {"1+2", "3+4", "5+6", "7+8", "9+10", "11+12", "13+14", "15+16"};
const char* const kControllers[] = {"Velocity", "Pitchbend", "aftertouch", "CC1 (Mod wheel)",
                                    "CC2 (Breath)", "CC4 (Foot ctr.)", "CC64 (Pedal)"};

class ButtonMenuTest : public ControlStage
{
protected:
    ButtonMenuTest() { PopupMenu::SetDefaultStyle(kTestFont, 0xFFB0B0B0, 0xFFFFFFFF, 0xFF0F0F0F, 0xFFF0F0F0, false); }
    template <size_t N>
    ButtonMenu* AddButton(const char* const (&items)[N])
    {
        auto* button = Add(new ButtonMenu(), 5, {20, 20, 60, 30});
        button->SetText("EXPERT");
        for (size_t i = 0; i < N; ++i)
            button->Menu().AppendItem(items[i], nullptr, uint32_t(i));
        button->AddListener(&listener);
        return button;
    }
    std::string Caption(ButtonMenu& button) { return button.GetTextElement().Text().GetText(); }

    HearingListener listener{PickButtonState};
};

} // namespace

TEST_F(ButtonMenuTest, PressDragOntoAnItemAndRelease)
{
    ButtonMenu* button = AddButton(kPairs);
    Press(25, 25);
    ASSERT_TRUE(button->Menu().IsOpen());
    EXPECT_EQ(PopupMenu::GetOpenMenu(), &button->Menu());
    EXPECT_EQ(listener.Codes(), (std::vector<int32_t>{100101}));
    // The menu opens at the button's top-left corner, over the whole stack.
    EXPECT_EQ(button->Menu().GetRect().left, 20);
    EXPECT_EQ(button->Menu().GetRect().top, 20);
    EXPECT_EQ(button->Menu().GetForm(), &Stack().GetOverlayForm());

    Tick(14); // seven events of the menu's timer: the release guard is spent
    const VT::PXL::RegionRect row = button->Menu().RowRect(2);
    const int32_t x = (row.left + row.right) / 2;
    const int32_t y = (row.top + row.bottom) / 2;
    Move(x, y);
    EXPECT_EQ(button->Menu().GetHighlightedIndex(), 2);
    Release(x, y);
    EXPECT_FALSE(button->Menu().IsOpen());
    EXPECT_EQ(PopupMenu::GetOpenMenu(), nullptr);
    EXPECT_FALSE(Stack().GetOverlayForm().IsActive());
    EXPECT_EQ(button->GetState(), 2);
    ASSERT_EQ(listener.Codes(), (std::vector<int32_t>{100101, 100001}));
    EXPECT_EQ(listener.heard[1].value, 2);
    EXPECT_EQ(Caption(*button), "5+6");
}

TEST_F(ButtonMenuTest, QuickClickLeavesTheMenuOpenUntilTheNextClick)
{
    ButtonMenu* button = AddButton(kPairs);
    Press(25, 25);
    Tick(4);
    Release(25, 25); // within the guard
    ASSERT_TRUE(button->Menu().IsOpen());
    EXPECT_EQ(button->Menu().GetReleaseGuard(), 5);
    FormDriver driver(Stack());
    ASSERT_TRUE(driver.ChooseMenuItem(button->Menu(), 4));
    EXPECT_FALSE(button->Menu().IsOpen());
    EXPECT_EQ(button->GetState(), 4);
    EXPECT_EQ(Caption(*button), "9+10");
}

TEST_F(ButtonMenuTest, SelectSetsTheCaptionWithoutNotifying)
{
    ButtonMenu* pairs = AddButton(kPairs);
    pairs->Select(5);
    EXPECT_EQ(Caption(*pairs), "11+12");
    EXPECT_EQ(pairs->GetState(), 5);
    EXPECT_TRUE(listener.heard.empty());
}

TEST_F(ButtonMenuTest, SelectOutsideTheItemsKeepsTheCaption)
{
    // The host's slot parameter may carry any value; an index past the items names no caption.
    ButtonMenu* button = AddButton(kControllers);
    button->Select(3);
    button->Select(100);
    EXPECT_EQ(button->GetState(), 100);
    EXPECT_EQ(button->Menu().GetSelectedIndex(), 100);
    EXPECT_EQ(Caption(*button), "CC1 (Mod wheel)");
    button->Select(-4);
    EXPECT_EQ(Caption(*button), "CC1 (Mod wheel)");
    button->Select(100);
    Press(25, 25);
    ASSERT_TRUE(button->Menu().IsOpen());
    EXPECT_EQ(button->Menu().GetHighlightedIndex(), -1);
    Composite();
    EXPECT_TRUE(listener.heard.size() == 1);
}

TEST_F(ButtonMenuTest, EscapeClosesWithoutNotifying)
{
    ButtonMenu* button = AddButton(kPairs);
    HearingListener menuListener;
    button->Menu().AddListener(&menuListener);
    Press(25, 25);
    ASSERT_TRUE(button->Menu().IsOpen());
    EXPECT_TRUE(KeyDown(1));
    EXPECT_FALSE(button->Menu().IsOpen());
    EXPECT_TRUE(menuListener.heard.empty());
    EXPECT_EQ(listener.Codes(), (std::vector<int32_t>{100101})); // only the announcement
}

TEST_F(ButtonMenuTest, RecordsOfBothVersions)
{
    ButtonMenu* button = AddButton(kPairs);
    button->SetCaptionFollowsSelection(false);
    const Bytes written = WriteControl(*button);

    ButtonMenu copy;
    int64_t consumed = 0;
    ASSERT_TRUE(ReadControl(copy, written, &consumed));
    EXPECT_EQ(consumed, int64_t(written.size()));
    EXPECT_FALSE(copy.CaptionFollowsSelection());
    ASSERT_EQ(copy.Menu().ItemCount(), 8);
    EXPECT_EQ(copy.Menu().Item(7).text, "15+16");
    EXPECT_EQ(copy.Menu().Item(7).caption, "15+16");
    EXPECT_EQ(copy.Menu().Item(7).value, 7u);
    EXPECT_EQ(WriteControl(copy), written);

    // Version 1 has no caption flag: it stays on.
    Switch plain;
    const Bytes switchPart = WriteControl(plain);
    ByteWriter v1;
    v1.Append(switchPart).Int32(1).Append(ControlBaseRecordBytes(0, 0, 0, 0, 7)).Int32(1).Int32(2);
    v1.Byte(0).String("a").Int32(9).Byte(1);
    ButtonMenu old;
    old.SetCaptionFollowsSelection(false);
    ASSERT_TRUE(ReadControl(old, v1.Get()));
    EXPECT_TRUE(old.CaptionFollowsSelection());
    ASSERT_EQ(old.Menu().ItemCount(), 2);
    EXPECT_TRUE(old.Menu().Item(1).separator);
}
