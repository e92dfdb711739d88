#include "host/PlayerForms.h"

#include "host/PlayerPictures.h"
#include "host/ResourceBytes.h"
#include "player_ui/PlayerFormIds.h"
#include "wdg/ButtonMenu.h"
#include "wdg/Form.h"
#include "wdg/Label.h"
#include "wdg/LevelMonitor.h"
#include "wdg/Selector.h"
#include "wdg/ShadeArea.h"
#include "wdg/Switch.h"
#include "wdg/ValueEdit.h"

#include <cstdint>
#include <tuple>
#include <vector>

namespace {

using VT::PXL::RegionRect;
using namespace VT::WDG;
using namespace PlayerFormIds;
using namespace PlayerPictureIds;

// Fonts of map 1.
constexpr int32_t kFontLight = 1;
constexpr int32_t kFontLarge = 3;
constexpr int32_t kFontWhite = 4;
constexpr int32_t kFontAmber = 5;
constexpr int32_t kFontPaleBlue = 101;
// Picture backgrounds carry this colour, which they do not draw.
constexpr uint32_t kPictureColour = 0xFFB0B0B0;
// Alignment across.
constexpr int32_t kLeft = 0;
constexpr int32_t kCentre = 1;
constexpr int32_t kRight = 2;

// Text in a bitmap font, centred down; with `picture` a background of that picture (mode 2, or 3
// when `stretched`), else none.
void SetLook(TextElement& element, int32_t font, int32_t across, int32_t picture = 0, bool stretched = false)
{
    element.SetMode(picture == 0 ? 0 : stretched ? 3 : 2);
    element.SetColour(kPictureColour);
    element.SetPicture(picture, nullptr, false);
    element.Text().SetFontId(font);
    element.Text().SetAlignment(across, 1);
}

// Text on a dark plate: the menus' captions.
void SetPlate(TextElement& element)
{
    element.SetMode(1);
    element.SetColour(0xFF16202E);
    element.Text().SetFontId(kFontAmber);
    element.Text().SetAlignment(kLeft, 1);
    element.SetLeftMargin(3);
}

template <typename T>
T* Place(Form& form, int32_t id, RegionRect rect, int32_t layer = 1)
{
    T* control = new T();
    control->SetTypeName(T::TypeName());
    control->SetId(id);
    control->SetRect(rect);
    control->SetLayer(layer);
    form.AddControl(control);
    return control;
}

Label* PlaceLabel(Form& form, int32_t id, RegionRect rect, const char* text, int32_t layer = 2,
                  int32_t font = kFontLight, int32_t across = kLeft)
{
    Label* label = Place<Label>(form, id, rect, layer);
    SetLook(label->Element(), font, across);
    label->SetText(text);
    return label;
}

// A value shown in amber.
Label* PlaceValue(Form& form, int32_t id, RegionRect rect, const char* text, int32_t across = kRight)
{
    return PlaceLabel(form, id, rect, text, 2, kFontAmber, across);
}

Selector* PlaceSelector(Form& form, int32_t id, RegionRect rect, float minimum, float maximum, int32_t steps,
                        bool frames)
{
    Selector* selector = Place<Selector>(form, id, rect);
    selector->SetMinimum(minimum);
    selector->SetMaximum(maximum);
    selector->SetSteps(steps);
    selector->SetFramesMode(frames);
    return selector;
}

// A selector drawn as one frame of a strip.
Selector* PlaceStrip(Form& form, int32_t id, RegionRect rect, float minimum, float maximum, int32_t steps,
                     int32_t strip, bool vertical = true)
{
    Selector* selector = PlaceSelector(form, id, rect, minimum, maximum, steps, true);
    selector->SetVertical(vertical);
    selector->SetHandlePicture(strip);
    return selector;
}

// A slider across with the handle picture, over a dark groove (a label of its own id).
Selector* PlaceSlider(Form& form, int32_t id, int32_t grooveId, RegionRect rect, float minimum, float maximum,
                      int32_t steps)
{
    const int32_t middle = (rect.top + rect.bottom) / 2;
    Label* groove = Place<Label>(form, grooveId, {rect.left, middle - 2, rect.right, middle + 2}, 1);
    groove->Element().SetMode(1);
    groove->Element().SetColour(0xFF101820);
    Selector* selector = PlaceSelector(form, id, rect, minimum, maximum, steps, false);
    selector->SetVertical(false);
    selector->SetHandlePicture(kSliderHandle);
    return selector;
}

ValueEdit* PlaceValueEdit(Form& form, int32_t id, RegionRect rect, int32_t type, float minimum, float maximum,
                          const char* format)
{
    ValueEdit* edit = Place<ValueEdit>(form, id, rect);
    SetLook(edit->Element(), kFontAmber, kRight);
    edit->SetDisplayType(type);
    edit->SetRange(minimum, maximum);
    edit->SetFormat(format);
    return edit;
}


} // namespace

