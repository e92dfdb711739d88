#include "tests/wdg/ControlStage.h"
#include "wdg/PopupMenu.h"

#include <memory>
#include <string>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

class PopupMenuTest : public ControlStage
{
protected:
    PopupMenuTest() { PopupMenu::SetDefaultStyle(kTestFont, 0xFFB0B0B0, 0xFFFFFFFF, 0xFF0F0F0F, 0xFFF0F0F0, false); }
    std::unique_ptr<PopupMenu> MakeMenu(int32_t items)
    {
        auto menu = std::make_unique<PopupMenu>();
        menu->SetId(9);
        for (int32_t i = 0; i < items; ++i)
            menu->AppendItem(("item " + std::to_string(i)).c_str(), nullptr, uint32_t(i));
        menu->AddListener(&listener);
        return menu;
    }

    HearingListener listener{[](int32_t code, void* data) {
        return code == 100001 ? static_cast<MenuNotice*>(data)->index : static_cast<MenuClosedNotice*>(data)->eventCode;
    }};
};

} // namespace

TEST_F(PopupMenuTest, ClickOutsideClosesWithOnlyTheCloseNotice)
{
    auto menu = MakeMenu(3);
    menu->Open(10, 10, &form, true, true);
    ASSERT_TRUE(menu->IsOpen());
    EXPECT_EQ(form.GetCaptureControl(), nullptr);
    EXPECT_EQ(Stack().GetOverlayForm().GetCaptureControl(), menu.get());
    Press(190, 110);
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_EQ(listener.Codes(), (std::vector<int32_t>{100101}));
    EXPECT_EQ(listener.heard[0].value, 1000);
    EXPECT_EQ(Stack().GetOverlayForm().GetCaptureControl(), nullptr);
}

namespace {

// Counts the presses that reach it.
class PressCounter : public Control
{
public:
    bool HandleEvent(int32_t code, void* data) override
    {
        if (code == kEventMouse && data && static_cast<MouseEvent*>(data)->action != 2)
            ++presses;
        return code == kEventMouse;
    }
    int presses = 0;
};

} // namespace

