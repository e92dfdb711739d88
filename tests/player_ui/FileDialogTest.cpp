#include "player_ui/FileDialog.h"

#include "model/MissingSampleSearch.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "os/FileDialogPresenter.h"
#include "os/HostPath.h"
#include "player_ui/MissingSampleDialog.h"
#include "settings/Preferences.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/model/FakeSampleProvider.h"
#include "tests/player_ui/DialogFixture.h"

#include <filesystem>
#include <fstream>

namespace {

using dialogtest::DialogTest;
using notara::test::MappedTempDir;

constexpr int32_t kPatchOnly = 201;
constexpr int32_t kPatchAndSamples = 202;
constexpr int32_t kMonolith = 203;
constexpr int32_t kSubFolder = 204;
constexpr int32_t kNoOverwrite = 205;
constexpr int32_t kBrowse = 206;
constexpr int32_t kAbsolute = 207;
constexpr int32_t kAbsoluteLabel = 208;

class FileDialogTest : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        savedMode = saveDlgMode;
        savedAbsolute = saveDlgAbsolutePaths;
    }
    void TearDown() override
    {
        saveDlgMode = savedMode;
        saveDlgAbsolutePaths = savedAbsolute;
        DialogTest::TearDown();
    }
    void Touch(const std::string& relative)
    {
        std::filesystem::create_directories((dir.Path() / relative).parent_path());
        std::ofstream(dir.File(relative)) << "x";
    }
    // Scripts the file presenter: the panel's steps, then the host path chosen (cancel when empty).
    void Choose(std::string path, std::function<void(os::Hwnd panel)> panelSteps = nullptr)
    {
        files.script = [path, panelSteps](const os::FileDialogRequest&, os::FileDialogSession& session,
                                          std::string& chosen) {
            if (panelSteps)
                panelSteps(session.panel);
            chosen = path;
            return !path.empty();
        };
    }
    static std::string Text(const HeapString& text) { return text.GetText() != nullptr ? text.GetText() : ""; }

    MappedTempDir dir{'D'};
    int32_t savedMode = 1;
    bool savedAbsolute = true;
};

TEST_F(FileDialogTest, KindsTitlesAndTheFailuresThatShowNothing)
{
    FileDialog folder;
    folder.kind = FileDialog::kChooseFolder;
    EXPECT_FALSE(folder.ShowFileDialog(HeapString("")));
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].title, "select target folder");
    EXPECT_EQ(files.requests[0].mode, os::FileDialogMode::kFolder);
    EXPECT_EQ(Text(folder.chosenPath), "");

    std::filesystem::create_directories(dir.Path() / "Out");
    Choose(dir.File("Out"));
    EXPECT_TRUE(folder.ShowFileDialog(HeapString("select destination folder")));
    EXPECT_EQ(files.requests.back().title, "select destination folder");
    EXPECT_EQ(Text(folder.chosenPath), "D:\\Out");

    FileDialog other;
    other.kind = 14;
    EXPECT_FALSE(other.ShowFileDialog(HeapString("x")));
    app.SetModuleInstance(nullptr);
    FileDialog noModule;
    noModule.kind = FileDialog::kLocateSample;
    EXPECT_FALSE(noModule.ShowFileDialog(HeapString("x")));
    EXPECT_EQ(files.requests.size(), 2u);
}

TEST_F(FileDialogTest, OpenKindsRejectMissingFilesAndTakeLongNamesWhole)
{
    Touch("Samples/kick.wav");
    // A 2000-character name reaches the presenter whole and nothing is cut.
    const std::string longName = std::string(2000, 'k') + ".wav";
    int asked = 0;
    files.script = [&](const os::FileDialogRequest& request, os::FileDialogSession&, std::string& chosen) {
        EXPECT_EQ(request.initialName, longName);
        EXPECT_TRUE(request.fileMustExist);
        chosen = ++asked == 1 ? dir.File("Samples/missing.wav") : dir.File("Samples/kick.wav");
        return true;
    };
    FileDialog dialog;
    dialog.kind = FileDialog::kLocateSample;
    dialog.initialFolder = dir.Text("Samples").c_str();
    EXPECT_TRUE(dialog.ShowFileDialog(HeapString(longName.c_str())));
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("missing.wav"), std::string::npos);
    EXPECT_EQ(Text(dialog.chosenPath), "D:\\Samples\\kick.wav");
    EXPECT_EQ(files.requests[0].title, "Locate Sample");
    EXPECT_EQ(files.requests[0].filters.size(), 7u);
    EXPECT_EQ(files.requests[0].initialFolder, os::ToHostPath("D:\\Samples"));

    FileDialog sampleCell;
    sampleCell.kind = FileDialog::kOpenSampleCell;
    Choose(dir.File("bank.ins"));
    EXPECT_FALSE(sampleCell.ShowFileDialog(HeapString("")));
    EXPECT_EQ(files.requests.back().filters[0].patterns, "*.ins");
    EXPECT_EQ(files.requests.back().title, "");
}