std::vector<uint8_t> RackFormBytes()
{
    Form form;
    form.SetSize({796, 228});
    form.SetBackgroundMode(2);
    form.SetBackgroundColour(kPictureColour);
    form.SetBackgroundPicture(kRackBackground);
    for (int32_t slot = 0; slot < 32; ++slot) {
        const int32_t x = kCellLeft + (slot % 8) * kCellStepX;
        const int32_t y = kCellTop + (slot / 8) * kCellStepY;
        const RegionRect cell{x, y, x + kCellWidth, y + kCellHeight};
        Selector* selector = PlaceSelector(form, kCellSelectors[slot], cell, 0.0f, 1.0f, 1, false);
        selector->SetKeyboardStepping(true);
        ShadeArea* shade = Place<ShadeArea>(form, kCellShades[slot], cell, 2);
        shade->SetShade(0xBF4775C6);
        PlaceLabel(form, kCellNames[slot], {x + 3, y + 6, x + 89, y + 17}, "", 3, kFontWhite);
    }
    // The selected slot's row.
    PlaceLabel(form, 148, {14, 122, 44, 134}, "Slot");
    PlaceValue(form, 151, {46, 122, 64, 134}, "", kLeft);
    PlaceLabel(form, 13, {70, 122, 290, 134}, "", 2, kFontWhite);
    PlaceLabel(form, 103, {294, 122, 380, 134}, "", 2, kFontPaleBlue, kRight);
    PlaceStrip(form, 84, {384, 122, 394, 132}, 0.0f, 1.0f, 1, kSlotLamp);
    const struct
    {
        int32_t knob, text, caption, unit;
        const char* name;
        const char* unitText;
    } mains[] = {{2, 72, 81, 102, "volume", "db"}, {3, 92, 82, 100, "pan", "%"}, {4, 91, 83, 101, "tune", "st"}};
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t x = 14 + i * 60;
        PlaceLabel(form, mains[i].caption, {x, 140, x + 50, 150}, mains[i].name, 2, kFontLight, kCentre);
        PlaceStrip(form, mains[i].knob, {x + 10, 152, x + 40, 182}, 0.0f, 1.0f, 1000, kKnob);
        PlaceValue(form, mains[i].text, {x, 186, x + 34, 196}, "00");
        PlaceLabel(form, mains[i].unit, {x + 36, 186, x + 50, 196}, mains[i].unitText);
    }
    const int32_t knobIds[5] = {1, 8, 7, 6, 5};
    const int32_t nameIds[5] = {75, 76, 77, 78, 79};
    const int32_t valueIds[5] = {94, 93, 95, 96, 97};
    const int32_t percentIds[5] = {110, 111, 112, 113, 114};
    for (int32_t i = 0; i < 5; ++i) {
        const int32_t x = 200 + i * 60;
        PlaceLabel(form, nameIds[i], {x, 140, x + 56, 150}, "", 2, kFontLight, kCentre);
        PlaceStrip(form, knobIds[i], {x + 10, 152, x + 40, 182}, 0.0f, 1.0f, 1000, kKnob);
        PlaceValue(form, valueIds[i], {x, 186, x + 30, 196}, "00");
        PlaceLabel(form, percentIds[i], {x + 32, 186, x + 44, 196}, "%");
    }
    ButtonMenu* mode = Place<ButtonMenu>(form, 80, {510, 140, 610, 154});
    SetPlate(mode->Element());
    // The item index is the controller mode: the event that feeds the slot's controller curve.
    const char* modes[] = {"Velocity",     "Pitchbend",       "aftertouch",  "CC1 (Mod wheel)",
                           "CC2 (Breath)", "CC4 (Foot ctr.)", "CC64 (Pedal)"};
    for (int32_t i = 0; i < 7; ++i)
        mode->Menu().AppendItem(modes[i], nullptr, uint32_t(i));
    PlaceSlider(form, 9, 160, {510, 160, 590, 174}, -100.0f, 100.0f, 200);
    PlaceValue(form, 115, {594, 160, 640, 172}, "0 %", kLeft);
    SetPlate(Place<ButtonMenu>(form, 99, {510, 180, 610, 194})->Element());
    for (const int32_t meter : {85, 86}) {
        LevelMonitor* monitor = Place<LevelMonitor>(form, meter, {650 + (meter - 85) * 14, 124, 660 + (meter - 85) * 14, 200});
        monitor->SetStrip(kMeter);
        monitor->SetMaximum(255);
    }
    // The status column: CPU load, total memory (its value on a line of its own), voices with
    // the voice limit, and the streaming lamp.
    PlaceLabel(form, 109, {684, 122, 794, 132}, "CPU USage:          %");
    PlaceLabel(form, 74, {750, 122, 770, 132}, "", 3, kFontAmber, kRight);
    PlaceLabel(form, 106, {684, 133, 794, 143}, "Total memory:        ");
    PlaceLabel(form, 104, {684, 144, 794, 154}, "N/A", 3, kFontAmber, kRight);
    PlaceValue(form, 98, {684, 155, 710, 165}, "0");
    PlaceLabel(form, 108, {710, 155, 720, 165}, "/", 2, kFontLight, kCentre);
    PlaceValueEdit(form, 150, {720, 155, 750, 165}, 0, 0.0f, 256.0f, "%3.0f");
    PlaceLabel(form, 107, {756, 155, 782, 165}, "QBS");
    LevelMonitor* lamp = Place<LevelMonitor>(form, 105, {784, 155, 794, 165});
    lamp->SetStrip(kStreamingLamp);
    lamp->SetMaximum(3);
    for (const auto& [id, y, text] : {std::tuple{11, 168, "Audio Setup"}, std::tuple{10, 184, "Settings"}}) {
        Switch* button = Place<Switch>(form, id, {684, y, 794, y + 14});
        SetLook(button->Element(), kFontWhite, kCentre, kRackButton);
        button->SetOptions(false, true, false, false, false);
        button->SetText(text);
    }
    PlaceStrip(form, 153, {684, 202, 790, 226}, 0.0f, 1.0f, 0, kLogo);
    return FormBytes(form);
}

