#include "os/DialogPresenter.h"

#include "os/gui/DialogManager.h"

#include <atomic>
#include <cstdio>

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
    std::fprintf(stderr, "%s\n", request.title ? request.title : "");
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
