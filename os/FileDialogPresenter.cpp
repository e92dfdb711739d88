#include "os/FileDialogPresenter.h"

#include "os/MessagePresenter.h"
#include "os/MessagePump.h"
#include "os/PathParts.h"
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

// The dialog's title: the request's own, or the name of what it does.
std::string TitleOf(const FileDialogRequest& request)
{
    if (!request.title.empty())
        return request.title;
    return request.mode == FileDialogMode::kSave ? "Save As" : "Open";
}

// A box about the choice, titled as the dialog it answers.
void Tell(const FileDialogRequest& request, const std::string& text, MessageButtons buttons, MessageIcon icon,
          MessageAnswer* answer)
{
    const std::string caption = TitleOf(request);
    MessageRequest message;
    message.text = text.c_str();
    message.caption = caption.c_str();
    message.buttons = buttons;
    message.icon = icon;
    const MessageAnswer a = PresentMessage(message);
    if (answer)
        *answer = a;
}

// The window of a request: the title, and on X11 without an installed presenter the filter, a
// name edit, OK and Cancel, with the panel below them.
constexpr int32_t kNameEditId = 211;
constexpr int32_t kFileAreaHeight = 60;

struct WindowAnswer
{
    int command = 0; // 1 OK, 2 Cancel
};

LResult FileDialogProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
{
    if (message == kWmInitDialog) {
        SetWindowLongPtr(dialog, kDwlpUser, lParam);
        return 1;
    }
    auto* answer = reinterpret_cast<WindowAnswer*>(intptr_t(GetWindowLongPtr(dialog, kDwlpUser)));
    if (message == kWmCommand && answer != nullptr) {
        const int id = int(wParam & 0xFFFF);
        if (id == int(kCommandOk) || id == int(kCommandCancel))
            answer->command = id;
        return 1;
    }
    return 0;
}

DialogTextTemplate WindowTemplate(const FileDialogRequest& request, bool person)
{
    DialogTextTemplate t;
    t.width = 280;
    t.height = kFileAreaHeight + (request.panelProc != nullptr ? 80 : 0);
    t.style = kWsPopup | kDsModalFrame | kWsCaption | kDsCenter;
    t.title = TitleOf(request);
    if (!person)
        return t;
    const std::string filter = request.filters.empty() ? std::string()
                                                       : request.filters.front().description;
    t.controls.push_back({ControlKind::kStatic, -1, request.mode == FileDialogMode::kFolder ? "folder:" : filter,
                          7, 7, 266, 8, 0});
    t.controls.push_back({ControlKind::kEdit, kNameEditId, "", 7, 19, 266, 14, kControlBorder | kControlAutoScroll});
    t.controls.push_back({ControlKind::kDefPushButton, int32_t(kCommandOk), "OK", 169, 39, 50, 14, 0});
    t.controls.push_back({ControlKind::kPushButton, int32_t(kCommandCancel), "Cancel", 223, 39, 50, 14, 0});
    return t;
}

// A person answers in the request's own window (X11 without an installed presenter).
class WindowFileDialog final : public FileDialogPresenter
{
public:
    explicit WindowFileDialog(WindowAnswer& answer) : answer_(answer) {}
    bool Present(const FileDialogRequest&, FileDialogSession& session, std::string& chosen) override
    {
        answer_.command = 0;
        SetDlgItemText(session.window, kNameEditId, session.currentName.c_str());
        // The host's stop ends it as Cancel does.
        while (answer_.command == 0 && IsWindow(session.window) && !StopRequested())
            if (PumpDialogMessages(100) < 0)
                break;
        chosen = GetDlgItemText(session.window, kNameEditId);
        return answer_.command == int(kCommandOk) && !chosen.empty();
    }

private:
    WindowAnswer& answer_;
};

// Checks a chosen host path against the request; false when the dialog must ask again.
bool Accept(const FileDialogRequest& request, std::string& path)
{
    if (request.mode == FileDialogMode::kFolder)
        return IsFolder(path);
    if (!request.defaultExtension.empty() && NameOf(path).find('.') == std::string::npos)
        path += "." + request.defaultExtension;
    if (!IsFolder(FolderOf(path))) {
        Tell(request, FolderOf(path) + "\nPath does not exist.", MessageButtons::Ok, MessageIcon::Warning, nullptr);
        return false;
    }
    if (request.fileMustExist && !IsFile(path)) {
        Tell(request, NameOf(path) + "\nFile not found.", MessageButtons::Ok, MessageIcon::Warning, nullptr);
        return false;
    }
    if (request.mode == FileDialogMode::kSave && request.askBeforeReplacing && IsFile(path)) {
        MessageAnswer answer = MessageAnswer::No;
        Tell(request, NameOf(path) + " already exists. Do you want to replace it?", MessageButtons::YesNo,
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
    WindowAnswer answer;
    WindowFileDialog window(answer);
    FileDialogPresenter* presenter = installedPresenter.load(std::memory_order_acquire);
    const bool person = presenter == nullptr && IsGuiThread() && ActiveGuiBackend() == GuiBackend::kX11;
    if (presenter == nullptr)
        presenter = person ? static_cast<FileDialogPresenter*>(&window) : &headless;

    FileDialogSession session;
    session.currentName = request.initialFolder.empty() ? request.initialName
                                                        : request.initialFolder + "/" + request.initialName;
    if (IsGuiThread() && (person || (request.mode == FileDialogMode::kSave && request.panelProc != nullptr))) {
        session.window = CreateManagerDialogFrom(WindowTemplate(request, person), kFileDialogTemplateId,
                                                 request.owner, FileDialogProc,
                                                 LParam(reinterpret_cast<intptr_t>(&answer)));
        if (person && session.window != 0)
            ShowWindow(session.window, kSwShow);
        if (session.window != 0 && request.mode == FileDialogMode::kSave && request.panelProc != nullptr)
            session.panel = CreateManagerDialog(request.panelModule, request.panelTemplateId, session.window,
                                                request.panelProc, request.panelParameter);
    }
    // A folder browser opened from a panel nests inside the save dialog.
    FileDialogSession* const outer = runningSession;
    runningSession = &session;
    bool accepted = false;
    for (int refusals = 0; refusals < kMaxRefusals; ++refusals) {
        std::string path;
        if (StopRequested() || !presenter->Present(request, session, path) || StopRequested())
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