std::vector<uint8_t> KeyboardFormBytes()
{
    Form form;
    form.SetSize({796, 123});
    form.SetBackgroundMode(2);
    form.SetBackgroundColour(kPictureColour);
    form.SetBackgroundPicture(kKeyboardBackground);
    PlaceStrip(form, 2, {10, 10, 26, 113}, -1.0f, 1.0f, 16384, kPitchWheel);
    PlaceStrip(form, 3, {34, 10, 50, 113}, 0.0f, 1.0f, 127, kModulationWheel);
    // A piano's keys: the white ones side by side, the black ones narrower and shorter, each over
    // the line between two white keys. The black keys come after the white ones, so they are
    // drawn over them and a click on a black key hits it first.
    struct KeyPlace
    {
        int32_t index;
        RegionRect rect;
    };
    std::vector<KeyPlace> whites;
    std::vector<KeyPlace> blacks;
    int32_t x = kKeyboardLeft;
    for (int32_t i = 0; i < 61; ++i) {
        const int32_t pitchClass = i % 12;
        const bool black = pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
        if (black) {
            const int32_t left = x - kBlackKeyWidth / 2;
            blacks.push_back({i, {left, kKeyTop, left + kBlackKeyWidth, kKeyTop + kBlackKeyHeight}});
        } else {
            whites.push_back({i, {x, kKeyTop, x + kWhiteKeyWidth, kKeyTop + kWhiteKeyHeight}});
            x += kWhiteKeyWidth;
        }
    }
    for (const std::vector<KeyPlace>* keys : {&whites, &blacks})
        for (const KeyPlace& place : *keys) {
            const bool black = keys == &blacks;
            Switch* key = Place<Switch>(form, kKeys[place.index], place.rect);
            SetLook(key->Element(), kFontWhite, kCentre, black ? kBlackKey : kWhiteKey);
            key->SetMode(1);
            key->SetOptions(false, true, false, true, true);
        }
    return FormBytes(form);
}

