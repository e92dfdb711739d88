#include "host/PlayerPictures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using namespace PlayerPictureIds;

constexpr uint32_t kShadow = 0xFF0E1622;
constexpr uint32_t kHighlight = 0xFF3C5272;
constexpr uint32_t kAmber = 0xFFFFD040;

// A sunk well: a dark top and left edge, a light bottom and right one.
void Well(Canvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t fill)
{
    canvas.Fill(left, top, right, bottom, fill);
    canvas.Bevel(left, top, right, bottom, 1, kShadow, kHighlight);
}

// A one-pixel outline.
void Outline(Canvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour)
{
    canvas.Bevel(left, top, right, bottom, 1, colour, colour);
}

GeneratedPicture RackBackground()
{
    GeneratedPicture picture = MakePicture(kRackBackground, "rack-background", 796, 228, 1);
    Canvas canvas{picture};
    canvas.VerticalGradient(0, 0, 796, 116, 0xFF1C2736, 0xFF2B3A4E);
    Well(canvas, 8, 6, 788, 114, 0xFF162030);
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 8; ++column) {
            const int32_t x = kCellLeft + column * kCellStepX;
            const int32_t y = kCellTop + row * kCellStepY;
            Well(canvas, x, y, x + kCellWidth, y + kCellHeight, 0xFF20304A);
        }
    canvas.Fill(0, 116, 796, 228, kRackPanelColour);
    canvas.Fill(0, 116, 796, 117, 0xFF3A4C66);
    canvas.Fill(0, 117, 796, 118, kShadow);
    // Frames around the groups of the selected slot's controls.
    const uint32_t frame = 0xFF34465F;
    Outline(canvas, 8, 136, 190, 202, frame);
    Outline(canvas, 196, 136, 502, 202, frame);
    Outline(canvas, 506, 136, 644, 202, frame);
    Outline(canvas, 646, 120, 678, 204, frame);
    Outline(canvas, 680, 119, 796, 167, frame);
    return picture;
}

GeneratedPicture KeyboardBackground()
{
    GeneratedPicture picture = MakePicture(kKeyboardBackground, "keyboard-background", 796, 123, 1);
    Canvas canvas{picture};
    canvas.VerticalGradient(0, 0, 796, 123, 0xFF1E2530, 0xFF141A22);
    canvas.Fill(0, 0, 796, 1, 0xFF3A4C66);
    Well(canvas, 8, 8, 28, 115, 0xFF0A0E14);
    Well(canvas, 32, 8, 52, 115, 0xFF0A0E14);
    Well(canvas, 64, 8, 788, 115, 0xFF0A0E14);
    return picture;
}

// A point on a knob's circle: the angle in degrees clockwise from the top.
double AtX(double centre, double radius, double degrees)
{
    return centre + radius * std::sin(degrees * std::numbers::pi / 180.0);
}

double AtY(double centre, double radius, double degrees)
{
    return centre - radius * std::cos(degrees * std::numbers::pi / 180.0);
}

// 90 frames from -135 to +135 degrees: a lit arc up to the pointer.
GeneratedPicture Knob()
{
    constexpr int32_t kFrames = 90;
    constexpr int32_t kSize = 30;
    GeneratedPicture picture = MakePicture(kKnob, "knob", kSize, kSize, kFrames, true);
    Canvas canvas{picture};
    canvas.Fill(0, 0, picture.width, picture.height, kRackPanelColour);
    for (int32_t f = 0; f < kFrames; ++f) {
        const double cx = f * kSize + 15.0;
        const double cy = 15.0;
        const double angle = -135.0 + 270.0 * f / (kFrames - 1);
        for (double a = -135.0; a < 135.0; a += 3.0)
            canvas.Line(AtX(cx, 13.5, a), AtY(cy, 13.5, a), AtX(cx, 13.5, a + 3.0), AtY(cy, 13.5, a + 3.0), 1.5,
                        a < angle ? kAmber : 0xFF3A4C66);
        canvas.Disc(cx, cy + 0.7, 11.0, kShadow);
        canvas.Disc(cx, cy, 10.5, 0xFF5A6E8C);
        canvas.Disc(cx, cy - 0.5, 8.5, 0xFF465A78);
        canvas.Line(AtX(cx, 3.0, angle), AtY(cy, 3.0, angle), AtX(cx, 9.5, angle), AtY(cy, 9.5, angle), 2.0,
                    0xFFF0F4FA);
    }
    return picture;
}

