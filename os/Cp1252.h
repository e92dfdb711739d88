#pragma once
// The Windows-1252 code page: the bytes 0x80-0x9F that it gives characters of their own map to
// those; every other byte (the five it leaves undefined among them) stands for itself.

#include <cstdint>

namespace os {

uint16_t Cp1252ToUnicode(uint8_t byte);

} // namespace os
