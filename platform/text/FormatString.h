#pragma once

#include <cstdarg>

#include "platform/text/HeapString.h"

// printf-style formatting into target, replacing its text. There is no length limit: the text is
// measured first, so long host paths and names are never cut.
void FormatString(HeapString& target, const char* format, ...) __attribute__((format(printf, 2, 3)));
void FormatStringV(HeapString& target, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
