#pragma once

#include <cstdint>

// The 36-byte header in front of every patch file and state chunk, little-endian: magic u32,
// header size u32 (36), version u16 (0), storage kind u16 (1 samples referenced, 2 and 3 samples
// written beside the patch), two reserved u32, format marker u16 (17), reserved u16, time u32
// (seconds since 1970), sample memory u32, reserved u32.
constexpr uint32_t kPatchHeaderSize = 36;
void BuildPatchHeader(uint8_t* header, uint32_t magic, uint16_t storageKind, uint32_t time,
                      uint32_t sampleMemory);
