// What a pick in a menu leaves behind: the form as it was before the menu opened (but the owning
// button's caption), and no mouse event at the control that lies under the chosen row.
#include "tests/wdg/ControlStage.h"
#include "wdg/ButtonMenu.h"

#include <vector>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

const char* const kControllers[] = {"Velocity", "Pitchbend", "aftertouch", "CC1 (Mod wheel)",
                                    "CC2 (Breath)", "CC4 (Foot ctr.)", "CC64 (Pedal)"};

// A control that keeps every mouse button event it is sent and takes them all, as a slider does.
class ButtonLog : public Control
{
public:
    bool HandleEvent(int32_t code, void* data) override
    {
        Control::HandleEvent(code, data);
        if (code == kEventMouse && data)
            actions.push_back(static_cast<const MouseEvent*>(data)->action);
        return code == kEventMouse;
    }
    void Paint(VT::AFW::Picture& picture) override
    {
        const VT::PXL::RegionRect& r = GetRect();
        picture.FillArea(r.left, r.top, r.right - r.left, r.bottom - r.top, 0xFF2060A0);
    }
    std::vector<int32_t> actions;
};

class MenuPickTest : public ControlStage
{
protected:
    MenuPickTest()
    {
        PopupMenu::SetDefaultStyle(kTestFont, 0xFFB0B0B0, 0xFFFFFFFF, 0xFF0F0F0F, 0xFFF0F0F0, false);
        button = Add(new ButtonMenu(), 5, {20, 20, 60, 30});
        button->SetText("EXPERT");
        for (size_t i = 0; i < std::size(kControllers); ++i)
            button->Menu().AppendItem(kControllers[i], nullptr, uint32_t(i));
        // Below the button, where the menu's rows fall.
        beneath = Add(new ButtonLog(), 6, {10, 32, 190, 110});
    }
    void CompositeChanges() { Stack().Composite(Stack().GetBackBuffer(), true); }
    std::vector<uint32_t> Pixels()
    {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < 120; ++y)
            for (int32_t x = 0; x < 200; ++x)
                pixels.push_back(Pixel(x, y));
        return pixels;
    }
    // Opens the menu with a quick click on its button (the release falls within the guard).
    void OpenByClick()
    {
        Press(25, 25);
        Release(25, 25);
        ASSERT_TRUE(button->Menu().IsOpen());
    }

    ButtonMenu* button = nullptr;
    ButtonLog* beneath = nullptr;
};

} // namespace

