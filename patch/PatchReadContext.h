#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/HeapString.h"

class PatchBuilder;
struct NameValuePair;

// The state of one read of a patch text: the scanner with its line counter and value buffer,
// and the string stack through which attribute values travel from the parser to the builder.
// Nothing of it is process-wide: each read makes its own context, runs RunPatchParser and
// DrainPatchScanner over it, and destroys it. A context serves one text.
class PatchReadContext
{
public:
    // A quoted value may hold up to this many bytes; a longer one ends the text with
    // "parse error" (our writers produce long names and paths, so 1024 would cut them).
    static constexpr std::size_t kMaxValueLength = std::size_t{1} << 20;

    PatchReadContext();
    ~PatchReadContext();
    PatchReadContext(const PatchReadContext&) = delete;
    PatchReadContext& operator=(const PatchReadContext&) = delete;

    // The line being scanned: starts at 1, one more per line feed outside quotes (line feeds
    // inside a value are dropped and not counted). Parse-error messages name this line.
    int32_t lineNumber = 1;

    // The text of the last quoted value (token 258), zero-terminated, inside valueBuffer. It
    // changes when the scanner meets the next opening quote, so a receiver that keeps it copies it.
    const char* tokenValue = nullptr;

    // The reader's abort flag: set when the user cancels, and by the reader after a parse error
    // so that nothing the parse still builds touches removed instruments. While it is set,
    // pushes are dropped, pops take nothing (PopVersion and PopInteger give 0) and
    // PopNameValuePair gives a pair whose name and value read "<aborted>".
    bool aborted = false;

    // The string stack, last pushed first taken. Each push copies the text, so the parser may
    // hand over the scanner's value buffer.
    void PushString(const char* text);
    // Moves the top string into `out`; with an empty stack `out` is left unchanged.
    void PopString(HeapString& out);
    // Pops a version text "major.minor", both parts hexadecimal, as (major << 8 | minor) kept to
    // 16 bits: "0.50" is 0x0050, "1.0" is 0x0100. Any other text, or an empty stack, gives 0.
    uint16_t PopVersion();
    // Pops a decimal integer by the atoi prefix rule, saturated at the int32 range; no digits,
    // or an empty stack, gives 0.
    int32_t PopInteger();
    // Pops the value (top) and then the name below it into a new pair. With one string on the
    // stack it becomes the value and the name stays empty.
    NameValuePair* PopNameValuePair();
    // Empties the stack; ignores the abort flag.
    void ClearStringStack();
    int StringStackDepth() const { return static_cast<int>(m_strings.size()); }
    // The string at `index` counted from the bottom (0 is the oldest), or null outside the stack.
    const char* StringAt(int index) const;

    // The version word of a text, as PopVersion reads it.
    static uint16_t ParseVersionWord(const char* text);

    // The number of errors reported through ReportParseError during this read.
    int ParseErrorReports() const { return m_reports; }

    // --- Plumbing of the generated scanner and parser; builders do not use these. ---

    // Passes a parser or scanner failure to the builder's OnParseError and counts it.
    void ReportParseError(const char* message);
    // The builder of the current RunPatchParser or DrainPatchScanner call.
    PatchBuilder* builder = nullptr;
    // Bytes of the quoted value being scanned; tokenValue points at its text.
    std::string valueBuffer;
    // The flex scanner of this read (created at the first token), and whether a fatal scanner
    // condition has ended the text (every later token is then the end of input).
    void* scanner = nullptr;
    bool scannerFailed = false;
    // ParseErrorReports() when the scanner failed, so that the failure is reported exactly once.
    int reportsAtScannerFailure = 0;

private:
    std::vector<HeapString> m_strings;
    int m_reports = 0;
};
