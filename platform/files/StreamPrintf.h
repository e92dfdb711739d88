#pragma once

#include "platform/files/DiskFile.h"

// Writes one indented line: level indents of the stream's indent width in spaces (at most 64 per
// level), then the formatted text and a newline byte. Lines are never cut, however long. Returns
// the result of the text's write, or the negative formatting result (after the indent) when
// formatting fails.
int StreamPrintf(DiskFile* stream, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