// A wheel of 127 frames, its marker from the bottom (frame 0) to the top (frame 126); the
// ridges roll with it.
GeneratedPicture Wheel(int32_t id, const char* label, uint32_t tint)
{
    constexpr int32_t kFrames = 127;
    constexpr int32_t kWidth = 16;
    constexpr int32_t kHeight = 103;
    GeneratedPicture picture = MakePicture(id, label, kWidth, kHeight, kFrames, true);
    Canvas canvas{picture};
    canvas.Fill(0, 0, picture.width, picture.height, 0xFF0A0E14);
    for (int32_t f = 0; f < kFrames; ++f) {
        const int32_t left = f * kWidth;
        const double position = double(f) / (kFrames - 1);
        const int32_t roll = int32_t(std::lround(position * 36.0));
        for (int32_t y = 2; y < kHeight - 2; ++y) {
            // Lit in the middle, darker towards the ends: a cylinder seen from the front.
            const double bend = std::cos((double(y) - kHeight / 2.0) / (kHeight / 2.0) * 1.3);
            uint32_t colour = MixColour(0xFF101820, tint, 0.25 + 0.6 * bend);
            if ((y + roll) % 6 == 0)
                colour = MixColour(colour, 0xFF000000, 0.5);
            canvas.Fill(left + 2, y, left + kWidth - 2, y + 1, colour);
        }
        const int32_t marker = int32_t(std::lround(96.0 - position * 90.0));
        canvas.Fill(left + 2, marker, left + kWidth - 2, marker + 2, kAmber);
        canvas.Bevel(left + 1, 1, left + kWidth - 1, kHeight - 1, 1, kShadow, kHighlight);
    }
    return picture;
}

// A key of width x height: up, then pressed. A dark line at the right parts it from the next
// white key; a darker band at the bottom is its front edge.
GeneratedPicture Key(int32_t id, const char* label, int32_t width, int32_t height, uint32_t top, uint32_t bottom,
                     uint32_t pressedTop, uint32_t pressedBottom)
{
    GeneratedPicture picture = MakePicture(id, label, width, height, 2);
    Canvas canvas{picture};
    canvas.VerticalGradient(0, 0, width, height, top, bottom);
    canvas.VerticalGradient(0, height, width, 2 * height, pressedTop, pressedBottom);
    for (int32_t f = 0; f < 2; ++f) {
        const int32_t y = f * height;
        const uint32_t base = f == 0 ? bottom : pressedBottom;
        canvas.Fill(0, y + height - 4, width, y + height, MixColour(base, 0xFF000000, 0.35));
        canvas.Fill(width - 1, y, width, y + height, MixColour(base, 0xFF000000, 0.5));
    }
    return picture;
}

// Two lamps of 10 x 10 on the rack's colour: off and lit.
GeneratedPicture SlotLamp()
{
    GeneratedPicture picture = MakePicture(kSlotLamp, "slot-lamp", 10, 10, 2);
    Canvas canvas{picture};
    canvas.Fill(0, 0, 10, 20, kRackPanelColour);
    const uint32_t lit[2] = {0xFF1F3A24, 0xFF50FF70};
    for (int32_t f = 0; f < 2; ++f) {
        canvas.Disc(5.0, f * 10 + 5.0, 4.2, kShadow);
        canvas.Disc(5.0, f * 10 + 5.0, 3.4, lit[f]);
        canvas.Disc(4.0, f * 10 + 4.0, 1.0, MixColour(lit[f], 0xFFFFFFFF, 0.5));
    }
    return picture;
}

