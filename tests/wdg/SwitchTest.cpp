#include "afw/Application.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/wdg/ControlStage.h"
#include "wdg/Switch.h"

#include <string>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

int32_t PickState(int32_t, void* data)
{
    return static_cast<SwitchNotice*>(data)->state;
}

std::vector<std::string> g_opened;
bool g_openResult = true;
bool RecordOpen(const char* text)
{
    g_opened.emplace_back(text ? text : "");
    return g_openResult;
}

class SwitchTest : public ControlStage
{
protected:
    SwitchTest() { g_opened.clear(); }
    Switch* AddSwitch(int32_t mode, bool toggle, bool pressedFrames)
    {
        auto* sw = Add(new Switch(), 1, {20, 20, 30, 26});
        sw->SetMode(mode);
        sw->SetToggle(toggle);
        sw->SetOptions(false, pressedFrames, false, false, false);
        sw->AddListener(&listener);
        return sw;
    }

    HearingListener listener{PickState};
};

} // namespace

TEST_F(SwitchTest, ModesToggleAndPressedFrames)
{
    struct Case
    {
        int32_t mode;
        bool toggle;
        bool pressedFrames;
        int32_t stateAfterPress;
        int32_t stateAfterRelease;
        size_t notices;
        bool captured;
    };
    const Case cases[] = {
        {0, false, false, 0, 0, 1, false}, {0, true, false, 1, 1, 1, false}, {0, true, true, 1, 1, 1, true},
        {1, true, true, 1, 0, 2, true},    {1, true, false, 1, 1, 2, true},  {2, false, false, 0, 0, 1, true},
        {3, true, true, 0, 0, 2, false},   {4, true, true, 0, 1, 1, true},   {4, true, false, 1, 1, 1, true},
        {5, false, false, 0, 0, 2, false}, // a link takes no capture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " toggle " << c.toggle << " pressed " << c.pressedFrames);
        listener.heard.clear();
        listener.handles = true; // mode 5 opens nothing while a listener takes the click
        Switch* sw = AddSwitch(c.mode, c.toggle, c.pressedFrames);
        Press(25, 23);
        EXPECT_EQ(sw->GetState(), c.stateAfterPress);
        EXPECT_EQ(form.GetCaptureControl() == sw, c.captured);
        EXPECT_EQ(sw->GetPressedCount(), c.pressedFrames && c.captured ? 1u : 0u);
        Release(25, 23);
        EXPECT_EQ(sw->GetState(), c.stateAfterRelease);
        EXPECT_EQ(form.GetCaptureControl(), nullptr);
        EXPECT_EQ(sw->GetPressedCount(), 0u);
        ASSERT_EQ(listener.heard.size(), c.notices);
        for (const Heard& h : listener.heard)
            EXPECT_EQ(h.code, 100001);
        EXPECT_EQ(listener.heard.back().value, c.stateAfterRelease);
        form.DeleteControl(1);
    }
    EXPECT_TRUE(g_opened.empty());
}

TEST_F(SwitchTest, ReleaseWithoutPressAndDoubleClickAsPress)
{
    Switch* sw = AddSwitch(1, true, false);
    Release(25, 23);
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_EQ(sw->GetState(), 0);

    sw->SetMode(0);
    sw->SetOptions(false, false, false, false, true);
    Press(25, 23);
    Release(25, 23);
    Mouse(25, 23, 3);
    EXPECT_EQ(sw->GetState(), 0); // flipped twice
    EXPECT_EQ(listener.heard.size(), 2u);
}

TEST_F(SwitchTest, AutoRepeatRunsOnControlTicksUntilRelease)
{
    Switch* sw = AddSwitch(2, false, false);
    sw->SetRepeat(1, 2); // the timer fires every second form tick
    Press(25, 23);
    ASSERT_EQ(listener.heard.size(), 1u);
    Tick(4); // two timer events count the delay down
    EXPECT_EQ(listener.heard.size(), 1u);
    Tick(4);
    EXPECT_EQ(listener.heard.size(), 3u);
    Release(25, 23);
    Tick(6);
    EXPECT_EQ(listener.heard.size(), 3u);
}

TEST_F(SwitchTest, AutoRepeatStopsWhenTheCaptureIsLost)
{
    Switch* sw = AddSwitch(2, false, false);
    sw->SetRepeat(0, 1);
    Press(25, 23);
    Tick(4);
    const size_t heard = listener.heard.size();
    ASSERT_GT(heard, 1u);
    sw->HandleEvent(kEventCaptureLost, nullptr);
    EXPECT_EQ(form.GetCaptureControl(), nullptr);
    Tick(6);
    EXPECT_EQ(listener.heard.size(), heard);
}

TEST_F(SwitchTest, FrameDrawnFollowsStatePressHoverAndEnabled)
{
    Switch* sw = AddSwitch(0, true, false);
    sw->SetBackgroundMode(2);
    sw->SetBackgroundPicture(kStrip7);
    sw->SetOptions(false, true, true, false, false);
    EXPECT_EQ(sw->GetFramesPerState(), 3u); // (7 - 1) / 2
    EXPECT_EQ(sw->GetRect().right - sw->GetRect().left, 10);
    sw->SetState(1);
    Composite();
    EXPECT_EQ(Pixel(21, 21), FrameColour(1));
    sw->AdjustCounter(true);
    Composite();
    EXPECT_EQ(Pixel(21, 21), FrameColour(4));
    sw->AdjustCounter(false);
    sw->SetEnabled(false);
    Composite();
    EXPECT_EQ(Pixel(21, 21), FrameColour(6));
    sw->SetEnabled(true);

    // Hover frames after the pressed group: 7 frames in three groups of 2.
    sw->SetOptions(true, true, false, false, false);
    EXPECT_EQ(sw->GetFramesPerState(), 2u);
    sw->SetState(0);
    Move(25, 23);
    EXPECT_EQ(sw->GetHoverCount(), 1u);
    Composite();
    EXPECT_EQ(Pixel(21, 21), FrameColour(4));
    Move(100, 100);
    EXPECT_EQ(sw->GetHoverCount(), 0u);
    Composite();
    EXPECT_EQ(Pixel(21, 21), FrameColour(0));
}

TEST_F(SwitchTest, LinkOpensOnReleaseWhenNoListenerTakesIt)
{
    const auto previous = VT::AFW::Application::SetShellOpenHook(RecordOpen);
    notara::test::ScriptedPresenter presenter;
    Switch* sw = AddSwitch(5, false, false);
    sw->SetLink("https://example.invalid/help");
    listener.handles = true;
    Press(25, 23);
    Release(25, 23);
    EXPECT_TRUE(g_opened.empty());

    listener.handles = false;
    Press(25, 23);
    Release(25, 23);
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0], "https://example.invalid/help");
    EXPECT_TRUE(presenter.shown.empty());

    g_openResult = false;
    Press(25, 23);
    Release(25, 23);
    g_openResult = true;
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].text, "Problems while starting the Internet browser!");
    VT::AFW::Application::SetShellOpenHook(previous);
}
