#pragma once
// Modal dialogs without a display. A request carries the dialog's title; the presenter answers
// OK (1) or Cancel (0). The headless default writes the title to stderr and answers Cancel at
// once, so nothing ever blocks for a window nobody can see.

namespace os {

inline constexpr int kDialogCancel = 0;
inline constexpr int kDialogOk = 1;

struct DialogRequest
{
    const char* title = "";
};

class DialogPresenter
{
public:
    virtual ~DialogPresenter() = default;
    virtual int Present(const DialogRequest& request) = 0;
};

// Installs the presenter every modal dialog goes through and returns the previous one; null
// restores the headless default. The caller keeps the presenter alive while installed.
DialogPresenter* SetDialogPresenter(DialogPresenter* presenter);

// Runs the request through the installed presenter: kDialogOk or kDialogCancel.
int PresentDialog(const DialogRequest& request);

} // namespace os