// The streaming lamp's three states: idle, reading, underrun.
GeneratedPicture StreamingLamp()
{
    GeneratedPicture picture = MakePicture(kStreamingLamp, "streaming-lamp", 10, 10, 3);
    Canvas canvas{picture};
    const uint32_t lit[3] = {0xFF404A58, 0xFF50FF70, 0xFFFF4040};
    for (int32_t f = 0; f < 3; ++f) {
        canvas.Disc(5.0, f * 10 + 5.0, 4.2, kShadow);
        canvas.Disc(5.0, f * 10 + 5.0, 3.4, lit[f]);
    }
    return picture;
}

// A face per frame: raised, then pressed; rounded corners.
void Faces(Canvas& canvas, int32_t width, int32_t height, uint32_t light, uint32_t dark)
{
    for (int32_t f = 0; f < 2; ++f) {
        const int32_t top = f * height;
        const bool pressed = f == 1;
        canvas.VerticalGradient(0, top, width, top + height, pressed ? dark : light, pressed ? light : dark);
        canvas.Bevel(0, top, width, top + height, 1, pressed ? kShadow : 0xFF8CA0D0, pressed ? 0xFF8CA0D0 : kShadow);
        canvas.ClearCorners(0, top, width, top + height);
    }
}

GeneratedPicture RackButton()
{
    GeneratedPicture picture = MakePicture(kRackButton, "rack-button", 110, 14, 2);
    Canvas canvas{picture};
    Faces(canvas, 110, 14, 0xFF4A6AB8, 0xFF2C4478);
    return picture;
}

// Stretched across: a fixed left part of 12 pixels with a bullet, a right edge of 3.
GeneratedPicture DialogButton()
{
    GeneratedPicture picture = MakePicture(kDialogButton, "dialog-button", 32, 22, 2);
    Canvas canvas{picture};
    Faces(canvas, 32, 22, 0xFF5A7AC8, 0xFF34508C);
    for (int32_t f = 0; f < 2; ++f)
        canvas.Disc(6.5, f * 22 + 11.0, 2.2, f == 0 ? 0xFFC8E0FF : kAmber);
    return picture;
}

GeneratedPicture CheckBox()
{
    GeneratedPicture picture = MakePicture(kCheckBox, "check-box", 12, 12, 2);
    Canvas canvas{picture};
    for (int32_t f = 0; f < 2; ++f) {
        const int32_t top = f * 12;
        canvas.Fill(0, top, 12, top + 12, 0xFF8CA0C8);
        canvas.Fill(1, top + 1, 11, top + 11, 0xFF0E1626);
    }
    canvas.Line(3.0, 18.5, 5.5, 21.0, 1.8, 0xFF80FF80);
    canvas.Line(5.5, 21.0, 9.5, 15.0, 1.8, 0xFF80FF80);
    return picture;
}

GeneratedPicture SliderHandle()
{
    GeneratedPicture picture = MakePicture(kSliderHandle, "slider-handle", 10, 14, 1);
    Canvas canvas{picture};
    canvas.Fill(0, 0, 10, 14, 0xFF101820);
    canvas.VerticalGradient(1, 1, 9, 13, 0xFFF0F4FA, 0xFFB8C4D8);
    for (int32_t x : {3, 5})
        canvas.Fill(x, 4, x + 1, 10, 0xFF6A7C9C);
    return picture;
}

// 35 frames of 10 x 76: 19 segments of 4 pixels lit from the bottom, frame 0 dark, frame 34 full.
GeneratedPicture Meter()
{
    constexpr int32_t kFrames = 35;
    constexpr int32_t kSegments = 19;
    GeneratedPicture picture = MakePicture(kMeter, "meter", 10, 76, kFrames, true);
    Canvas canvas{picture};
    canvas.Fill(0, 0, picture.width, picture.height, 0xFF0C1118);
    for (int32_t f = 0; f < kFrames; ++f) {
        const int32_t left = f * 10;
        const int32_t lit = int32_t(std::lround(double(f) * kSegments / (kFrames - 1)));
        for (int32_t s = 0; s < kSegments; ++s) {
            const uint32_t colour = s < 13 ? 0xFF40D060 : s < 16 ? 0xFFE0D040 : 0xFFE04040;
            const int32_t bottom = 74 - 4 * s;
            canvas.Fill(left + 2, bottom - 3, left + 8, bottom, s < lit ? colour : MixColour(0xFF0C1118, colour, 0.2));
        }
    }
    return picture;
}

