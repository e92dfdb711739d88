#include "player_ui/ProgressDialog.h"

#include "tests/player_ui/DialogFixture.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

using dialogtest::DialogTest;

class ProgressDialogTest : public DialogTest
{
protected:
    // The bar position after the next timer tick.
    static int32_t BarAfterTick(ProgressDialog& dialog)
    {
        Tick();
        dialog.Update(nullptr, -1.0f, -1.0f, true, nullptr);
        return os::GetProgressPosition(dialog.Window(), ProgressDialog::kBarId);
    }
    static std::string Status(const ProgressDialog& dialog)
    {
        return os::GetDlgItemText(dialog.Window(), ProgressDialog::kStatusId);
    }
    // A click on Cancel as a person makes it, inside a pump of dialog.
    void ClickCancelIn(ProgressDialog& pumped, os::Hwnd window)
    {
        dialogs.script = [window](const os::DialogRequest& request) {
            if (request.window == window)
                os::ClickDlgItem(window, ProgressDialog::kCancelId);
            return os::kDialogContinue;
        };
        pumped.Update(nullptr, -1.0f, -1.0f, true, nullptr);
        dialogs.script = nullptr;
    }
};

// A stored path in the heading or the line shows as the host names it (drive C is the root);
// other lines as they are.
TEST_F(ProgressDialogTest, PathsShowAsHostPaths)
{
    ProgressDialog dialog(HeapString("C:\\tmp\\Demo\\1.vpi"), true, HeapString("loading patch: "));
    ASSERT_NE(dialog.Window(), 0u);
    EXPECT_EQ(os::GetDlgItemText(dialog.Window(), ProgressDialog::kHeadingId), "loading patch: /tmp/Demo/1.vpi");
    const struct
    {
        const char* line;
        const char* shown;
    } lines[] = {
        {"C:\\tmp\\samples", "searching: /tmp/samples"},
        {"QuickSearch database (5 %)", "searching: QuickSearch database (5 %)"},
    };
    for (const auto& l : lines) {
        dialog.Update(l.line, -1.0f, -1.0f, false, "searching: ");
        Tick();
        dialog.Update(nullptr, -1.0f, -1.0f, true, nullptr);
        EXPECT_EQ(Status(dialog), l.shown);
    }
}

TEST_F(ProgressDialogTest, ShowsTheHeadingAndTheBarFollowsBaseFractionAndScale)
{
    ProgressDialog dialog(HeapString("piano.vpi"), true, HeapString("loading patch: "));
    ASSERT_NE(dialog.Window(), 0u);
    EXPECT_TRUE(os::IsWindowVisible(dialog.Window()));
    EXPECT_EQ(os::GetDlgItemText(dialog.Window(), ProgressDialog::kHeadingId), "loading patch: piano.vpi");
    EXPECT_TRUE(os::IsDlgItemEnabled(dialog.Window(), ProgressDialog::kCancelId));
    EXPECT_EQ(ProgressDialog::Top(), &dialog);

    struct Case
    {
        float base, fraction, scale;
        int32_t bar;
    };
    const Case cases[] = {
        {0.5f, 0.333f, 1.0f, 83},     // truncated toward zero
        {-1.0f, 0.25f, 1.0f, 75},     // a negative base keeps 0.5
        {0.25f, 0.5f, 0.5f, 50},      // an importer's step of a multi-step run
        {0.9f, 0.5f, 1.0f, 100},      // limited to the bar's range
        {-1.0f, NAN, 1.0f, 100},      // NaN keeps the fraction
        {0.0f, 0.0f, INFINITY, 100},  // 0 x infinity: not a number, the bar stays
    };
    for (const Case& c : cases) {
        dialog.scale = c.scale;
        dialog.Update(nullptr, c.base, c.fraction, true, nullptr);
        EXPECT_EQ(BarAfterTick(dialog), c.bar) << c.base << " " << c.fraction << " " << c.scale;
    }
}

TEST_F(ProgressDialogTest, UpdateKeepsNullsReturnsTheFlagOnlyWhenPumping)
{
    ProgressDialog dialog(HeapString("loading..."), true, HeapString());
    dialog.Update("a.wav>", 0.25f, 0.5f, true, "loading sample <");
    dialog.needsRefresh = false;
    dialog.cancelled = true;
    EXPECT_TRUE(dialog.Update(nullptr, -1.0f, -1.0f, true, nullptr));
    EXPECT_STREQ(dialog.text.GetText(), "a.wav>");
    EXPECT_STREQ(dialog.textPrefix.GetText(), "loading sample <");
    EXPECT_EQ(dialog.base, 0.25f);
    EXPECT_EQ(dialog.fraction, 0.5f);
    EXPECT_TRUE(dialog.needsRefresh);
    EXPECT_FALSE(dialog.Update(nullptr, -1.0f, -1.0f, false, nullptr));
    EXPECT_TRUE(dialog.cancelled);
}

