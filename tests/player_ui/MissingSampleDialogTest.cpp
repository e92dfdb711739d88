#include "player_ui/MissingSampleDialog.h"

#include "model/MissingSampleSearch.h"
#include "os/gui/DialogManager.h"
#include "tests/player_ui/DialogFixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern const os::ResourceTable notara_library_resources;

namespace {

using dialogtest::DialogTest;

class MissingSampleDialogTest : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        savedPreference = MissingSampleSearch::nonInteractive;
        MissingSampleSearch::nonInteractive = false;
    }
    void TearDown() override
    {
        MissingSampleSearch::nonInteractive = savedPreference;
        DialogTest::TearDown();
    }
    int Show(bool find, bool autoFind)
    {
        MissingSampleDialog dialog;
        dialog.findEnabled = find;
        dialog.autoFindEnabled = autoFind;
        return dialog.Show(HeapString("C:\\Samples\\kick.wav"));
    }
    // Clicks id at the first question.
    void ClickAtOnce(int32_t id)
    {
        dialogs.script = [id](const os::DialogRequest& request) {
            os::ClickDlgItem(request.window, id);
            return os::kDialogContinue;
        };
    }
    bool savedPreference = false;
};

TEST_F(MissingSampleDialogTest, EachButtonGivesItsAnswer)
{
    const std::pair<int32_t, int> table[] = {
        {MissingSampleDialog::kIgnoreId, MissingSampleUi::kIgnore},
        {MissingSampleDialog::kFindId, MissingSampleUi::kFind},
        {MissingSampleDialog::kAutoFindId, MissingSampleUi::kAutoFind},
        {MissingSampleDialog::kAbortId, MissingSampleUi::kAbort},
        {MissingSampleDialog::kRetryId, MissingSampleUi::kRetry},
    };
    for (const auto& [id, answer] : table) {
        ClickAtOnce(id);
        EXPECT_EQ(Show(true, true), answer) << id;
    }
    EXPECT_EQ(dialogs.asked.front(), MissingSampleDialog::kTemplateId);

    // A dialog that cannot be made.
    app.SetModuleInstance(nullptr);
    EXPECT_EQ(Show(true, true), MissingSampleUi::kFailed);
}

TEST_F(MissingSampleDialogTest, OnlyTheButtonsEndItAndTheBoxWritesThePreferenceAtOnce)
{
    std::string shownText;
    bool autoEnabled = true;
    bool boxEnabled = true;
    dialogs.script = [&](const os::DialogRequest& request) {
        const os::Hwnd window = request.window;
        switch (request.iteration) {
        case 0:
            shownText = os::GetDlgItemText(window, MissingSampleDialog::kTextId);
            autoEnabled = os::IsDlgItemEnabled(window, MissingSampleDialog::kAutoFindId);
            boxEnabled = os::IsDlgItemEnabled(window, MissingSampleDialog::kNonInteractiveId);
            os::InjectKey(os::kVkEscape, 1, false, true, 0);
            return os::kDialogContinue;
        case 1:
            os::InjectClose(window);
            return os::kDialogContinue;
        case 2:
            os::ClickDlgItem(window, MissingSampleDialog::kNonInteractiveId);
            EXPECT_TRUE(MissingSampleSearch::nonInteractive);
            os::ClickDlgItem(window, MissingSampleDialog::kIgnoreId);
            return os::kDialogContinue;
        default:
            ADD_FAILURE() << "still open";
            return os::DialogEnd(99);
        }
    };
    EXPECT_EQ(Show(true, true), MissingSampleUi::kIgnore);
    // Where the sample was expected, as the host names it (drive C is the root).
    EXPECT_EQ(shownText, "/Samples/kick.wav");
    EXPECT_TRUE(autoEnabled);
    EXPECT_TRUE(boxEnabled);
    EXPECT_TRUE(MissingSampleSearch::nonInteractive);
}

TEST_F(MissingSampleDialogTest, WithoutAutoFindTheBoxIsDisabledButShowsThePreference)
{
    MissingSampleSearch::nonInteractive = true;
    dialogs.script = [](const os::DialogRequest& request) {
        const os::Hwnd window = request.window;
        EXPECT_FALSE(os::IsDlgItemEnabled(window, MissingSampleDialog::kAutoFindId));
        EXPECT_FALSE(os::IsDlgItemEnabled(window, MissingSampleDialog::kNonInteractiveId));
        EXPECT_TRUE(os::IsDlgButtonChecked(window, MissingSampleDialog::kNonInteractiveId));
        EXPECT_FALSE(os::IsDlgItemEnabled(window, MissingSampleDialog::kFindId));
        EXPECT_FALSE(os::ClickDlgItem(window, MissingSampleDialog::kAutoFindId));
        os::ClickDlgItem(window, MissingSampleDialog::kRetryId);
        return os::kDialogContinue;
    };
    EXPECT_EQ(Show(false, false), MissingSampleUi::kRetry);
}