// 140 frames of 106 x 24: a wave that glows from dim (frame 0) to bright (frame 139).
GeneratedPicture Logo()
{
    constexpr int32_t kFrames = 140;
    GeneratedPicture picture = MakePicture(kLogo, "logo", 106, 24, kFrames);
    Canvas canvas{picture};
    for (int32_t f = 0; f < kFrames; ++f) {
        const int32_t top = f * 24;
        const double glow = double(f) / (kFrames - 1);
        canvas.Fill(0, top, 106, top + 24, 0xFF182232);
        canvas.Bevel(0, top, 106, top + 24, 1, kShadow, kHighlight);
        const uint32_t colour = MixColour(0xFF3A5070, 0xFF9BFFFF, glow);
        double lastX = 6.0;
        double lastY = top + 12.0;
        for (int32_t x = 7; x <= 100; ++x) {
            const double y = top + 12.0 - 7.0 * std::sin((x - 6) * 2.0 * std::numbers::pi / 31.0) *
                                              std::exp(-double(x - 6) / 70.0);
            canvas.Line(lastX, lastY, double(x), y, 1.6, colour);
            lastX = x;
            lastY = y;
        }
    }
    return picture;
}

// A page of the Info dialog: a tinted gradient with a header band and a footer for the tabs.
GeneratedPicture InfoPage(int32_t id, const char* label, uint32_t tint)
{
    GeneratedPicture picture = MakePicture(id, label, 482, 362, 1);
    Canvas canvas{picture};
    canvas.VerticalGradient(0, 0, 482, 362, MixColour(tint, 0xFFFFFFFF, 0.12), MixColour(tint, 0xFF000000, 0.35));
    canvas.Fill(10, 10, 472, 38, MixColour(tint, 0xFF000000, 0.45));
    canvas.Fill(10, 312, 472, 350, MixColour(tint, 0xFF000000, 0.3));
    canvas.Bevel(0, 0, 482, 362, 2, MixColour(tint, 0xFFFFFFFF, 0.4), MixColour(tint, 0xFF000000, 0.6));
    return picture;
}

} // namespace

std::vector<GeneratedPicture> PlayerPictures()
{
    std::vector<GeneratedPicture> pictures;
    pictures.push_back(KeyboardBackground());
    pictures.push_back(Wheel(kPitchWheel, "pitch-wheel", 0xFF8CA8E0));
    pictures.push_back(Wheel(kModulationWheel, "modulation-wheel", 0xFF90D8A8));
    pictures.push_back(RackBackground());
    pictures.push_back(SlotLamp());
    pictures.push_back(StreamingLamp());
    pictures.push_back(RackButton());
    pictures.push_back(InfoPage(kInfoMain, "info-main", 0xFF3A5AA0));
    pictures.push_back(CheckBox());
    pictures.push_back(InfoPage(kInfoLinksB, "info-links-b", 0xFF3C4E96));
    pictures.push_back(InfoPage(kInfoMainSecond, "info-main-second", 0xFF38569A));
    pictures.push_back(InfoPage(kInfoLinksA, "info-links-a", 0xFF2E6A8A));
    pictures.push_back(InfoPage(kInfoLinksC, "info-links-c", 0xFF4A4A8E));
    pictures.push_back(DialogButton());
    pictures.push_back(SliderHandle());
    pictures.push_back(Key(kWhiteKey, "white-key", kWhiteKeyWidth, kWhiteKeyHeight, 0xFFF4F1E8, 0xFFD8D4C8, 0xFFBCD4F4, 0xFF8FB0E0));
    pictures.push_back(Knob());
    pictures.push_back(Logo());
    pictures.push_back(Key(kBlackKey, "black-key", kBlackKeyWidth, kBlackKeyHeight, 0xFF2A2A30, 0xFF101014, 0xFF2F4C80, 0xFF1C3058));
    pictures.push_back(Meter());
    return pictures;
}
