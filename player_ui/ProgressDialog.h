#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pxl/ProgressReport.h"
#include "platform/text/HeapString.h"

// The small modeless window that long operations of the GUI thread show while they run: a
// heading, a status line, a bar and a Cancel button (dialog 300 of the library's module). The
// operation creates it, calls Update as it goes (this also keeps the window responsive and tells
// whether the user cancelled) and deletes it when it ends. Dialogs nest: the open ones form a
// process-wide stack whose last entry, the top, is the one every dialog's messages work on.
//
// For tests, an update hook runs inside every pumping Update after the window's own messages,
// and every Update is recorded in history.
//
// Every program that holds this dialog installs it as the maker of the lower layers' progress
// reports (platform/pxl/ProgressReport.h).
class ProgressDialog : public ProgressReport
{
public:
    // One call of Update as it arrived.
    struct Record
    {
        std::string text;
        float base;
        float fraction;
    };

    // Runs inside every pumping Update, after the window's pending messages.
    using UpdateHook = void (*)(ProgressDialog& dialog, void* context);

    // Control ids of the window.
    static constexpr int32_t kTemplateId = 300;
    static constexpr int32_t kBarId = 301;
    static constexpr int32_t kHeadingId = 302;
    static constexpr int32_t kCancelId = 303;
    static constexpr int32_t kStatusId = 304;

    ProgressDialog(const HeapString& heading, bool cancelEnabled, const HeapString& headingPrefix);
    ~ProgressDialog() override;
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    // A null text or prefix keeps the stored one; a negative (or NaN) base or fraction keeps the
    // stored value. The controls follow at the next 100 ms timer tick. With pump the window's
    // messages (and every window's paint messages) are dispatched and the hook runs; the result
    // is then the cancelled flag (set too by the host's stop where Cancel is enabled), else false.
    bool Update(const char* text, float base, float fraction, bool pump, const char* textPrefix) override;

    // One line of a file search, pumped, with the prefix "searching: "; dialog is a
    // ProgressDialog. True when cancelled. Lower layers get it as a plain function.
    static bool ShowSearchLine(void* dialog, const char* line);

    // The most recently opened dialog that is still open, or null.
    static ProgressDialog* Top();
    // Forgets every open dialog's entry and releases the stack's storage (at unload).
    static void ReleaseStack();

    // One hook for the process; null removes it.
    static void SetUpdateHook(UpdateHook hook, void* context);

    // The window, 0 when it could not be made (no module, no template) or is closed.
    uint32_t Window() const { return dialogWindow; }

    HeapString heading;
    HeapString headingPrefix;
    HeapString text;
    HeapString textPrefix;
    float base = 0.0f;
    float fraction = 0.0f;
    // scale and cancelled: see ProgressReport.
    bool needsRefresh = false;
    bool cancelEnabled = false;
    uint32_t timerId = 0;
    uint32_t parentWindow = 0; // always none: the window has no owner
    uint32_t dialogWindow = 0;
    // The bar's last position; a non-finite value keeps it.
    int32_t barPosition = 0;

    std::vector<Record> history;

private:
    void Close();
};

// Sets a static control to prefix + text, the text shortened to the control's width as
// HeapString::AbbreviateToWidth does (measured with MeasureTextWidth); a prefix wider than the
// control leaves the text whole.
void SetAbbreviatedText(uint32_t control, const char* text, const char* prefix);
// The width in pixels of a text in the dialogs' font; 0 for null.
int32_t MeasureTextWidth(const char* text);
