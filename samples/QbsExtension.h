#pragma once

#include <cstdint>

#include "extension/VT_QBS.h"

// The bound entry points of the disk-streaming extension, process-wide. The extension loader
// fills the table at start-up, before any engine or stream thread runs, and leaves it alone
// afterwards; every user treats a null entry point as "no streaming". The entry points are
// described in extension/VT_QBS.h.
struct QbsExtension
{
    void* module = nullptr;
    VtQbsGetNumClientsFn GetNumClients = nullptr;
    VtQbsGetSegmentFn GetSegment = nullptr;
    VtQbsLoadSegmentFn LoadSegment = nullptr;
    VtQbsSetBufferSizeFn SetBufferSize = nullptr;
    VtQbsTerminateFn Terminate = nullptr;
    VtQbsInitializeFn Initialize = nullptr;
};

// Null until the extension loader binds a loaded extension.
extern constinit QbsExtension qbsExtension;

// Loads VT_QBS_1_2_9.so from NotaraLib's own folder (never through the library search path),
// accepts it when its version record names 1, 2, 9, and binds qbsExtension. False when the table
// is bound already, when there is no such file, or when the library is rejected (a version
// mismatch shows a message) or lacks an entry point; a library that is not bound is unloaded
// again. GUI thread, at start-up.
bool LoadQbsExtension();
// Clears the module handle; frees the library and clears the entry points when it has no clients
// left, else keeps both loaded. GUI thread, at shut-down.
void UnloadQbsExtension();

// The extension's version, 1, 2, 9, while it is loaded; false otherwise.
bool GetQbsExtensionVersion(int* major, int* minor, int* build);

// The value of "\StringFileInfo\040704b0\FileVersion" in a version record (NUL-separated
// "key=value" texts ended by an empty text), or null when the key is missing or the record does
// not end within 4096 bytes.
const char* FindQbsFileVersion(const char* record);
// True when the file version, cut at its third '.' or ',', reads exactly "1, 2, 9".
bool IsAcceptedQbsFileVersion(const char* fileVersion);

// Test seam: the folder to load the extension from in place of NotaraLib's; null restores it.
void SetQbsExtensionFolder(const char* folder);
