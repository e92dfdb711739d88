#pragma once

// The platform library's own reporting services: the fatal error that ends the process, the
// numbered-button message box, the out-of-memory report and debug output. Every subsystem may
// call them from any thread.

namespace VT::PXL {

// Shows "Error <file>:<line>", or "Error <file>:<line>\n\n<text>" when text is not null, in a
// message box with the empty caption, then flushes every C stream and ends the process with exit
// code 1 without running static destructors. Callers use it as the body of an assertion: when a
// report is already being shown (on any thread), a second call shows nothing and parks its thread
// for good. Declared int so that assertion macros can test its result; it never returns.
[[noreturn]] int FatalError(const char* file, int line, const char* text);

// Button sets: 0 OK, 1 OK/Cancel, 2 Yes/No, 3 Yes/No/Cancel, 4 Retry/Cancel,
// 5 Abort/Retry/Ignore, any other value OK.
// defaultChoice names the default button by its choice code (see below); a code that is not one
// of the set's later buttons leaves the first button the default. Every player caller passes 7.
// Result, the choice code of the button pressed: 0 OK (and any unlisted answer), 1 Cancel, 2 Yes,
// 3 No, 4 Abort, 5 Retry, 6 Ignore. The caption is always empty.
int ShowMessageBox(const char* text, int buttonSet, int defaultChoice);

// Shows "Out of memory:\n<text>\n", or "Out of memory!" when text is null, with one OK button,
// and returns: the caller goes on.
void ReportOutOfMemory(const char* text);

// printf-style formatting into a 512-byte buffer (longer output is cut, always terminated),
// handed to the process's debug output.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace VT::PXL