namespace {

constexpr uint32_t kDialogColour = 0xFF345094;

void SetUpDialogForm(Form& form, int32_t width, int32_t height, int32_t picture = 0)
{
    form.SetSize({width, height});
    if (picture == 0) {
        form.SetBackgroundMode(1);
        form.SetBackgroundColour(kDialogColour);
        return;
    }
    form.SetBackgroundMode(2);
    form.SetBackgroundColour(kPictureColour);
    form.SetBackgroundPicture(picture);
}

// A push button: notifies when released; its face stretches across.
Switch* PlaceButton(Form& form, int32_t id, RegionRect rect, const char* text)
{
    Switch* button = Place<Switch>(form, id, rect);
    button->SetMode(4);
    SetLook(button->Element(), kFontWhite, kCentre, kDialogButton, true);
    button->Element().SetLeftMargin(10);
    button->SetOptions(false, true, false, false, false);
    button->SetText(text);
    return button;
}

// An on/off switch with its caption label to the right.
void PlaceToggle(Form& form, int32_t id, int32_t captionId, int32_t x, int32_t y, const char* caption)
{
    Switch* toggle = Place<Switch>(form, id, {x, y, x + 12, y + 12});
    toggle->SetToggle(true);
    SetLook(toggle->Element(), kFontWhite, kCentre, kCheckBox);
    PlaceLabel(form, captionId, {x + 18, y, x + 260, y + 12}, caption, 2, kFontWhite);
}

} // namespace

std::vector<uint8_t> SettingsBarFormBytes()
{
    Form form;
    SetUpDialogForm(form, 410, 50);
    PlaceButton(form, 22, {330, 14, 396, 36}, "Close");
    return FormBytes(form);
}

std::vector<uint8_t> GeneralOptionsFormBytes()
{
    Form form;
    SetUpDialogForm(form, 410, 170);
    PlaceLabel(form, 7, {14, 10, 396, 22}, "GENERAL OPTIONS", 2, kFontWhite);
    PlaceLabel(form, 3, {14, 30, 200, 42}, "MASTER TUNE");
    PlaceSlider(form, 13, 40, {14, 46, 300, 60}, -200.0f, 200.0f, 400);
    PlaceValueEdit(form, 25, {310, 46, 396, 60}, 0, -200.0f, 200.0f, "%+.1f ct")->SetClickToEdit(true);
    PlaceToggle(form, 22, 26, 14, 74, "use eco instrument set");
    PlaceToggle(form, 19, 21, 14, 94, "Use FULL instrument set");
    PlaceToggle(form, 18, 20, 14, 114, "Animate keyboard during playback");
    PlaceToggle(form, 27, 28, 14, 134, "Lock Memory (No Swap)");
    return FormBytes(form);
}