TEST_F(MenuPickTest, APickRepaintsWhereTheMenuWasAndReachesNothingBeneath)
{
    // The row is chosen by a press and release, by a double click (a quick pick right after the
    // opening click) and release, or by a press, a drag off the row and a release elsewhere. A
    // double click where the opening click was, with no move between (the menu opened over its
    // button), picks nothing: the menu stays open with the choice it had.
    struct Case
    {
        const char* how;
        int32_t pressAction;
        int32_t releaseDx;
        bool atOpeningClick;
    };
    const Case cases[] = {{"click", 1, 0, false},
                          {"double click", 3, 0, false},
                          {"press and move away", 1, 60, false},
                          {"double click on the button", 3, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        button->Select(1);
        Composite();
        const std::vector<uint32_t> before = Pixels();
        OpenByClick();
        CompositeChanges();
        const VT::PXL::RegionRect menu = button->Menu().GetRect();
        ASSERT_GT(menu.bottom, beneath->GetRect().top) << "the menu must lie over the control beneath";
        EXPECT_NE(Pixels(), before) << "the open menu is not drawn";
        if (c.atOpeningClick) {
            ASSERT_EQ(button->Menu().IndexAt(25, 25), 0) << "the opening click must fall on a row";
            beneath->actions.clear();
            Mouse(25, 25, c.pressAction);
            Release(25, 25);
            Tick(PopupMenu::kReleaseGuardTicks + 1);
            EXPECT_TRUE(button->Menu().IsOpen());
            EXPECT_EQ(button->GetState(), 1);
            EXPECT_EQ(button->Menu().GetSelectedIndex(), 1);
            EXPECT_TRUE(beneath->actions.empty());
            KeyDown(1); // Escape
            EXPECT_FALSE(button->Menu().IsOpen());
            continue;
        }

        const VT::PXL::RegionRect row = button->Menu().RowRect(2);
        const int32_t x = (row.left + row.right) / 2;
        const int32_t y = (row.top + row.bottom) / 2;
        ASSERT_GE(y, beneath->GetRect().top);
        beneath->actions.clear();
        Move(x, y);
        Mouse(x, y, c.pressAction);
        EXPECT_FALSE(button->Menu().IsOpen());
        Move(x + c.releaseDx, y);
        Release(x + c.releaseDx, y);
        Tick(2);
        EXPECT_EQ(button->GetState(), 2);
        EXPECT_TRUE(beneath->actions.empty()) << "the click that picked a row reached the control under it";

        CompositeChanges();
        const std::vector<uint32_t> after = Pixels();
        const VT::PXL::RegionRect owner = button->GetRect();
        int32_t left = 0;
        for (int32_t py = 0; py < 120; ++py)
            for (int32_t px = 0; px < 200; ++px) {
                const bool onOwner = px >= owner.left && px < owner.right && py >= owner.top && py < owner.bottom;
                if (!onOwner && after[size_t(py * 200 + px)] != before[size_t(py * 200 + px)])
                    ++left;
            }
        EXPECT_EQ(left, 0) << "pixels of the closed menu stayed on the form";
    }
}

TEST_F(MenuPickTest, AClickOutsideClosesTheMenuAndIsTakenWhole)
{
    OpenByClick();
    const VT::PXL::RegionRect menu = button->Menu().GetRect();
    const int32_t x = menu.right + 10;
    const int32_t y = beneath->GetRect().top + 5;
    Press(x, y);
    EXPECT_FALSE(button->Menu().IsOpen());
    Release(x, y);
    EXPECT_TRUE(beneath->actions.empty());
    // The next click is the control's again.
    Press(x, y);
    Release(x, y);
    EXPECT_EQ(beneath->actions, (std::vector<int32_t>{1, 2}));
}

// An open menu holds the keyboard: Up and Down move the highlight, Return picks the highlighted
// row, Escape closes with the choice kept; each key and its character stay with the menu, even
// after Return closed it, so nothing reaches the form or the window's host beneath.
TEST_F(MenuPickTest, KeysInAnOpenMenu)
{
    button->Select(1);
    auto key = [this](int32_t code, char character) {
        VT::AFW::KeyDownInfo down;
        down.key = code;
        down.firstPress = 1;
        const bool tookKey = Stack().HandleEvent(VT::AFW::kEventKeyDown, &down);
        const bool tookCharacter = Stack().HandleEvent(VT::AFW::kEventChar, &character);
        return tookKey && tookCharacter;
    };
    EXPECT_FALSE(key(13, '\r')) << "with no menu open nothing here takes Return";
    OpenByClick();
    EXPECT_EQ(button->Menu().GetHighlightedIndex(), 1);
    EXPECT_TRUE(key(130, 0));
    EXPECT_TRUE(key(130, 0));
    EXPECT_EQ(button->Menu().GetHighlightedIndex(), 3);
    EXPECT_TRUE(key(129, 0));
    EXPECT_EQ(button->Menu().GetHighlightedIndex(), 2);
    EXPECT_TRUE(key('x', 'x'));
    EXPECT_TRUE(button->Menu().IsOpen());
    EXPECT_TRUE(key(13, '\r'));
    EXPECT_FALSE(button->Menu().IsOpen());
    EXPECT_EQ(button->GetState(), 2);
    EXPECT_EQ(button->GetTextElement().Text().GetText(), "aftertouch");

    OpenByClick();
    EXPECT_TRUE(key(22, 0)); // Home
    EXPECT_EQ(button->Menu().GetHighlightedIndex(), 0);
    EXPECT_TRUE(key(1, 27)); // Escape
    EXPECT_FALSE(button->Menu().IsOpen());
    EXPECT_EQ(button->GetState(), 2);
    EXPECT_TRUE(beneath->actions.empty());
}
