#include "player_ui/ProgressDialog.h"

#include "os/HostPath.h"
#include "os/MessagePump.h"
#include "os/gui/DialogManager.h"
#include "os/gui/Gui.h"
#include "platform/pxl/MessageBox.h"
#include "player_ui/LibraryModule.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr uint32_t kTimerId = 1;
constexpr uint32_t kTimerPeriodMs = 100;

// The open dialogs in creation order; nested operations open their own, the last is the top.
std::vector<ProgressDialog*>& Stack()
{
    static std::vector<ProgressDialog*> stack;
    return stack;
}

constinit ProgressDialog::UpdateHook updateHook = nullptr;
constinit void* updateHookContext = nullptr;

std::string ShownText(const HeapString& text)
{
    return os::ToShownPath(text.GetText() != nullptr ? text.GetText() : "");
}

void Refresh(os::Hwnd window, ProgressDialog& top)
{
    const float value = (top.base + top.fraction * top.scale) * 100.0f;
    if (std::isfinite(value))
        top.barPosition = static_cast<int32_t>(std::clamp(value, 0.0f, 100.0f));
    os::SetProgressPosition(window, ProgressDialog::kBarId, top.barPosition);
    // A path among the lines shows as the host names it.
    SetAbbreviatedText(os::GetDlgItem(window, ProgressDialog::kStatusId), ShownText(top.text).c_str(),
                       top.textPrefix.GetText());
    top.needsRefresh = false;
}

// Every message works on the top dialog, whichever window it is addressed to.
os::LResult ProgressDialogProc(os::Hwnd window, uint32_t message, os::WParam wParam, os::LParam)
{
    ProgressDialog* top = ProgressDialog::Top();
    switch (message) {
    case os::kWmInitDialog:
        if (top != nullptr) {
            SetAbbreviatedText(os::GetDlgItem(window, ProgressDialog::kHeadingId), ShownText(top->heading).c_str(),
                               top->headingPrefix.GetText());
            os::EnableDlgItem(window, ProgressDialog::kCancelId, top->cancelEnabled);
        }
        return 1;
    case os::kWmTimer:
        if (top != nullptr && top->needsRefresh)
            Refresh(window, *top);
        return 1;
    case os::kWmCommand:
        if ((wParam & 0xFFFF) == ProgressDialog::kCancelId) {
            VT::PXL::MessageBox box;
            const int answer = box.Show("Do you really want to cancel?",
                                        VT::PXL::MessageBox::kButtonsYesNo | VT::PXL::MessageBox::kIconWarning);
            // The answer may come after nested work closed dialogs: look the top up again.
            if (answer == VT::PXL::MessageBox::kAnswerYes && ProgressDialog::Top() != nullptr)
                ProgressDialog::Top()->cancelled = true;
        }
        return 1;
    default:
        return 0; // no Escape, no close: only the Cancel button cancels
    }
}

std::unique_ptr<ProgressReport> MakeDialog(const HeapString& heading, bool cancelEnabled, const HeapString& prefix)
{
    return std::make_unique<ProgressDialog>(heading, cancelEnabled, prefix);
}

// The lower layers' long operations show their progress in this dialog wherever it is linked.
[[maybe_unused]] const bool dialogInstalled = (SetProgressReportMaker(&MakeDialog), true);

} // namespace

ProgressDialog::ProgressDialog(const HeapString& headingText, bool cancelOn, const HeapString& prefix)
    : heading(headingText), headingPrefix(prefix), cancelEnabled(cancelOn)
{
    Stack().push_back(this);
    if (os::IsGuiThread())
        dialogWindow = os::CreateManagerDialog(LibraryModule(), kTemplateId, 0, ProgressDialogProc, 0);
    cancelled = false;
    base = 0.0f;
    fraction = 0.0f;
    if (dialogWindow != 0 && timerId == 0)
        timerId = os::SetTimer(dialogWindow, kTimerId, kTimerPeriodMs);
}

ProgressDialog::~ProgressDialog()
{
    Close();
}

void ProgressDialog::Close()
{
    if (dialogWindow != 0) {
        os::KillTimer(dialogWindow, kTimerId);
        timerId = 0;
        os::DestroyWindow(dialogWindow);
    }
    // This dialog's own entry: one destroyed out of order leaves no stale pointer behind.
    std::vector<ProgressDialog*>& stack = Stack();
    const auto entry = std::find(stack.rbegin(), stack.rend(), this);
    if (entry != stack.rend())
        stack.erase(std::next(entry).base());
    dialogWindow = 0;
}

bool ProgressDialog::Update(const char* newText, float newBase, float newFraction, bool pump,
                            const char* newPrefix)
{
    if (newText != nullptr)
        text = newText;
    if (newPrefix != nullptr)
        textPrefix = newPrefix;
    if (newFraction >= 0.0f)
        fraction = newFraction;
    if (newBase >= 0.0f)
        base = newBase;
    needsRefresh = true;
    history.push_back({text.GetText() != nullptr ? text.GetText() : "", base, fraction});
    if (!pump)
        return false;
    if (dialogWindow != 0)
        os::PumpDialog(dialogWindow);
    if (updateHook != nullptr)
        updateHook(*this, updateHookContext);
    // The host's stop cancels what its Cancel button could cancel.
    if (cancelEnabled && os::StopRequested())
        cancelled = true;
    return cancelled;
}

ProgressDialog* ProgressDialog::Top()
{
    const std::vector<ProgressDialog*>& stack = Stack();
    return stack.empty() ? nullptr : stack.back();
}

void ProgressDialog::ReleaseStack()
{
    std::vector<ProgressDialog*>().swap(Stack());
}

void ProgressDialog::SetUpdateHook(UpdateHook hook, void* context)
{
    updateHook = hook;
    updateHookContext = context;
}

bool ProgressDialog::ShowSearchLine(void* dialog, const char* line)
{
    return static_cast<ProgressDialog*>(dialog)->Update(line, 0.0f, 0.0f, true, "searching: ");
}

int32_t MeasureTextWidth(const char* text)
{
    return os::MeasureDialogText(text);
}

void SetAbbreviatedText(uint32_t control, const char* text, const char* prefix)
{
    if (!os::IsWindow(control))
        return;
    os::Rect rect;
    os::GetWindowRect(control, &rect);
    int width = rect.right - rect.left;
    HeapString result(prefix != nullptr ? prefix : "");
    if (prefix != nullptr)
        width -= MeasureTextWidth(prefix);
    const HeapString whole(text != nullptr ? text : "");
    result.Append(whole.AbbreviateToWidth([](const char* t) { return MeasureTextWidth(t); }, width));
    os::SetWindowText(control, result.GetText() != nullptr ? result.GetText() : "");
    os::InvalidateRect(control, nullptr, true);
}
