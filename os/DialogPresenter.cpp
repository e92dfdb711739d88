#include "os/DialogPresenter.h"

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

int PresentDialog(const DialogRequest& request)
{
    DialogPresenter* presenter = installedPresenter.load(std::memory_order_acquire);
    if (presenter != nullptr)
        return presenter->Present(request) == kDialogOk ? kDialogOk : kDialogCancel;
    std::fprintf(stderr, "%s\n", request.title ? request.title : "");
    return kDialogCancel;
}

} // namespace os