TEST_F(ProgressDialogTest, ControlsChangeOncePerTimerPeriodWithTheAbbreviatedStatus)
{
    ProgressDialog dialog(HeapString("reloading samples"), false, HeapString());
    for (int i = 0; i < 10; ++i)
        dialog.Update(std::to_string(i).c_str(), 0.1f * float(i), 0.0f, true, "line ");
    EXPECT_EQ(Status(dialog), "");
    EXPECT_EQ(os::GetProgressPosition(dialog.Window(), ProgressDialog::kBarId), 0);
    Tick();
    dialog.Update(nullptr, -1.0f, -1.0f, true, nullptr);
    EXPECT_EQ(Status(dialog), "line 9");
    EXPECT_EQ(os::GetProgressPosition(dialog.Window(), ProgressDialog::kBarId), 90);

    // 251 dialog units are 502 pixels, 83 characters; "line " leaves 77 for the text.
    const std::string longText = "samples/" + std::string(100, 'x') + "/kick.wav";
    dialog.Update(longText.c_str(), -1.0f, -1.0f, true, nullptr);
    Tick();
    dialog.Update(nullptr, -1.0f, -1.0f, true, nullptr);
    const std::string shown = Status(dialog);
    EXPECT_EQ(shown.substr(0, 11), "line sam...");
    EXPECT_EQ(shown.substr(shown.size() - 9), "/kick.wav");
    EXPECT_LE(MeasureTextWidth(shown.c_str()), 502);
    EXPECT_GT(MeasureTextWidth(shown.c_str()), 502 - 6);

    // A prefix wider than the line leaves the text whole.
    const std::string widePrefix(90, 'p');
    dialog.Update("unshortened text", -1.0f, -1.0f, true, widePrefix.c_str());
    Tick();
    dialog.Update(nullptr, -1.0f, -1.0f, true, nullptr);
    EXPECT_EQ(Status(dialog), widePrefix + "unshortened text");
}

TEST_F(ProgressDialogTest, CancelAsksFirstAndNestedDialogsWorkOnTheTop)
{
    ProgressDialog outer(HeapString("analyzing samples"), true, HeapString());
    {
        ProgressDialog inner(HeapString("searching..."), true, HeapString());
        EXPECT_EQ(ProgressDialog::Top(), &inner);

        // A No leaves the flag clear and the operation goes on.
        messages.Answer(os::MessageAnswer::No);
        ClickCancelIn(inner, inner.Window());
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "Do you really want to cancel?");
        EXPECT_EQ(messages.shown[0].buttons, os::MessageButtons::YesNo);
        EXPECT_FALSE(inner.cancelled);

        // A click in the outer window, confirmed, cancels the top one.
        messages.Answer(os::MessageAnswer::Yes);
        ClickCancelIn(outer, outer.Window());
        EXPECT_TRUE(inner.cancelled);
        EXPECT_FALSE(outer.cancelled);

        // The outer window's timer shows the top's values.
        inner.Update("inner line", 0.5f, 0.0f, false, nullptr);
        os::SendMessage(outer.Window(), os::kWmTimer, 1, 0);
        EXPECT_EQ(os::GetDlgItemText(outer.Window(), ProgressDialog::kStatusId), "inner line");
        EXPECT_EQ(os::GetProgressPosition(outer.Window(), ProgressDialog::kBarId), 50);
    }
    EXPECT_EQ(ProgressDialog::Top(), &outer);
}

TEST_F(ProgressDialogTest, WithoutCancelEscapeAndCloseDoNothing)
{
    ProgressDialog dialog(HeapString("reloading samples"), false, HeapString());
    EXPECT_FALSE(os::IsDlgItemEnabled(dialog.Window(), ProgressDialog::kCancelId));
    EXPECT_FALSE(os::ClickDlgItem(dialog.Window(), ProgressDialog::kCancelId));
    os::SetFocus(dialog.Window());
    os::InjectKey(os::kVkEscape, 1, false, true, 0);
    os::InjectKey(os::kVkEscape, 1, false, false, 0);
    os::InjectClose(dialog.Window());
    EXPECT_FALSE(dialog.Update(nullptr, -1.0f, -1.0f, true, nullptr));
    os::PumpWindowMessages();
    EXPECT_TRUE(os::IsWindow(dialog.Window()));
    EXPECT_TRUE(messages.shown.empty());
}

// Closing removes the closing dialog's own entry: the lower one destroyed first leaves nothing of
// it behind for the top's timer and Cancel.
TEST_F(ProgressDialogTest, DestroyedOutOfOrderLeavesNoStaleEntry)
{
    auto lower = std::make_unique<ProgressDialog>(HeapString("loading..."), true, HeapString());
    ProgressDialog top(HeapString("searching..."), true, HeapString());
    lower.reset();
    EXPECT_EQ(ProgressDialog::Top(), &top);
    top.Update("still here", 0.5f, 0.0f, false, nullptr);
    Tick();
    top.Update(nullptr, -1.0f, -1.0f, true, nullptr);
    EXPECT_EQ(Status(top), "still here");
    messages.Answer(os::MessageAnswer::Yes);
    ClickCancelIn(top, top.Window());
    EXPECT_TRUE(top.cancelled);
}

TEST_F(ProgressDialogTest, HeadlessDefaultLeavesTheWindowOpenSilently)
{
    os::SetDialogPresenter(nullptr);
    testing::internal::CaptureStderr();
    {
        ProgressDialog dialog(HeapString("loading..."), true, HeapString());
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(dialog.Update("x", 0.0f, 0.0f, true, nullptr));
        EXPECT_TRUE(os::IsWindowVisible(dialog.Window()));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace

// The host's stop cancels what a person could cancel, at the next pumped update and without the
// question Cancel asks; work whose dialog has no Cancel goes on.
TEST_F(ProgressDialogTest, AStopCancelsWhatCancelCouldCancelWithoutAsking)
{
    for (const bool cancelEnabled : {true, false}) {
        ProgressDialog dialog(HeapString("loading..."), cancelEnabled, HeapString());
        EXPECT_FALSE(dialog.Update(nullptr, 0.5f, -1.0f, true, nullptr));
        OsRequestStop();
        EXPECT_FALSE(dialog.Update(nullptr, 0.6f, -1.0f, false, nullptr)) << "without a pump nothing is read";
        EXPECT_EQ(dialog.Update(nullptr, 0.7f, -1.0f, true, nullptr), cancelEnabled);
        os::ClearStopRequest();
        EXPECT_EQ(dialog.cancelled, cancelEnabled);
    }
    EXPECT_TRUE(messages.shown.empty());
}
