#pragma once
// Asks the user for a file to open, a file to save or a folder. The presenter stands in for the
// system's file chooser: it answers a host path or cancel. The shared code around it applies what
// the request's flags ask for before a chosen path is accepted: the default extension is appended
// to a name without one, the folder must exist, an open dialog's file must exist, a save dialog
// asks before replacing an existing file (No returns to the presenter), then the save dialog's
// panel is told (kNotifyFileOk), then the dialog ends.
//
// The headless default cancels and writes "file dialog: <title>" to stderr. A save request may
// carry a panel: a manager dialog (os/gui/DialogManager.h) made as a child of the save dialog's
// window and driven through the dialog presenter like any other.

#include "os/gui/Gui.h"

#include <string>
#include <vector>

namespace os {

enum class FileDialogMode
{
    kOpen,
    kSave,
    kFolder,
};

struct FileDialogFilter
{
    std::string description;
    std::string patterns; // "*.wav;*.aif"
};

struct FileDialogRequest
{
    FileDialogMode mode = FileDialogMode::kOpen;
    Hwnd owner = 0;
    std::string title; // empty: the system default
    std::vector<FileDialogFilter> filters;
    std::string initialFolder; // host paths
    std::string initialName;
    std::string defaultExtension; // without the dot; empty: none
    bool fileMustExist = false;
    bool askBeforeReplacing = false;
    // Save dialogs: a panel below the file list.
    const ResourceTable* panelModule = nullptr;
    int32_t panelTemplateId = 0;
    DialogProc panelProc = nullptr;
    LParam panelParameter = 0;
};

// The dialog's window while a request runs (0 otherwise): the panel's parent, whose current
// folder is the folder of the current name.
struct FileDialogSession
{
    Hwnd window = 0;
    Hwnd panel = 0;
    std::string currentName; // host path
};

class FileDialogPresenter
{
public:
    virtual ~FileDialogPresenter() = default;
    // The chosen host path, or false for cancel. Called again after a refused choice.
    virtual bool Present(const FileDialogRequest& request, FileDialogSession& session, std::string& chosen) = 0;
};

// Installs the presenter of every file dialog and returns the previous one; null restores the
// headless default. The caller keeps it alive while installed.
FileDialogPresenter* SetFileDialogPresenter(FileDialogPresenter* presenter);

// Runs a request: the accepted host path, or false (cancelled, or no presenter answer).
bool RunFileDialog(const FileDialogRequest& request, std::string& chosen);

// The current folder of the running file dialog whose window this is (the panel's parent): the
// folder of the current name; empty when none runs.
std::string FileDialogCurrentFolder(Hwnd dialogWindow);

} // namespace os