TEST_F(FileDialogTest, SavingRemembersTheModeAsksBeforeReplacingAndAddsTheExtension)
{
    saveDlgMode = 1;
    saveDlgAbsolutePaths = true;
    Choose(dir.File("piano"), [](os::Hwnd panel) {
        os::ClickDlgItem(panel, kPatchOnly);
        os::ClickDlgItem(panel, kAbsolute);
    });
    FileDialog dialog;
    dialog.kind = FileDialog::kSaveInstrument;
    EXPECT_EQ(dialog.saveMode, 1);
    ASSERT_TRUE(dialog.ShowFileDialog(HeapString("piano")));
    EXPECT_EQ(Text(dialog.chosenPath), "D:\\piano.vpi");
    EXPECT_EQ(saveDlgMode, 0);
    EXPECT_FALSE(saveDlgAbsolutePaths);
    EXPECT_EQ(FileDialog().saveMode, 0);

    // Kept with noRemember; a cancel changes nothing either.
    FileDialog kept;
    kept.kind = FileDialog::kSaveInstrument;
    kept.noRemember = true;
    Choose(dir.File("kept.vpi"), [](os::Hwnd panel) { os::ClickDlgItem(panel, kPatchAndSamples); });
    ASSERT_TRUE(kept.ShowFileDialog(HeapString("")));
    EXPECT_EQ(kept.saveMode, 1);
    EXPECT_EQ(saveDlgMode, 0);
    FileDialog cancelled;
    cancelled.kind = FileDialog::kSaveInstrument;
    Choose("", [](os::Hwnd panel) { os::ClickDlgItem(panel, kPatchAndSamples); });
    EXPECT_FALSE(cancelled.ShowFileDialog(HeapString("")));
    EXPECT_EQ(saveDlgMode, 0);

    // An existing file: No returns to the dialog, Yes replaces.
    Touch("piano.vpi");
    messages.Answer(os::MessageAnswer::No);
    messages.Answer(os::MessageAnswer::Yes);
    int asked = 0;
    files.script = [&](const os::FileDialogRequest&, os::FileDialogSession&, std::string& chosen) {
        ++asked;
        chosen = dir.File("piano.vpi");
        return true;
    };
    FileDialog replace;
    replace.kind = FileDialog::kSaveInstrument;
    EXPECT_TRUE(replace.ShowFileDialog(HeapString("")));
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "piano.vpi already exists. Do you want to replace it?");
    EXPECT_EQ(messages.shown[0].buttons, os::MessageButtons::YesNo);
}

