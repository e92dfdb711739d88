// Clicks in quick succession: the window system reports every second press as a double click;
// a control that gives a double click no meaning of its own counts it as the click it is.
#include "tests/wdg/ControlStage.h"
#include "wdg/ButtonMenu.h"
#include "wdg/Switch.h"

using namespace VT::WDG;
using namespace wdgtest;

namespace {

using QuickClickTest = ControlStage;

} // namespace

TEST_F(QuickClickTest, EveryClickOfAFastSeriesCountsOnASwitch)
{
    struct Case
    {
        const char* what;
        int32_t mode;
        bool pressedFrames;
        size_t noticesPerClick;
    };
    const Case cases[] = {
        {"check box (mode 4)", 4, false, 1},
        {"toggle on press (mode 0)", 0, false, 1},
        {"push button with pressed frames (mode 1)", 1, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HearingListener listener;
        auto* sw = Add(new Switch(), 1, {20, 20, 30, 26});
        sw->SetMode(c.mode);
        sw->SetOptions(false, c.pressedFrames, false, true, false); // no double click as press set
        sw->AddListener(&listener);
        int32_t flips = 0;
        int32_t last = sw->GetState();
        for (int32_t i = 0; i < 20; ++i) {
            Mouse(25, 23, i % 2 == 0 ? 1 : 3);
            Mouse(25, 23, 2);
            flips += sw->GetState() != last ? 1 : 0;
            last = sw->GetState();
        }
        EXPECT_EQ(listener.heard.size(), 20 * c.noticesPerClick);
        if (c.mode != 1) {
            EXPECT_EQ(flips, 20) << "every click toggles the check box";
        }
        form.DeleteControl(1);
    }
}

TEST_F(QuickClickTest, AQuickClickOnAMenuButtonOpensItsMenu)
{
    PopupMenu::SetDefaultStyle(kTestFont, 0xFFB0B0B0, 0xFFFFFFFF, 0xFF0F0F0F, 0xFFF0F0F0, false);
    auto* button = Add(new ButtonMenu(), 5, {20, 20, 60, 30});
    button->Menu().AppendItem("one", nullptr, 0);
    button->Menu().AppendItem("two", nullptr, 1);
    // The second press of a double click, right after the menu closed.
    Mouse(25, 25, 3);
    EXPECT_TRUE(button->Menu().IsOpen());
    PopupMenu::CloseAll();
}
