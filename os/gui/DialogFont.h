#pragma once
// The dialog manager's font: fixed cells of 6 x 13 pixels, each printable ASCII character a 5 x 7
// shape of our own drawing placed 3 rows below the cell's top. The accented Latin letters of
// Latin-1 are their letter with the accent in the two rows above it (a cedilla in the two below);
// its other letters (ß, Æ, æ, Ø, ø, Ð, ð, Þ, þ) and the signs × and ÷ have shapes of their own;
// every other character draws as '?', one cell whatever its length in UTF-8.

#include <cstdint>

namespace os {

inline constexpr int32_t kDialogGlyphWidth = 5;
inline constexpr int32_t kDialogGlyphHeight = 7;
inline constexpr int32_t kDialogGlyphTop = 3;

inline constexpr int32_t kDialogAccentRows = 2;

// Row r of the shape of a Unicode character, from -kDialogAccentRows (an accent's) through
// kDialogGlyphHeight + 1 (a cedilla's); 0 is the letter's top row; bit 4 is the leftmost pixel.
uint8_t DialogGlyphRow(uint32_t character, int32_t row);

} // namespace os
