// The keyboard's way through a form: Tab and Shift+Tab move the focus over the controls, the
// focused control shows a frame, Space presses a focused button, a click takes the frame away.
#include "afw/Window.h"
#include "tests/wdg/ControlStage.h"
#include "wdg/Switch.h"
#include "wdg/ValueEdit.h"

#include <vector>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

constexpr int32_t kTab = 6;
constexpr int32_t kSpace = 19;
constexpr int32_t kShift = 0x10000000;

class KeyboardFocusTest : public ControlStage
{
protected:
    KeyboardFocusTest()
    {
        first = Add(new Switch(), 1, {20, 20, 40, 30});
        first->SetMode(4); // a check box
        second = Add(new Switch(), 2, {60, 20, 80, 30});
        second->SetMode(4);
        field = Add(new ValueEdit(), 3, {100, 20, 160, 30});
        first->AddListener(&listener);
        second->AddListener(&listener);
    }
    // The pixels of a control's outline in the back buffer after a full composite.
    std::vector<uint32_t> Outline(const Control& control)
    {
        Composite();
        const VT::PXL::RegionRect& r = control.GetRect();
        std::vector<uint32_t> pixels;
        for (int32_t x = r.left; x < r.right; ++x) {
            pixels.push_back(Pixel(x, r.top));
            pixels.push_back(Pixel(x, r.bottom - 1));
        }
        return pixels;
    }

    Switch* first = nullptr;
    Switch* second = nullptr;
    ValueEdit* field = nullptr;
    HearingListener listener;
};

} // namespace

TEST_F(KeyboardFocusTest, TabMovesAShownFocusAndSpacePressesTheButton)
{
    const std::vector<uint32_t> plain = Outline(*first);
    EXPECT_TRUE(KeyDown(kTab));
    EXPECT_EQ(Stack().GetFocusControl(), first);
    EXPECT_TRUE(Stack().IsFocusShown());
    EXPECT_NE(Outline(*first), plain) << "the focused check box shows no frame";

    // Space toggles the focused check box, which keeps the focus and its frame.
    EXPECT_TRUE(KeyDown(kSpace));
    EXPECT_EQ(first->GetState(), 1);
    EXPECT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(Stack().GetFocusControl(), first);
    EXPECT_TRUE(Stack().IsFocusShown());

    // On through the form and round; Shift+Tab goes back.
    const std::vector<Control*> order = {second, field, first};
    for (Control* expected : order) {
        KeyDown(kTab);
        EXPECT_EQ(Stack().GetFocusControl(), expected) << expected->GetId();
    }
    KeyDown(kTab | kShift);
    EXPECT_EQ(Stack().GetFocusControl(), field);
    EXPECT_TRUE(field->IsFocused());
    KeyDown(kTab | kShift);
    EXPECT_EQ(Stack().GetFocusControl(), second);
    EXPECT_FALSE(field->IsFocused());

    // A click on another control takes the frame away; Space then presses nothing.
    const std::vector<uint32_t> framed = Outline(*second);
    Press(30, 25);
    Release(30, 25);
    EXPECT_EQ(first->GetState(), 0);
    EXPECT_FALSE(Stack().IsFocusShown());
    EXPECT_NE(Outline(*second), framed);
    listener.heard.clear();
    KeyDown(kSpace);
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_EQ(second->GetState(), 0);
}

TEST_F(KeyboardFocusTest, DisabledAndHiddenControlsAreSkipped)
{
    second->SetEnabled(false);
    field->SetVisible(false);
    KeyDown(kTab);
    EXPECT_EQ(Stack().GetFocusControl(), first);
    KeyDown(kTab);
    EXPECT_EQ(Stack().GetFocusControl(), first) << "the only tab stop keeps the focus";
}
