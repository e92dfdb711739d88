#include "player_ui/ProgressDialog.h"

namespace {

// The open dialogs in creation order; nested operations open their own, the last is the top.
constexpr int kMaxOpen = 32;
constinit ProgressDialog* openDialogs[kMaxOpen] = {};
constinit int openCount = 0;

constinit ProgressDialog::UpdateHook updateHook = nullptr;
constinit void* updateHookContext = nullptr;

} // namespace

ProgressDialog::ProgressDialog(const HeapString& headingText, bool cancelOn,
                               const HeapString& prefix)
    : heading(headingText), headingPrefix(prefix), cancelEnabled(cancelOn)
{
    if (openCount < kMaxOpen)
        openDialogs[openCount] = this;
    ++openCount;
}

ProgressDialog::~ProgressDialog()
{
    // Closing removes the top entry, whichever dialog closes.
    if (openCount > 0)
        --openCount;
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
    if (updateHook != nullptr)
        updateHook(*this, updateHookContext);
    return cancelled;
}

ProgressDialog* ProgressDialog::Top()
{
    if (openCount <= 0 || openCount > kMaxOpen)
        return nullptr;
    return openDialogs[openCount - 1];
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
