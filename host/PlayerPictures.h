#pragma once

#include "host/GeneratedPicture.h"

#include <cstdint>
#include <vector>

// The pictures of the player window and its Info dialog (picture map 1), as notara-resgen draws
// them. Their frame sizes are the sizes of the controls that show them, so the forms keep the
// rectangles they are written with.
namespace PlayerPictureIds {

constexpr int32_t kKeyboardBackground = 2;  // 796 x 123
constexpr int32_t kRackBackground = 6;      // 796 x 228
constexpr int32_t kPitchWheel = 3;          // 127 frames side by side, 16 x 103
constexpr int32_t kModulationWheel = 4;     // 127 frames side by side, 16 x 103
constexpr int32_t kSlotLamp = 11;           // 2 frames, 10 x 10
constexpr int32_t kStreamingLamp = 14;      // 3 frames, 10 x 10, transparent
constexpr int32_t kRackButton = 15;         // 2 frames (up, pressed), 110 x 14, transparent
constexpr int32_t kCheckBox = 26;           // 2 frames (off, on), 12 x 12, transparent
constexpr int32_t kDialogButton = 107;      // 2 frames, stretched across, 32 x 22, transparent
constexpr int32_t kSliderHandle = 113;      // 10 x 14
constexpr int32_t kWhiteKey = 114;          // 2 frames (up, pressed), kWhiteKeyWidth x kWhiteKeyHeight
constexpr int32_t kBlackKey = 9021;         // 2 frames (up, pressed), kBlackKeyWidth x kBlackKeyHeight
constexpr int32_t kKnob = 9003;             // 90 frames side by side, 30 x 30
constexpr int32_t kLogo = 9006;             // 140 frames, 106 x 24
constexpr int32_t kMeter = 9022;            // 35 frames side by side, 10 x 76
// The Info dialog's pages: forms 5, 6, 9, 7 and 10.
constexpr int32_t kInfoMain = 23;
constexpr int32_t kInfoMainSecond = 30;
constexpr int32_t kInfoLinksA = 32;
constexpr int32_t kInfoLinksB = 29;
constexpr int32_t kInfoLinksC = 33;

// The rack's plain colour behind its knobs, meters and lamp (the opaque strips are drawn on it).
constexpr uint32_t kRackPanelColour = 0xFF243246;
// The slot cells of the rack: 8 x 4 cells of 92 x 22 at (14 + 96 column, 12 + 26 row).
// The on-screen keyboard: 36 white keys side by side from kKeyboardLeft, the black keys 60 % as
// wide and 60 % as high.
constexpr int32_t kKeyboardLeft = 66;
constexpr int32_t kKeyTop = 10;
constexpr int32_t kWhiteKeyWidth = 20;
constexpr int32_t kWhiteKeyHeight = 103;
constexpr int32_t kBlackKeyWidth = 12;
constexpr int32_t kBlackKeyHeight = 62;
constexpr int32_t kCellLeft = 14;
constexpr int32_t kCellTop = 12;
constexpr int32_t kCellWidth = 92;
constexpr int32_t kCellHeight = 22;
constexpr int32_t kCellStepX = 96;
constexpr int32_t kCellStepY = 26;

} // namespace PlayerPictureIds

// Every picture above, in ascending id order.
std::vector<GeneratedPicture> PlayerPictures();
