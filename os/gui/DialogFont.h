#pragma once
// The dialog manager's font: fixed cells of 6 x 13 pixels, each printable ASCII character a 5 x 7
// shape of our own drawing placed 3 rows below the cell's top; other bytes draw as a box.

#include <cstdint>

namespace os {

inline constexpr int32_t kDialogGlyphWidth = 5;
inline constexpr int32_t kDialogGlyphHeight = 7;
inline constexpr int32_t kDialogGlyphTop = 3;

// Row r (0 top) of the character's shape: bit 4 is the leftmost pixel.
uint8_t DialogGlyphRow(unsigned char character, int32_t row);

} // namespace os
