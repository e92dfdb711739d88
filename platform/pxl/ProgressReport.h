#pragma once

#include <memory>

#include "platform/text/HeapString.h"

// What a long operation of the GUI thread reports its progress to and learns from whether the
// user cancelled it. The operation makes one with MakeProgressReport, calls Update as it goes and
// deletes it when it ends. The player's user interface installs the maker of its progress window
// (player_ui/ProgressDialog.h); without one, a report shows nothing and is never cancelled.
class ProgressReport
{
public:
    virtual ~ProgressReport() = default;

    // A null text or prefix keeps the stored one; a negative (or NaN) base or fraction keeps the
    // stored value. With pump the user's input is handled; the result is then the cancelled
    // flag, else false.
    virtual bool Update(const char* text, float base, float fraction, bool pump, const char* textPrefix) = 0;

    // One line of a file search, pumped, with the prefix "searching: "; report is a
    // ProgressReport. True when cancelled. Lower layers get it as a plain function.
    static bool ShowSearchLine(void* report, const char* line);

    float scale = 1.0f; // the bar shows base + fraction * scale
    bool cancelled = false;
};

// Makes the report of one operation: its heading, whether the user may cancel it, and the prefix
// shown before the heading.
using ProgressReportMaker = std::unique_ptr<ProgressReport> (*)(const HeapString& heading, bool cancelEnabled,
                                                                 const HeapString& headingPrefix);

// Installs the maker of every report and returns the previous one; null restores the silent
// default. Start-up and shut-down only.
ProgressReportMaker SetProgressReportMaker(ProgressReportMaker maker);

// A report from the installed maker (never null).
std::unique_ptr<ProgressReport> MakeProgressReport(const HeapString& heading, bool cancelEnabled,
                                                   const HeapString& headingPrefix);
