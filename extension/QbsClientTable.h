#pragma once

#include <cstdint>

// What the extension's own files and its tests see of the client table beyond the six exports.

inline constexpr int32_t kQbsClientCount = 128;

// The client's current segment (null before its first served LoadSegment), or null for an index
// outside the table.
const uint8_t* QbsCurrentSegment(int32_t client);

// True when the client's buffer is locked into memory.
bool IsQbsClientLocked(int32_t client);

// Frees every client and its buffer, as unloading the library does.
void ReleaseAllQbsClients();
