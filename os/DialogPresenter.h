#pragma once
// Modal dialogs without a person to answer them. Every modal loop (and the formless setup path)
// asks the installed presenter on each iteration; its answer says what happens next:
//   kDialogContinue: it injected input or moved the clock on: pump and ask again;
//   kDialogCancel (0): close the dialog (the close message; one still open is ended with 0);
//   any other value r: end the dialog with r (DialogEnd (0) for 0; kDialogOk is DialogEnd (1)).
// The headless default writes the title to stderr and answers kDialogCancel at once, so nothing
// ever blocks for a window nobody can see; manager dialogs have a default of their own
// (os/gui/DialogManager.h).

#include <climits>
#include <cstdint>

namespace os {

inline constexpr int kDialogCancel = 0;
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogContinue = INT_MIN;
inline constexpr int kDialogEndZero = INT_MIN + 1;

// The answer that ends the dialog with the result.
constexpr int DialogEnd(int result)
{
    return result == 0 ? kDialogEndZero : result;
}

struct DialogRequest
{
    const char* title = "";
    // The dialog's window, 0 without one.
    uint32_t window = 0;
    // 0 on the first question of a modal loop, then counting up.
    int32_t iteration = 0;
    // Dialogs of the dialog manager (os/gui/DialogManager.h): the template id, else 0.
    int32_t dialogId = 0;
    // A modeless manager dialog, asked when it is created and on every pump.
    bool modeless = false;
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
// The installed presenter, null for the headless default.
DialogPresenter* InstalledDialogPresenter();

// The presenter's raw answer to the request (the default's: kDialogCancel).
int AskDialogPresenter(const DialogRequest& request);

// A request without a window: Close gives 0, End (r) gives r, Continue gives 0.
int PresentDialog(const DialogRequest& request);

} // namespace os