// The boxes about a refused choice bear the title of the dialog they answer: its own, or "Open"
// and "Save As" for a dialog that names none.
TEST_F(FileDialogTest, RefusalBoxesAreTitledAsTheirDialog)
{
    Touch("there.wav");
    const struct
    {
        os::FileDialogMode mode;
        const char* title;
        bool mustExist;
        std::string chosen;
        std::string text;
        const char* caption;
    } cases[] = {
        {os::FileDialogMode::kOpen, "Locate Sample", true, dir.File("nowhere/sine_60.wav"),
         dir.File("nowhere") + "\nPath does not exist.", "Locate Sample"},
        {os::FileDialogMode::kOpen, "Locate Sample", true, dir.File("gone.wav"), "gone.wav\nFile not found.",
         "Locate Sample"},
        {os::FileDialogMode::kOpen, "", true, dir.File("gone.wav"), "gone.wav\nFile not found.", "Open"},
        {os::FileDialogMode::kSave, "", false, dir.File("nowhere/x.wav"), dir.File("nowhere") + "\nPath does not exist.",
         "Save As"},
        {os::FileDialogMode::kSave, "Save Instrument", false, dir.File("there.wav"),
         "there.wav already exists. Do you want to replace it?", "Save Instrument"},
    };
    for (const auto& c : cases) {
        messages.shown.clear();
        int asked = 0;
        // The choice once, then Cancel.
        files.script = [&](const os::FileDialogRequest&, os::FileDialogSession&, std::string& chosen) {
            chosen = c.chosen;
            return asked++ == 0;
        };
        os::FileDialogRequest request;
        request.mode = c.mode;
        request.title = c.title;
        request.fileMustExist = c.mustExist;
        request.askBeforeReplacing = c.mode == os::FileDialogMode::kSave;
        messages.Answer(os::MessageAnswer::No);
        std::string chosen;
        EXPECT_FALSE(os::RunFileDialog(request, chosen)) << c.text;
        ASSERT_EQ(messages.shown.size(), 1u) << c.text;
        EXPECT_EQ(messages.shown[0].text, c.text);
        EXPECT_EQ(messages.shown[0].caption, c.caption) << c.text;
    }
}

TEST_F(FileDialogTest, BrowsingBelowABaseGivesRelativeFolders)
{
    std::filesystem::create_directories(dir.Path() / "Lib/Drums/Kick");
    std::filesystem::create_directories(dir.Path() / "Drums");
    std::filesystem::create_directories(dir.Path() / "Other");
    struct Case
    {
        const char* base;
        const char* chosen;
        const char* result;
    };
    const Case cases[] = {
        {"D:\\Lib", "Lib/Drums/Kick", "Drums\\Kick"},
        {"D:\\", "Drums", "Drums"},
        {"D:\\Lib", "Lib", ""},
        {"D:\\Lib", "Other", ""},   // outside the base
        {"", "Other", "D:\\Other"}, // no base: the whole path
        {"D:\\Lib", "", ""},        // cancelled
    };
    for (const Case& c : cases) {
        Choose(*c.chosen ? dir.File(c.chosen) : "");
        EXPECT_EQ(Text(BrowseForFolder(0, HeapString(c.base), "t", nullptr)), c.result) << c.base << " " << c.chosen;
    }
}

TEST_F(FileDialogTest, SaveModePanelFollowsLocksAndModes)
{
    struct Case
    {
        int32_t remembered;
        bool onlySamples, onlyPatch;
        int32_t checked;
        std::vector<int32_t> enabled, disabled;
    };
    const Case cases[] = {
        {0, true, false, kPatchAndSamples, {kPatchAndSamples, kSubFolder, kBrowse}, {kPatchOnly, kMonolith, kNoOverwrite, kAbsolute}},
        {2, false, false, kMonolith, {kPatchOnly, kPatchAndSamples}, {kSubFolder, kBrowse, kAbsolute, kAbsoluteLabel, kNoOverwrite}},
        {1, false, true, kPatchOnly, {kPatchOnly, kAbsolute, kAbsoluteLabel}, {kPatchAndSamples, kMonolith, kSubFolder, kNoOverwrite}},
    };
    for (const Case& c : cases) {
        saveDlgMode = c.remembered;
        FileDialog dialog;
        dialog.kind = FileDialog::kSaveInstrument;
        dialog.onlyPatchAndSamples = c.onlySamples;
        dialog.onlyPatch = c.onlyPatch;
        Choose("", [&](os::Hwnd panel) {
            EXPECT_TRUE(os::IsDlgButtonChecked(panel, c.checked)) << c.remembered;
            for (int32_t id : c.enabled)
                EXPECT_TRUE(os::IsDlgItemEnabled(panel, id)) << c.remembered << " " << id;
            for (int32_t id : c.disabled)
                EXPECT_FALSE(os::IsDlgItemEnabled(panel, id)) << c.remembered << " " << id;
            EXPECT_EQ(os::GetDlgItemText(panel, kSubFolder), "<use default>");
            if (c.onlyPatch) {
                // Clicks on the other modes are ignored.
                os::SendMessage(panel, os::kWmCommand, kPatchAndSamples, 0);
                os::SendMessage(panel, os::kWmCommand, kMonolith, 0);
            }
        });
        dialog.ShowFileDialog(HeapString(""));
        EXPECT_EQ(dialog.saveMode, c.remembered) << "the stored mode waits for a click";
    }
}

