#pragma once

#include <cstdint>

#include "importers/records/ByteOrder.h"

// SoundFont numbers are little-endian.
inline uint16_t Sf2Le16(const uint8_t* p) { return LoadLe16(p); }
inline uint32_t Sf2Le32(const uint8_t* p) { return LoadLe32(p); }
