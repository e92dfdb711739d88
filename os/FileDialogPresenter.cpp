#include "os/FileDialogPresenter.h"

#include "os/MessagePresenter.h"
#include "os/MessagePump.h"
#include "os/gui/DialogManager.h"

#include <atomic>
#include <cstdio>
#include <sys/stat.h>

namespace os {
namespace {

constinit std::atomic<FileDialogPresenter*> installedPresenter{nullptr};
// The request that runs (one at a time, GUI thread).
constinit FileDialogSession* runningSession = nullptr;

// A bound on refused choices, so that a presenter that repeats itself cannot hold the thread.
constexpr int kMaxRefusals = 100;
constexpr int32_t kFileDialogTemplateId = 210;

class HeadlessFileDialog final : public FileDialogPresenter
{
public:
    bool Present(const FileDialogRequest& request, FileDialogSession&, std::string&) override
    {
        std::fprintf(stderr, "file dialog: %s\n", request.title.c_str());
        return false;
    }
};

bool IsFolder(const std::string& path)
{
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Tell(const char* text, MessageButtons buttons, MessageIcon icon, MessageAnswer* answer)
{
    MessageRequest message;
    message.text = text;
    message.caption = "";
    message.buttons = buttons;
    message.icon = icon;
    const MessageAnswer a = PresentMessage(message);
    if (answer)
        *answer = a;
}

// Nothing but a place for the panel and the title: the presenter does the asking.
LResult FileDialogProc(Hwnd, uint32_t message, WParam, LParam)
{
    return message == kWmInitDialog ? 1 : 0;
}

DialogTextTemplate WindowTemplate(const FileDialogRequest& request)
{
    DialogTextTemplate t;
    t.width = 280;
    t.height = 60;
    t.style = kWsPopup | kDsModalFrame | kWsCaption;
    t.title = request.title;
    return t;
}

// Checks a chosen host path against the request; false when the dialog must ask again.
bool Accept(const FileDialogRequest& request, std::string& path)
{
    if (request.mode == FileDialogMode::kFolder)
        return IsFolder(path);
    if (!request.defaultExtension.empty() && NameOf(path).find('.') == std::string::npos)
        path += "." + request.defaultExtension;
    if (!IsFolder(FolderOf(path))) {
        Tell((FolderOf(path) + "\nPath does not exist.").c_str(), MessageButtons::Ok, MessageIcon::Warning, nullptr);
        return false;
    }
    if (request.fileMustExist && !IsFile(path)) {
        Tell((NameOf(path) + "\nFile not found.").c_str(), MessageButtons::Ok, MessageIcon::Warning, nullptr);
        return false;
    }
    if (request.mode == FileDialogMode::kSave && request.askBeforeReplacing && IsFile(path)) {
        MessageAnswer answer = MessageAnswer::No;
        Tell((NameOf(path) + " already exists. Do you want to replace it?").c_str(), MessageButtons::YesNo,
             MessageIcon::Warning, &answer);
        if (answer != MessageAnswer::Yes)
            return false;
    }
    return true;
}

} // namespace

FileDialogPresenter* SetFileDialogPresenter(FileDialogPresenter* presenter)
{
    return installedPresenter.exchange(presenter, std::memory_order_acq_rel);
}

bool RunFileDialog(const FileDialogRequest& request, std::string& chosen)
{
    chosen.clear();
    static HeadlessFileDialog headless;
    FileDialogPresenter* presenter = installedPresenter.load(std::memory_order_acquire);
    if (presenter == nullptr)
        presenter = &headless;

    FileDialogSession session;
    session.currentName = request.initialFolder.empty() ? request.initialName
                                                        : request.initialFolder + "/" + request.initialName;
    if (request.mode == FileDialogMode::kSave && request.panelProc != nullptr && IsGuiThread()) {
        session.window = CreateManagerDialogFrom(WindowTemplate(request), kFileDialogTemplateId, request.owner,
                                                 FileDialogProc, 0);
        if (session.window != 0)
            session.panel = CreateManagerDialog(request.panelModule, request.panelTemplateId, session.window,
                                                request.panelProc, request.panelParameter);
    }
    // A folder browser opened from a panel nests inside the save dialog.
    FileDialogSession* const outer = runningSession;
    runningSession = &session;
    bool accepted = false;
    for (int refusals = 0; refusals < kMaxRefusals; ++refusals) {
        std::string path;
        if (!presenter->Present(request, session, path))
            break;
        session.currentName = path;
        if (!Accept(request, path))
            continue;
        if (session.panel != 0 && IsWindow(session.panel)) {
            DialogNotify notify{kNotifyFileOk, session.window};
            SendMessage(session.panel, kWmNotify, 0, LParam(reinterpret_cast<intptr_t>(&notify)));
        }
        chosen = path;
        accepted = true;
        break;
    }
    runningSession = outer;
    if (session.panel != 0)
        DestroyWindow(session.panel);
    if (session.window != 0)
        DestroyWindow(session.window);
    return accepted;
}

std::string FileDialogCurrentFolder(Hwnd dialogWindow)
{
    if (runningSession == nullptr || dialogWindow == 0 || runningSession->window != dialogWindow)
        return std::string();
    return FolderOf(runningSession->currentName);
}

} // namespace os
