#include "player_ui/FileDialog.h"

#include "os/FileDialogPresenter.h"
#include "os/HostPath.h"
#include "os/gui/DialogManager.h"
#include "player_ui/LibraryModule.h"
#include "settings/Preferences.h"

#include <cctype>
#include <string>

namespace {

constexpr int32_t kPatchOnlyId = 201;
constexpr int32_t kPatchAndSamplesId = 202;
constexpr int32_t kMonolithId = 203;
constexpr int32_t kSubFolderId = 204;
constexpr int32_t kNoOverwriteId = 205;
constexpr int32_t kBrowseId = 206;
constexpr int32_t kAbsoluteId = 207;
constexpr int32_t kAbsoluteLabelId = 208;
constexpr const char* kUseDefault = "<use default>";

// The record of the save dialog that runs (one at a time).
constinit FileDialog* g_saveDialog = nullptr;

std::string Text(const HeapString& text)
{
    return text.GetText() != nullptr ? text.GetText() : "";
}

void EnableSampleOptions(os::Hwnd panel, bool enable)
{
    os::EnableDlgItem(panel, kSubFolderId, enable);
    os::EnableDlgItem(panel, kBrowseId, enable);
    os::EnableDlgItem(panel, kNoOverwriteId, false);
}

void EnablePathOptions(os::Hwnd panel, bool enable)
{
    os::EnableDlgItem(panel, kAbsoluteId, enable);
    os::EnableDlgItem(panel, kAbsoluteLabelId, enable);
}

void ShowMode(os::Hwnd panel, int32_t mode)
{
    switch (mode) {
    case 0:
        os::CheckDlgButton(panel, kPatchOnlyId, true);
        EnableSampleOptions(panel, false);
        EnablePathOptions(panel, true);
        break;
    case 1:
        os::CheckDlgButton(panel, kPatchAndSamplesId, true);
        EnableSampleOptions(panel, true);
        EnablePathOptions(panel, false);
        break;
    case 2:
        os::CheckDlgButton(panel, kMonolithId, true);
        EnableSampleOptions(panel, false);
        EnablePathOptions(panel, false);
        break;
    default:
        break;
    }
}

void Choose(os::Hwnd panel, FileDialog& dialog, int32_t mode)
{
    dialog.saveMode = mode;
    EnableSampleOptions(panel, mode == 1);
    EnablePathOptions(panel, mode == 0);
}

// The save dialog's panel: how the patch is saved, where its samples go, how paths are written.
os::LResult SaveModeDialogProc(os::Hwnd panel, uint32_t message, os::WParam wParam, os::LParam lParam)
{
    if (message == os::kWmInitDialog) {
        g_saveDialog = reinterpret_cast<FileDialog*>(static_cast<intptr_t>(lParam));
        if (g_saveDialog == nullptr)
            return 0;
        FileDialog& dialog = *g_saveDialog;
        os::SetDlgItemText(panel, kSubFolderId, kUseDefault);
        int32_t mode = dialog.saveMode;
        if (dialog.onlyPatchAndSamples) {
            os::EnableDlgItem(panel, kPatchOnlyId, false);
            os::EnableDlgItem(panel, kMonolithId, false);
            mode = 1;
        }
        if (dialog.onlyPatch) {
            os::EnableDlgItem(panel, kPatchAndSamplesId, false);
            os::EnableDlgItem(panel, kMonolithId, false);
            mode = 0;
        }
        ShowMode(panel, mode);
        os::CheckDlgButton(panel, kNoOverwriteId, dialog.noOverwrite);
        os::CheckDlgButton(panel, kAbsoluteId, dialog.absolutePaths);
        return 0;
    }
    if (g_saveDialog == nullptr)
        return 0;
    FileDialog& dialog = *g_saveDialog;
    if (message == os::kWmCommand) {
        switch (int32_t(wParam & 0xFFFF)) {
        case kPatchOnlyId:
            Choose(panel, dialog, 0);
            break;
        case kPatchAndSamplesId:
            if (!dialog.onlyPatch)
                Choose(panel, dialog, 1);
            break;
        case kMonolithId:
            if (!dialog.onlyPatch)
                Choose(panel, dialog, 2);
            break;
        case kNoOverwriteId:
            dialog.noOverwrite = os::IsDlgButtonChecked(panel, kNoOverwriteId);
            break;
        case kAbsoluteId:
            dialog.absolutePaths = os::IsDlgButtonChecked(panel, kAbsoluteId);
            break;
        case kBrowseId: {
            const std::string folder = os::ToWindowsPath(os::FileDialogCurrentFolder(os::GetParent(panel)).c_str());
            const HeapString chosen =
                BrowseForFolder(panel, HeapString(folder.c_str()), "select sample sub-directory", &dialog);
            const std::string shown = Text(chosen);
            os::SetDlgItemText(panel, kSubFolderId, shown.empty() ? kUseDefault : shown.c_str());
            break;
        }
        default:
            break;
        }
        return 0;
    }
    if (message == os::kWmNotify) {
        const auto* notify = reinterpret_cast<const os::DialogNotify*>(static_cast<intptr_t>(lParam));
        if (notify != nullptr && notify->code == os::kNotifyFileOk && os::GetDlgItem(panel, kSubFolderId) != 0) {
            const std::string text = os::GetDlgItemText(panel, kSubFolderId);
            dialog.sampleSubFolder = text == kUseDefault ? "" : text.c_str();
            dialog.sampleSubFolder.MakeFileNameSafe(true);
        }
        return 0;
    }
    if (message == os::kWmDestroy)
        g_saveDialog = nullptr;
    return 0;
}

std::string WithoutTrailingSeparator(std::string text)
{
    while (!text.empty() && text.back() == '\\')
        text.pop_back();
    return text;
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

FileDialog::FileDialog()
{
    LoadSaveMode();
}

void FileDialog::StoreSaveMode()
{
    if (noRemember)
        return;
    saveDlgMode = saveMode;
    saveDlgAbsolutePaths = absolutePaths;
}

void FileDialog::LoadSaveMode()
{
    saveMode = saveDlgMode;
    absolutePaths = saveDlgAbsolutePaths;
}

bool FileDialog::ShowFileDialog(const HeapString& argument)
{
    if (LibraryModule() == nullptr)
        return false;
    if (kind == kChooseFolder) {
        const std::string title = Text(argument);
        chosenPath = BrowseForFolder(ownerWindow, HeapString(), title.empty() ? "select target folder" : title.c_str(),
                                     this);
        return chosenPath.GetLength() > 0;
    }
    os::FileDialogRequest request;
    request.owner = ownerWindow;
    request.initialFolder = os::ToHostPath(Text(initialFolder).c_str());
    request.initialName = Text(argument);
    switch (kind) {
    case kSaveInstrument:
        request.mode = os::FileDialogMode::kSave;
        request.title = "Save Instrument";
        request.filters = {{"Plexon Instruments (*.vpi)", "*.vpi"}};
        request.defaultExtension = "vpi";
        request.askBeforeReplacing = true;
        request.panelModule = LibraryModule();
        request.panelTemplateId = kPanelTemplateId;
        request.panelProc = SaveModeDialogProc;
        request.panelParameter = static_cast<os::LParam>(reinterpret_cast<intptr_t>(this));
        break;
    case kLocateSample:
        request.title = "Locate Sample";
        request.filters = {{"All Sample Types", "*.wav;*.aif;*.aiff;*.snd;*.sf2;*.gig;*.vps"},
                           {"WAV Samples (*.wav)", "*.wav"},
                           {"AIFF Samples (*.aif / *.aiff)", "*.aif;*.aiff"},
                           {"MPC Samples (*.snd)", "*.snd"},
                           {"SF2 container (*.sf2)", "*.sf2"},
                           {"Giga container (*.gig)", "*.gig"},
                           {"Monolith container (*.vps)", "*.vps"}};
        request.fileMustExist = true;
        break;
    case kOpenSampleCell:
        request.filters = {{"SampleCell Instruments (*.ins)", "*.ins"}};
        request.fileMustExist = true;
        break;
    default:
        return false;
    }
    std::string chosen;
    const bool accepted = os::RunFileDialog(request, chosen);
    chosenPath = HeapString();
    if (!accepted)
        return false;
    const std::string windowsPath = os::ToWindowsPath(chosen.c_str());
    if (windowsPath.empty())
        return false;
    chosenPath = windowsPath.c_str();
    StoreSaveMode();
    return true;
}

bool FileDialogQuestions::Ask(FileQuestion& question)
{
    FileDialog dialog;
    dialog.kind = question.kind;
    dialog.initialFolder = question.initialFolder;
    if (question.saveMode >= 0)
        dialog.saveMode = question.saveMode;
    dialog.onlyPatchAndSamples = question.onlyPatchAndSamples;
    dialog.noRemember = question.noRemember;
    dialog.ownerWindow = question.ownerWindow;
    if (!dialog.ShowFileDialog(question.initialName))
        return false;
    question.chosenPath = dialog.chosenPath;
    question.sampleSubFolder = dialog.sampleSubFolder;
    return true;
}

HeapString BrowseForFolder(uint32_t owner, const HeapString& base, const char* title, FileDialog* dialog)
{
    const std::string baseText = Text(base);
    os::FileDialogRequest request;
    request.mode = os::FileDialogMode::kFolder;
    request.owner = owner;
    request.title = title != nullptr ? title : "";
    if (!baseText.empty())
        request.initialFolder = os::ToHostPath(baseText.c_str());
    else if (dialog != nullptr && dialog->kind == FileDialog::kChooseFolder)
        request.initialFolder = os::ToHostPath(Text(dialog->initialFolder).c_str());
    std::string chosen;
    if (!os::RunFileDialog(request, chosen))
        return HeapString();
    const std::string folder = os::ToWindowsPath(chosen.c_str());
    if (folder.empty() || baseText.empty())
        return HeapString(folder.c_str());
    // Only the base and the folders below it count.
    const std::string root = WithoutTrailingSeparator(baseText);
    const std::string picked = WithoutTrailingSeparator(folder);
    if (picked.size() <= root.size() + 1 || picked[root.size()] != '\\'
        || !SameIgnoringCase(picked.substr(0, root.size()), root))
        return HeapString();
    return HeapString(picked.substr(root.size() + 1).c_str());
}
