#pragma once

#include <cstdint>

// Constants of the monolith container format. They are part of the format, not secrets, and
// never change: containers written with them must keep reading.

// File entries store their member's position XORed with this value.
inline constexpr uint32_t kMonolithPositionXor = 0x3A5C96E1u;

// Keyed members store each audio byte at container position p XORed with key[p % 16] of the
// member's key table entry.
inline constexpr int32_t kMonolithKeyCount = 16;
inline constexpr int32_t kMonolithKeyBytes = 16;
// A member whose key index is this value is stored plain.
inline constexpr uint32_t kMonolithPlainKeyIndex = 255;

// The 16-byte key of an index 0 .. 15; null for any other index.
const uint8_t* MonolithKey(uint32_t index);
