#pragma once

#include <cstdint>

// Control ids of the player window's forms that both the panels and the form generator know.
namespace PlayerFormIds {

// Slot cells of the rack (FRM 100), slots 1 to 32 left to right, then down: the cell selectors,
// the shade areas over them and their name labels.
constexpr int32_t kCellSelectors[32] = {12, 17, 28, 32, 36, 40, 44, 23, 14, 20, 25, 29, 33, 37, 41, 21,
                                        15, 18, 26, 30, 34, 38, 42, 22, 16, 19, 27, 31, 35, 39, 43, 24};
constexpr int32_t kCellShades[32] = {45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60,
                                     68, 61, 62, 63, 64, 65, 66, 67, 69, 70, 71, 73, 87, 88, 89, 90};
constexpr int32_t kCellNames[32] = {116, 117, 118, 119, 120, 121, 122, 123, 132, 133, 134, 135, 136, 137, 138, 139,
                                    140, 141, 142, 143, 144, 145, 146, 147, 124, 125, 126, 127, 128, 129, 130, 131};

// The keys of the keyboard (FRM 1) by note 36 + i.
constexpr int32_t kKeys[61] = {1,  10, 4,  11, 5,  6,  12, 7,  13, 8,  14, 9,  17, 18, 19, 20,
                               21, 22, 23, 24, 25, 15, 16, 26, 29, 30, 31, 32, 33, 34, 35, 36,
                               37, 27, 28, 38, 41, 42, 43, 44, 45, 46, 47, 48, 49, 39, 40, 50,
                               53, 54, 55, 56, 57, 58, 59, 60, 61, 51, 52, 62, 63};

} // namespace PlayerFormIds