TEST_F(FileDialogTest, SampleSubFolderIsStoredAsOneSafeName)
{
    std::filesystem::create_directories(dir.Path() / "Drums/Kick");
    struct Case
    {
        const char* typed;  // null: leave the edit as it is
        const char* browse; // null: no click on "..."; empty: the browser is cancelled
        const char* shown;  // the edit after the browser
        const char* stored;
    };
    const Case cases[] = {
        {nullptr, nullptr, "<use default>", ""},
        {"my.samples", nullptr, "my.samples", "my_samples"},
        {nullptr, "Drums/Kick", "Drums\\Kick", "Drums_Kick"}, // two levels below the current folder
        {"typed", "", "<use default>", ""},
    };
    for (const Case& c : cases) {
        saveDlgMode = 1;
        FileDialog dialog;
        dialog.kind = FileDialog::kSaveInstrument;
        const std::string target = dir.File("kit.vpi");
        std::string browseTitle;
        std::string browseFolder;
        std::string shown;
        files.script = [&](const os::FileDialogRequest& request, os::FileDialogSession& session, std::string& chosen) {
            if (request.mode == os::FileDialogMode::kFolder) {
                browseTitle = request.title;
                browseFolder = request.initialFolder;
                chosen = *c.browse ? dir.File(c.browse) : "";
                return !chosen.empty();
            }
            session.currentName = target;
            if (c.typed)
                os::SetDlgItemText(session.panel, kSubFolder, c.typed);
            if (c.browse) {
                EXPECT_TRUE(os::ClickDlgItem(session.panel, kBrowse));
            }
            shown = os::GetDlgItemText(session.panel, kSubFolder);
            chosen = target;
            return true;
        };
        ASSERT_TRUE(dialog.ShowFileDialog(HeapString("kit")));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(Text(dialog.sampleSubFolder), c.stored);
        if (c.browse) {
            EXPECT_EQ(browseTitle, "select sample sub-directory");
            EXPECT_EQ(browseFolder, os::ToHostPath("D:\\"));
        }
    }
}

// The player's answers with the model's search: "Find" picks a file elsewhere, and the zone
// loads it.
TEST_F(FileDialogTest, FindLocatesAMissingSampleForTheZone)
{
    notara::test::PrivateHeapScope heap;
    notara::test::FakeSampleProvider pool;
    MissingSampleDialogUi ui;
    MissingSampleUi* previous = MissingSampleUi::Install(&ui);
    MissingSampleSearch::Reset();
    Touch("Moved/kick.wav");
    std::filesystem::create_directories(dir.Path() / "Kit");
    dialogs.script = [](const os::DialogRequest& request) {
        os::ClickDlgItem(request.window, MissingSampleDialog::kFindId);
        return os::kDialogContinue;
    };
    files.script = [&](const os::FileDialogRequest& request, os::FileDialogSession&, std::string& chosen) {
        EXPECT_EQ(request.initialName, "kick.wav");
        EXPECT_EQ(request.initialFolder, os::ToHostPath("D:\\Kit"));
        chosen = dir.File("Moved/kick.wav");
        return true;
    };
    Zone zone;
    EXPECT_EQ(LoadZoneSample(zone, dir.ContentPathOf("Kit/Gone/kick.wav"), dir.ContentPathOf("Kit/"), &pool, false,
                             0, nullptr, false, false, 0, true),
              0);
    ASSERT_NE(zone.sample, nullptr);
    HeapString loaded;
    zone.sample->location.ToWindowsText(loaded);
    EXPECT_EQ(Text(loaded), "D:\\Moved\\kick.wav");
    MissingSampleUi::Install(previous);
    MissingSampleSearch::Reset();
}

} // namespace