std::vector<uint8_t> StreamingPanelFormBytes()
{
    Form form;
    SetUpDialogForm(form, 410, 170);
    PlaceLabel(form, 7, {14, 10, 300, 22}, "QBS DISK STREAMING OPTIONS", 2, kFontWhite);
    Switch* enable = Place<Switch>(form, 6, {310, 10, 322, 22});
    enable->SetToggle(true);
    SetLook(enable->Element(), kFontWhite, kCentre, kCheckBox);
    PlaceLabel(form, 11, {14, 30, 300, 42}, "preload buffer size (per sample)");
    PlaceSlider(form, 10, 40, {14, 46, 300, 60}, 0.0f, 1.0f, 35);
    PlaceValue(form, 26, {310, 46, 396, 60}, "");
    PlaceLabel(form, 20, {14, 68, 300, 80}, "Voice buffer size:");
    PlaceSlider(form, 12, 41, {14, 84, 300, 98}, 0.0f, 1.0f, 60);
    PlaceValue(form, 31, {310, 84, 396, 98}, "");
    PlaceLabel(form, 16, {14, 110, 120, 122}, "reserved voices:");
    PlaceValueEdit(form, 1, {124, 110, 164, 122}, 1, 8.0f, 256.0f, "%3.0f");
    PlaceLabel(form, 21, {180, 110, 250, 122}, "MEM. total:");
    PlaceValue(form, 35, {254, 110, 396, 122}, "", kLeft);
    PlaceLabel(form, 37, {14, 138, 70, 150}, "presets:");
    SetPlate(Place<ButtonMenu>(form, 9, {74, 136, 260, 152})->Element());
    PlaceButton(form, 5, {330, 134, 396, 156}, "Apply");
    return FormBytes(form);
}

std::vector<uint8_t> InfoPageFormBytes(int32_t formId)
{
    // The tabs (2 main, 6 A, 5 B, 4 C) and the close button stand on every page; each page has
    // its own link buttons.
    struct OwnButton
    {
        int32_t id;
        const char* text;
    };
    struct Page
    {
        int32_t formId;
        int32_t picture;
        const char* heading;
        OwnButton own[2];
    };
    static const Page kPages[] = {
        {5, kInfoMain, "About PlexonPlayer", {{11, "More"}, {0, nullptr}}},
        {6, kInfoMainSecond, "More about PlexonPlayer", {{11, "Back"}, {0, nullptr}}},
        {9, kInfoLinksA, "Host", {{20, "Sounds"}, {23, "Support"}}},
        {7, kInfoLinksB, "Users", {{16, "For users"}, {17, "News"}}},
        {10, kInfoLinksC, "Offers", {{8, "Topics"}, {10, "Offers"}}},
    };
    const Page* page = nullptr;
    for (const Page& candidate : kPages)
        if (candidate.formId == formId)
            page = &candidate;
    if (!page)
        return {};
    Form form;
    SetUpDialogForm(form, 482, 362, page->picture);
    PlaceLabel(form, 30, {20, 14, 462, 34}, page->heading, 2, kFontLarge);
    const OwnButton tabs[] = {{2, "About"}, {6, "Host"}, {5, "Users"}, {4, "Offers"}};
    for (int32_t i = 0; i < 4; ++i)
        PlaceButton(form, tabs[i].id, {20 + i * 90, 320, 100 + i * 90, 342}, tabs[i].text);
    PlaceButton(form, 1, {382, 320, 462, 342}, "Close");
    if (formId == 5 || formId == 6) {
        const struct
        {
            int32_t caption, value;
            const char* text;
        } rows[] = {{9, 14, "SOFTWARE:"}, {7, 18, "Sound LIBRARY:"}, {12, 15, "Extensions:"}, {13, 17, "Processor Mode:"}};
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t y = 60 + i * 24;
            PlaceLabel(form, rows[i].caption, {20, y, 160, y + 14}, rows[i].text, 2, kFontWhite);
            PlaceValue(form, rows[i].value, {170, y, 462, y + 14}, "", kLeft);
        }
    }
    if (formId == 6) {
        // The second layout says where the tabs lead.
        const char* lines[] = {"Host: the host's topics, sounds and support pages",
                               "Users: the maker's pages for users, and its news",
                               "Offers: the maker's offers"};
        for (int32_t i = 0; i < 3; ++i)
            PlaceLabel(form, 40 + i, {20, 240 + i * 18, 462, 254 + i * 18}, lines[i], 2, kFontWhite);
    }
    for (int32_t i = 0; i < 2; ++i)
        if (page->own[i].id != 0)
            PlaceButton(form, page->own[i].id, {20 + i * 110, 200, 120 + i * 110, 222}, page->own[i].text);
    return FormBytes(form);
}
