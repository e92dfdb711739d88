#pragma once

// The player's dialogs on the headless backend: the library's resources as the module, a clock
// the test moves, a dialog presenter that runs the test's script, and a scripted message box.
#include "afw/Application.h"
#include "os/DialogPresenter.h"
#include "os/FileDialogPresenter.h"
#include "os/MessagePump.h"
#include "os/Resource.h"
#include "os/gui/DialogManager.h"
#include "os/gui/Gui.h"
#include "player_ui/FileDialog.h"
#include "tests/common/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

extern const os::ResourceTable notara_library_resources;

namespace dialogtest {

class LibraryApplication : public VT::AFW::Application
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};

// Answers each question of the dialog presenter with the script's function (Continue without one).
class ScriptedDialogs : public os::DialogPresenter
{
public:
    int Present(const os::DialogRequest& request) override
    {
        asked.push_back(request.dialogId);
        return script ? script(request) : os::kDialogContinue;
    }
    std::function<int(const os::DialogRequest&)> script;
    std::vector<int32_t> asked;
};

// Answers each file dialog with the script's function; records the requests.
class ScriptedFiles : public os::FileDialogPresenter
{
public:
    bool Present(const os::FileDialogRequest& request, os::FileDialogSession& session, std::string& chosen) override
    {
        requests.push_back(request);
        return script ? script(request, session, chosen) : false;
    }
    std::function<bool(const os::FileDialogRequest&, os::FileDialogSession&, std::string&)> script;
    std::vector<os::FileDialogRequest> requests;
};

inline uint64_t g_now = 1000;
inline uint64_t TestClock()
{
    return g_now;
}

class DialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(os::SetGuiThread() || os::IsGuiThread());
        os::SelectGuiBackend(os::GuiBackend::kHeadless);
        app.SetModuleInstance(&notara_library_resources);
        previousClock = os::SetTimerClock(TestClock);
        previousDialogs = os::SetDialogPresenter(&dialogs);
        previousFiles = os::SetFileDialogPresenter(&files);
        // The lower layers' file questions go to the player's file dialog, as its start-up sets.
        previousQuestions = SetFileQuestionPresenter(&questions);
    }
    void TearDown() override
    {
        SetFileQuestionPresenter(previousQuestions);
        os::SetFileDialogPresenter(previousFiles);
        os::SetDialogPresenter(previousDialogs);
        os::SetTimerClock(previousClock);
    }
    // Moves the clock on past the next timer period.
    static void Tick(uint64_t ms = 100) { g_now += ms; }

    LibraryApplication app;
    ScriptedDialogs dialogs;
    ScriptedFiles files;
    notara::test::ScriptedPresenter messages;
    os::TimerClock previousClock = nullptr;
    os::DialogPresenter* previousDialogs = nullptr;
    os::FileDialogPresenter* previousFiles = nullptr;
    FileDialogQuestions questions;
    FileQuestionPresenter* previousQuestions = nullptr;
};

} // namespace dialogtest
