#include "os/DialogPresenter.h"

#include "os/gui/DialogManager.h"

#include "os/DebugOutput.h"

#include <atomic>
#include <string>

namespace os {
namespace {

constinit std::atomic<DialogPresenter*> installedPresenter{nullptr};

} // namespace

DialogPresenter* SetDialogPresenter(DialogPresenter* presenter)
{
    return installedPresenter.exchange(presenter, std::memory_order_acq_rel);
}

DialogPresenter* InstalledDialogPresenter()
{
    return installedPresenter.load(std::memory_order_acquire);
}

int AskDialogPresenter(const DialogRequest& request)
{
    DialogPresenter* presenter = installedPresenter.load(std::memory_order_acquire);
    if (presenter != nullptr)
        return presenter->Present(request);
    if (request.dialogId != 0)
        return ManagerDialogDefaultAnswer(request);
    // Headless, a dialog that needs a window is cancelled without a word on stderr (whoever opened
    // it says what matters); the debug output notes it.
    const std::string note = std::string("dialog \"") + (request.title ? request.title : "") +
                             "\" cancelled: no window\n";
    WriteDebugOutput(note.c_str());
    return kDialogCancel;
}

int PresentDialog(const DialogRequest& request)
{
    const int answer = AskDialogPresenter(request);
    if (answer == kDialogContinue || answer == kDialogEndZero)
        return kDialogCancel;
    return answer;
}

} // namespace os
