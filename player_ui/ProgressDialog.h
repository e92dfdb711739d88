#pragma once

#include <string>
#include <vector>

#include "platform/text/HeapString.h"

// The progress window of long operations on the GUI thread, headless: it keeps what a window
// would show and records every update. What the window's message pump would run (the Cancel
// button, other windows' code) comes from an update hook, which tests install.
class ProgressDialog
{
public:
    // One call of Update as it arrived.
    struct Record
    {
        std::string text;
        float base;
        float fraction;
    };

    // Runs inside every pumping Update, in place of the window's pending messages.
    using UpdateHook = void (*)(ProgressDialog& dialog, void* context);

    ProgressDialog(const HeapString& heading, bool cancelEnabled, const HeapString& headingPrefix);
    ~ProgressDialog();
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    // A null text or prefix keeps the stored one; a negative (or NaN) base or fraction keeps the
    // stored value. With pump the hook runs and the result is the cancelled flag, else false.
    bool Update(const char* text, float base, float fraction, bool pump, const char* textPrefix);

    // One line of a file search, pumped, with the prefix "searching: "; dialog is a
    // ProgressDialog. True when cancelled. Lower layers get it as a plain function.
    static bool ShowSearchLine(void* dialog, const char* line);

    // The most recently opened dialog that is still open, or null.
    static ProgressDialog* Top();

    // One hook for the process; null removes it.
    static void SetUpdateHook(UpdateHook hook, void* context);

    HeapString heading;
    HeapString headingPrefix;
    HeapString text;
    HeapString textPrefix;
    float base = 0.0f;
    float fraction = 0.0f;
    float scale = 1.0f; // the bar shows base + fraction * scale
    bool needsRefresh = false;
    bool cancelled = false;
    bool cancelEnabled = false;

    std::vector<Record> history;
};
