#pragma once

// Errors, message boxes, string-table lookup and byte order of the audio-file library.

#include "stream/TStr.h"

#include <cstdint>
#include <string>

namespace os {
struct ResourceTable;
}

// String ids of the library's own texts.
constexpr int32_t kLibraryCaptionId = 20000;
constexpr int32_t kChunkSizeErrorId = 20090;

// Byte order of a file format as the library's typed stream and converters see it. Note that the
// platform DataStream uses 1 for little-endian: these codes are the library's own.
constexpr int32_t kFileByteOrderLittleEndian = 0; // RIFF/WAV
constexpr int32_t kFileByteOrderBigEndian = 1;    // FORM/AIFF

// The module whose string table the library reads (the framework stores the module instance of
// the application); null means no table, so every lookup gives empty text.
void SetLibraryModule(const os::ResourceTable* module);
// The text of string id, empty when the module has none.
std::string LoadLibraryString(int32_t id);

// Throws std::logic_error carrying the text.
[[noreturn]] void RaiseError(const TStr& text);
[[noreturn]] void RaiseResourceError(int32_t id);

// Button sets: 0 OK, 1 OK/Cancel, 2 Yes/No, 3 Yes/No/Cancel, 4 Retry/Cancel; others report
// CodeMissing and show OK. Result: 1 Cancel, 2 Yes, 3 No, 0 anything else.
int32_t ShowMessageText(const TStr& text, const TStr& caption, int32_t buttonSet);
int32_t ShowMessageText(const std::string& text, const std::string& caption, int32_t buttonSet);
// Caption from string 20000.
int32_t ShowLibraryMessage(const TStr& text, int32_t buttonSet = 0);
void ReportAssertion(const TStr& expression, const TStr& message, const TStr& file, int32_t line);
void CodeMissing();

// Reverse in place only when order is kFileByteOrderBigEndian (the host is little-endian).
void SwapIfBigEndian16(uint16_t& value, int32_t order);
void SwapIfBigEndian32(uint32_t& value, int32_t order);
uint32_t Swap32(uint32_t value);
void SwapArrayIfBigEndian16(void* data, int32_t count, int32_t order);
// Three-byte groups: bytes 0 and 2 exchanged.
void SwapArrayIfBigEndian24(void* data, int32_t count, int32_t order);
void SwapArrayIfBigEndian32(void* data, int32_t count, int32_t order);
void SwapArrayIfBigEndian64(void* data, int32_t count, int32_t order);