// Tab walks the controls in reading order (the path, Auto-Find with its box, the bottom row left to
// right) and round again; Shift+Tab walks it backwards; a disabled control is passed over.
TEST_F(MissingSampleDialogTest, TabFollowsTheReadingOrderAndShiftTabWalksItBack)
{
    using D = MissingSampleDialog;
    struct Case {
        bool find;
        bool autoFind;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {true, true, {D::kTextId, D::kAutoFindId, D::kNonInteractiveId, D::kFindId, D::kRetryId, D::kIgnoreId, D::kAbortId}},
        {false, true, {D::kTextId, D::kAutoFindId, D::kNonInteractiveId, D::kRetryId, D::kIgnoreId, D::kAbortId}},
        {true, false, {D::kTextId, D::kFindId, D::kRetryId, D::kIgnoreId, D::kAbortId}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> forward;
        std::vector<int32_t> backward;
        dialogs.script = [&](const os::DialogRequest& request) {
            const os::Hwnd window = request.window;
            auto focusedId = [&] {
                for (int32_t id = D::kTextId; id <= D::kNonInteractiveId; ++id)
                    if (os::GetFocus() == os::GetDlgItem(window, id))
                        return id;
                return -1;
            };
            auto press = [](bool shift) {
                const uint32_t modifiers = shift ? uint32_t(os::kModShift) : 0u;
                os::InjectKey(os::kVkTab, 0, false, true, modifiers);
                os::InjectKey(os::kVkTab, 0, false, false, modifiers);
                os::PumpWindowMessages();
            };
            os::SetFocus(os::GetDlgItem(window, D::kTextId));
            os::PumpWindowMessages();
            for (size_t i = 0; i <= c.order.size(); ++i) {
                forward.push_back(focusedId());
                press(false);
            }
            os::SetFocus(os::GetDlgItem(window, D::kTextId));
            os::PumpWindowMessages();
            for (size_t i = 0; i <= c.order.size(); ++i) {
                backward.push_back(focusedId());
                press(true);
            }
            os::ClickDlgItem(window, D::kIgnoreId);
            return os::kDialogContinue;
        };
        EXPECT_EQ(Show(c.find, c.autoFind), MissingSampleUi::kIgnore);
        std::vector<int32_t> expected = c.order;
        expected.push_back(D::kTextId);
        EXPECT_EQ(forward, expected) << c.find << c.autoFind;
        // Back from the path: the last control first, then down to the path again.
        std::vector<int32_t> expectedBack{D::kTextId};
        expectedBack.insert(expectedBack.end(), c.order.rbegin(), c.order.rend() - 1);
        expectedBack.push_back(D::kTextId);
        EXPECT_EQ(backward, expectedBack) << c.find << c.autoFind;
    }
}

TEST_F(MissingSampleDialogTest, UnscriptedItAnswersAutoFindWhileEnabledElseNothing)
{
    os::SetDialogPresenter(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Show(true, true), MissingSampleUi::kAutoFind);
    EXPECT_EQ(Show(true, false), MissingSampleUi::kFailed);
    // The answers go to the debug output only.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// After an Auto-Find that found nothing the question says so, once; every question lies wholly on
// the screen, centred on it when nothing owns it, also on a screen smaller than the dialog's
// place in its template.
TEST_F(MissingSampleDialogTest, AfterNothingFoundTheQuestionSaysSoAndItLiesCentredOnTheScreen)
{
    MissingSampleDialogUi ui;
    std::vector<std::string> questions;
    std::vector<os::Rect> places;
    dialogs.script = [&](const os::DialogRequest& request) {
        questions.push_back(os::GetDlgItemText(request.window, MissingSampleDialog::kQuestionId));
        os::Rect r{};
        os::GetWindowRect(request.window, &r);
        places.push_back(r);
        os::ClickDlgItem(request.window, MissingSampleDialog::kIgnoreId);
        return os::kDialogContinue;
    };
    const HeapString where("C:\\Samples\\kick.wav");
    ui.NothingFound();
    EXPECT_EQ(ui.Ask(where, true, false), MissingSampleUi::kIgnore);
    EXPECT_EQ(ui.Ask(where, true, true), MissingSampleUi::kIgnore);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], MissingSampleDialog::kNothingFoundText);
    EXPECT_EQ(questions[1], "find it automatically or locate it manually?");
    const os::Rect work = os::GetWorkArea();
    for (const os::Rect& r : places) {
        EXPECT_GE(r.left, work.left);
        EXPECT_GE(r.top, work.top);
        EXPECT_LE(r.right, work.right);
        EXPECT_LE(r.bottom, work.bottom);
        EXPECT_LE(std::abs((r.left - work.left) - (work.right - r.right)), 1);
        EXPECT_LE(std::abs((r.top - work.top) - (work.bottom - r.bottom)), 1);
    }
}

// The static texts of the shipped dialogs are whole in the dialog font (fixed cells), and so is
// the question after an Auto-Find that found nothing.
TEST_F(MissingSampleDialogTest, StaticTextsOfTheShippedDialogsAreWhole)
{
    const int32_t units = os::GetDialogBaseUnits();
    const int32_t ux = units & 0xFFFF;
    const int32_t cell = 6;
    for (int32_t id : {200, 300, 400}) {
        const os::ResourceEntry* entry = os::FindResource(&notara_library_resources, id, "DIALOG");
        ASSERT_NE(entry, nullptr) << id;
        os::DialogTextTemplate parsed;
        ASSERT_TRUE(os::ParseDialogText(reinterpret_cast<const char*>(entry->data), entry->size, parsed)) << id;
        for (const os::DialogControlTemplate& control : parsed.controls) {
            if (control.kind != os::ControlKind::kStatic)
                continue;
            const int32_t width = control.width * ux / 4;
            EXPECT_LE(int32_t(control.text.size()) * cell, width) << id << " \"" << control.text << "\"";
            if (control.id == MissingSampleDialog::kQuestionId) {
                EXPECT_LE(int32_t(std::strlen(MissingSampleDialog::kNothingFoundText)) * cell, width);
            }
        }
    }
}

} // namespace