// A menu that does not hold the mouse (a drop-down's, opened from a release) closes on a left
// press anywhere beside it, with the close notice, as one that holds the mouse does; the press
// then reaches what lies under it (empty form, a control), so that the click acts there too. A
// right press beside it, and a press inside it, leave it open.
TEST_F(PopupMenuTest, PressBesideAMenuWithoutTheMouseClosesItAndGoesOn)
{
    auto* under = Add(new PressCounter(), 5, {150, 80, 190, 110});
    const struct
    {
        const char* what;
        int32_t x, y, button, action;
        bool closes;
        int presses; // reaching the control beneath
    } cases[] = {
        {"a left press on the empty form", 100, 100, 1, 1, true, 0},
        {"a double click on the empty form", 100, 100, 1, 3, true, 0},
        {"a left press on a control", 160, 90, 1, 1, true, 1},
        {"a right press on a control", 160, 90, 2, 1, false, 1},
        {"a left press inside the menu", 14, 14, 1, 1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto menu = MakeMenu(3);
        menu->MakeSeparator(0); // a press inside picks nothing
        menu->Open(10, 10, &form, true, false);
        ASSERT_TRUE(menu->IsOpen());
        ASSERT_EQ(Stack().GetOverlayForm().GetCaptureControl(), nullptr);
        listener.heard.clear();
        under->presses = 0;
        Mouse(c.x, c.y, c.action, c.button);
        EXPECT_EQ(menu->IsOpen(), !c.closes);
        EXPECT_EQ(PopupMenu::GetOpenMenu(), c.closes ? nullptr : menu.get());
        EXPECT_EQ(listener.Codes(), c.closes ? std::vector<int32_t>{100101} : std::vector<int32_t>{});
        EXPECT_EQ(under->presses, c.presses);
        Mouse(c.x, c.y, 2, c.button);
        PopupMenu::CloseAll();
    }
}

TEST_F(PopupMenuTest, OpenTriggerChoosesTheButtonThatOpensIt)
{
    struct Case
    {
        int32_t trigger;
        int32_t button;
        bool opens;
    };
    const Case cases[] = {{0, 1, false}, {0, 2, false}, {1, 1, false}, {1, 2, true},
                          {2, 1, true},  {2, 2, false}, {3, 1, true},  {3, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "trigger " << c.trigger << " button " << c.button);
        PopupMenu* menu = Add(MakeMenu(3).release(), 9, {20, 20, 60, 40});
        menu->SetOpenTrigger(c.trigger);
        Press(30, 30, c.button);
        EXPECT_EQ(menu->IsOpen(), c.opens);
        PopupMenu::CloseAll();
        form.DeleteControl(9);
    }
}

TEST_F(PopupMenuTest, ChoosingNotifiesCloseThenChoice)
{
    auto menu = MakeMenu(3);
    menu->MakeSeparator(1);
    menu->Open(10, 10, &form, true, true);
    FormDriver driver(Stack());
    ASSERT_TRUE(driver.ChooseMenuItem(*menu, 1)); // a separator: nothing, the menu stays open
    EXPECT_TRUE(menu->IsOpen());
    EXPECT_TRUE(listener.heard.empty());
    ASSERT_TRUE(driver.ChooseMenuItem(*menu, 2));
    EXPECT_FALSE(menu->IsOpen());
    ASSERT_EQ(listener.Codes(), (std::vector<int32_t>{100101, 100001}));
    EXPECT_EQ(listener.heard[1].value, 2);
    EXPECT_EQ(menu->GetSelectedIndex(), 2);
    menu->Open(10, 10, &form, true, true);
    EXPECT_EQ(menu->GetHighlightedIndex(), 2); // the highlight starts at the last choice
    PopupMenu::CloseAll();
}

TEST_F(PopupMenuTest, PlacementStaysInsideTheForm)
{
    auto menu = MakeMenu(3);
    menu->Open(190, 110, &form, true, true);
    const VT::PXL::RegionRect r = menu->GetRect();
    EXPECT_EQ(r.right, 200);
    EXPECT_EQ(r.bottom, 120);
    EXPECT_GT(r.right - r.left, 2 * PopupMenu::kMargin);
    EXPECT_FALSE(menu->HasScrollBar());
    Composite();
    // The row colour of the default style on the panel, the shadow on its right edge.
    EXPECT_EQ(Pixel(r.left + 2, r.top + 2), PopupMenu::GetDefaultStyle().colour1);
    EXPECT_EQ(Pixel(r.right - 1, r.top + 3), PopupMenu::GetDefaultStyle().colour3);
    PopupMenu::CloseAll();
}

TEST_F(PopupMenuTest, TallMenuScrollsByWheelAndThumb)
{
    auto menu = MakeMenu(300);
    menu->Open(0, 0, &form, true, true);
    ASSERT_TRUE(menu->HasScrollBar());
    EXPECT_EQ(menu->GetRect().bottom - menu->GetRect().top, 120);
    const int32_t row = menu->RowHeight();
    Wheel(20, 20, -120);
    EXPECT_EQ(menu->GetScrollY(), -row);
    Wheel(20, 20, 240);
    EXPECT_EQ(menu->GetScrollY(), 0); // clamped at the top

    // A thumb shorter than 16 pixels is grabbed within 8 pixels of its centre.
    const VT::PXL::RegionRect thumb = menu->ThumbRect();
    ASSERT_LT(thumb.bottom - thumb.top, 16);
    const int32_t centre = (thumb.top + thumb.bottom) / 2;
    const int32_t x = (thumb.left + thumb.right) / 2;
    Press(x, centre + 7);
    Move(x, centre + 17);
    EXPECT_LT(menu->GetScrollY(), -row);
    Release(x, centre + 17);
    EXPECT_TRUE(menu->IsOpen());
    PopupMenu::CloseAll();
}

TEST_F(PopupMenuTest, SecondOpenDoesNotTakeOverTheOpenMenu)
{
    auto first = MakeMenu(2);
    auto second = MakeMenu(2);
    first->Open(10, 10, &form, true, true);
    second->Open(50, 10, &form, true, true);
    EXPECT_EQ(PopupMenu::GetOpenMenu(), first.get());
    EXPECT_EQ(Stack().GetOverlayForm().FindControl(9), first.get());
    PopupMenu::CloseAll();
    EXPECT_EQ(PopupMenu::GetOpenMenu(), nullptr);
}

TEST_F(PopupMenuTest, MenuDestroyedWhileOpenLeavesNothingBehind)
{
    auto menu = MakeMenu(3);
    menu->Open(10, 10, &form, true, true);
    Move(20, 20); // the menu is now also the menu under the mouse
    ASSERT_EQ(PopupMenu::GetOpenMenu(), menu.get());
    menu.reset();
    EXPECT_EQ(PopupMenu::GetOpenMenu(), nullptr);
    EXPECT_FALSE(Stack().GetOverlayForm().IsActive());
    EXPECT_TRUE(Stack().GetOverlayForm().Controls().empty());
    EXPECT_EQ(Stack().GetOverlayForm().GetCaptureControl(), nullptr);
    Stack().RemoveAllLayers();
    host.SetStack(nullptr, true);

    // A wheel notch on another menu reaches no dead menu.
    auto other = MakeMenu(2);
    VT::AFW::MouseWheelInfo wheel{0, 0, 0, -120};
    EXPECT_TRUE(other->HandleEvent(VT::AFW::kEventMouseWheel, &wheel));
}

TEST_F(PopupMenuTest, ItemEditsRefuseBadIndices)
{
    PopupMenu menu;
    EXPECT_FALSE(menu.SetItemText(0, "a", nullptr));
    const int32_t index = menu.AppendItem("long text", "short", 4);
    EXPECT_EQ(menu.Item(index).caption, "short");
    EXPECT_FALSE(menu.SetItemValue(1, 3));
    EXPECT_FALSE(menu.SetItemValue(-1, 3));
    EXPECT_EQ(menu.Item(0).value, 4u);
    EXPECT_EQ(menu.IndexAt(0, 0), -1);
}
