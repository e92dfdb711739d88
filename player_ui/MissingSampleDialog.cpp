#include "player_ui/MissingSampleDialog.h"

#include "model/MissingSampleSearch.h"
#include "os/HostPath.h"
#include "os/gui/DialogManager.h"
#include "os/gui/Gui.h"
#include "player_ui/FileDialog.h"
#include "player_ui/LibraryModule.h"

#include <string>
#include <sys/stat.h>

namespace {

// The dialog that runs (one at a time).
constinit MissingSampleDialog* g_running = nullptr;

os::LResult MissingSampleDialogProc(os::Hwnd dialog, uint32_t message, os::WParam wParam, os::LParam lParam)
{
    if (message == os::kWmInitDialog) {
        g_running = reinterpret_cast<MissingSampleDialog*>(static_cast<intptr_t>(lParam));
        if (g_running == nullptr)
            return 1;
        // Where the sample was expected, as the host names it.
        const char* text = g_running->text.GetText();
        os::SetDlgItemText(dialog, MissingSampleDialog::kTextId, os::ToShownPath(text != nullptr ? text : "").c_str());
        os::EnableDlgItem(dialog, MissingSampleDialog::kAutoFindId, g_running->autoFindEnabled);
        os::EnableDlgItem(dialog, MissingSampleDialog::kNonInteractiveId, g_running->autoFindEnabled);
        os::EnableDlgItem(dialog, MissingSampleDialog::kFindId, g_running->findEnabled);
        os::CheckDlgButton(dialog, MissingSampleDialog::kNonInteractiveId, MissingSampleSearch::nonInteractive);
        if (g_running->nothingFound)
            os::SetDlgItemText(dialog, MissingSampleDialog::kQuestionId, MissingSampleDialog::kNothingFoundText);
        return 1;
    }
    if (message != os::kWmCommand)
        return 0;
    const int32_t id = static_cast<int32_t>(wParam & 0xFFFF);
    if (id == MissingSampleDialog::kNonInteractiveId)
        MissingSampleSearch::nonInteractive = os::IsDlgButtonChecked(dialog, MissingSampleDialog::kNonInteractiveId);
    else if (id >= MissingSampleDialog::kFindId && id <= MissingSampleDialog::kRetryId)
        os::EndDialog(dialog, id);
    // Escape and a close request arrive as command 2: nothing ends the dialog but its buttons.
    return 1;
}

// The nearest folder of a Windows path that exists, as a Windows text; empty when none does.
std::string NearestExistingFolder(const ContentPath& location)
{
    ContentPath folder = location.GetFolder();
    for (; !folder.IsEmpty(); folder.RemoveLast(1)) {
        HeapString text;
        folder.ToWindowsText(text);
        const std::string host = os::ToHostPath(text.GetText() != nullptr ? text.GetText() : "");
        struct stat st{};
        if (!host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return text.GetText();
    }
    return std::string();
}

} // namespace

int MissingSampleDialog::Show(const HeapString& location)
{
    text = location;
    const int64_t end = os::RunManagerDialog(LibraryModule(), kTemplateId, ownerWindow, MissingSampleDialogProc,
                                             static_cast<os::LParam>(reinterpret_cast<intptr_t>(this)));
    g_running = nullptr;
    switch (end) {
    case kIgnoreId:
        return MissingSampleUi::kIgnore;
    case kFindId:
        return MissingSampleUi::kFind;
    case kAutoFindId:
        return MissingSampleUi::kAutoFind;
    case kAbortId:
        return MissingSampleUi::kAbort;
    case kRetryId:
        return MissingSampleUi::kRetry;
    default:
        return MissingSampleUi::kFailed;
    }
}

int MissingSampleDialogUi::Ask(const HeapString& text, bool findEnabled, bool autoEnabled)
{
    MissingSampleDialog dialog;
    dialog.findEnabled = findEnabled;
    dialog.autoFindEnabled = autoEnabled;
    dialog.nothingFound = m_nothingFound;
    m_nothingFound = false;
    dialog.ownerWindow = Owner();
    return dialog.Show(text);
}

uint32_t MissingSampleDialogUi::Owner()
{
    const uint32_t focus = os::GetFocus();
    if (focus != 0 || !os::IsWindow(m_lastOwner))
        m_lastOwner = focus;
    return m_lastOwner;
}

ContentPath MissingSampleDialogUi::ChooseFile(const ContentPath& missing)
{
    FileDialog dialog;
    dialog.kind = FileDialog::kLocateSample;
    dialog.ownerWindow = Owner();
    dialog.initialFolder = NearestExistingFolder(missing).c_str();
    const ContentPath name = missing.GetFileName();
    HeapString nameText;
    if (!name.IsEmpty())
        name.ToWindowsText(nameText);
    if (!dialog.ShowFileDialog(nameText))
        return ContentPath();
    ContentPath chosen;
    chosen.ParseNative(dialog.chosenPath, kWindowsSyntax);
    return chosen;
}
