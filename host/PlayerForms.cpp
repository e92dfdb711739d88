#include "host/PlayerForms.h"

#include "platform/pxl/DataStream.h"
#include "player_ui/PlayerFormIds.h"
#include "platform/pxl/MemoryStorage.h"
#include "wdg/ButtonMenu.h"
#include "wdg/Form.h"
#include "wdg/Label.h"
#include "wdg/LevelMonitor.h"
#include "wdg/Selector.h"
#include "wdg/ShadeArea.h"
#include "wdg/Switch.h"
#include "wdg/ValueEdit.h"

#include <cstdint>
#include <vector>

namespace {

using VT::PXL::RegionRect;
using namespace VT::WDG;
using namespace PlayerFormIds;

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

Label* PlaceLabel(Form& form, int32_t id, RegionRect rect, const char* text, int32_t layer = 2)
{
    Label* label = Place<Label>(form, id, rect, layer);
    label->SetText(text);
    return label;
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

ValueEdit* PlaceValueEdit(Form& form, int32_t id, RegionRect rect, int32_t type, float minimum, float maximum,
                          const char* format)
{
    ValueEdit* edit = Place<ValueEdit>(form, id, rect);
    edit->SetDisplayType(type);
    edit->SetRange(minimum, maximum);
    edit->SetFormat(format);
    return edit;
}

std::vector<uint8_t> FormBytes(const Form& form)
{
    VT::PXL::MemoryStorage storage;
    storage.OpenAlloc(VT::PXL::IStorage::kModeReadWrite, 65536, 65536);
    VT::PXL::DataStream out(&storage);
    form.Write(out);
    return std::vector<uint8_t>(storage.GetData(), storage.GetData() + storage.Tell());
}


} // namespace

std::vector<uint8_t> RackFormBytes()
{
    Form form;
    form.SetSize({796, 228});
    form.SetBackgroundMode(1);
    form.SetBackgroundColour(0xFF2B3A4E);
    for (int32_t slot = 0; slot < 32; ++slot) {
        const int32_t x = 14 + (slot % 8) * 96;
        const int32_t y = 12 + (slot / 8) * 26;
        const RegionRect cell{x, y, x + 92, y + 22};
        Selector* selector = PlaceSelector(form, kCellSelectors[slot], cell, 0.0f, 1.0f, 1, false);
        selector->SetKeyboardStepping(true);
        ShadeArea* shade = Place<ShadeArea>(form, kCellShades[slot], cell, 2);
        shade->SetShade(0xBF4775C6);
        PlaceLabel(form, kCellNames[slot], {x + 3, y + 6, x + 89, y + 17}, "", 3);
    }
    // The selected slot's row.
    PlaceLabel(form, 148, {14, 122, 44, 134}, "Slot");
    PlaceLabel(form, 151, {46, 122, 64, 134}, "");
    PlaceLabel(form, 13, {70, 122, 290, 134}, "");
    PlaceLabel(form, 103, {294, 122, 380, 134}, "");
    PlaceSelector(form, 84, {384, 122, 394, 132}, 0.0f, 1.0f, 1, true);
    const struct
    {
        int32_t knob, text, caption, unit;
        const char* name;
        const char* unitText;
    } mains[] = {{2, 72, 81, 102, "volume", "db"}, {3, 92, 82, 100, "pan", "%"}, {4, 91, 83, 101, "tune", "st"}};
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t x = 14 + i * 60;
        PlaceLabel(form, mains[i].caption, {x, 140, x + 50, 150}, mains[i].name);
        PlaceSelector(form, mains[i].knob, {x + 10, 152, x + 40, 182}, 0.0f, 1.0f, 1000, false);
        PlaceLabel(form, mains[i].text, {x, 186, x + 34, 196}, "00");
        PlaceLabel(form, mains[i].unit, {x + 36, 186, x + 50, 196}, mains[i].unitText);
    }
    const int32_t knobIds[5] = {1, 8, 7, 6, 5};
    const int32_t nameIds[5] = {75, 76, 77, 78, 79};
    const int32_t valueIds[5] = {94, 93, 95, 96, 97};
    const int32_t percentIds[5] = {110, 111, 112, 113, 114};
    for (int32_t i = 0; i < 5; ++i) {
        const int32_t x = 200 + i * 60;
        PlaceLabel(form, nameIds[i], {x, 140, x + 56, 150}, "");
        PlaceSelector(form, knobIds[i], {x + 10, 152, x + 40, 182}, 0.0f, 1.0f, 1000, false);
        PlaceLabel(form, valueIds[i], {x, 186, x + 30, 196}, "00");
        PlaceLabel(form, percentIds[i], {x + 32, 186, x + 44, 196}, "%");
    }
    ButtonMenu* mode = Place<ButtonMenu>(form, 80, {510, 140, 610, 154});
    const char* modes[] = {"Velocity", "CC1 (Modulation)", "CC2 (Breath)", "CC4 (Foot)", "CC7 (Volume)",
                           "CC11 (Expression)", "CC64 (Pedal)"};
    for (int32_t i = 0; i < 7; ++i)
        mode->Menu().AppendItem(modes[i], nullptr, uint32_t(i));
    PlaceSelector(form, 9, {510, 160, 590, 172}, -100.0f, 100.0f, 200, false);
    PlaceLabel(form, 115, {594, 160, 640, 172}, "0 %");
    Place<ButtonMenu>(form, 99, {510, 180, 610, 194});
    Place<LevelMonitor>(form, 85, {650, 124, 660, 200})->SetMaximum(255);
    Place<LevelMonitor>(form, 86, {664, 124, 674, 200})->SetMaximum(255);
    PlaceLabel(form, 109, {684, 124, 790, 134}, "CPU USage:          %");
    PlaceLabel(form, 74, {750, 124, 770, 134}, "", 3);
    PlaceLabel(form, 106, {684, 138, 790, 148}, "Total memory:        ");
    PlaceLabel(form, 104, {740, 138, 790, 148}, "N/A", 3);
    PlaceLabel(form, 98, {684, 152, 710, 162}, "0");
    PlaceLabel(form, 108, {712, 152, 718, 162}, "/");
    PlaceValueEdit(form, 150, {720, 152, 750, 162}, 0, 0.0f, 256.0f, "%3.0f");
    PlaceLabel(form, 107, {684, 166, 710, 176}, "QBS");
    Place<LevelMonitor>(form, 105, {712, 166, 722, 176})->SetMaximum(3);
    Switch* setup = Place<Switch>(form, 11, {684, 182, 736, 196});
    setup->SetText("Audio Setup");
    Switch* settings = Place<Switch>(form, 10, {740, 182, 790, 196});
    settings->SetText("Settings");
    PlaceSelector(form, 153, {684, 200, 790, 224}, 0.0f, 1.0f, 0, true);
    return FormBytes(form);
}

std::vector<uint8_t> KeyboardFormBytes()
{
    Form form;
    form.SetSize({796, 123});
    form.SetBackgroundMode(1);
    form.SetBackgroundColour(0xFF1E2530);
    PlaceSelector(form, 2, {10, 10, 26, 113}, -1.0f, 1.0f, 16384, true)->SetVertical(true);
    PlaceSelector(form, 3, {34, 10, 50, 113}, 0.0f, 1.0f, 127, true)->SetVertical(true);
    for (int32_t i = 0; i < 61; ++i) {
        const int32_t x = 60 + i * 12;
        Switch* key = Place<Switch>(form, kKeys[i], {x, 10, x + 11, 113});
        key->SetMode(1);
        key->SetOptions(false, true, false, true, true);
    }
    return FormBytes(form);
}

namespace {

constexpr uint32_t kDialogColour = 0xFF345094;
constexpr uint32_t kButtonColour = 0xFF4A6AB8;

void SetUpDialogForm(Form& form, int32_t width, int32_t height)
{
    form.SetSize({width, height});
    form.SetBackgroundMode(1);
    form.SetBackgroundColour(kDialogColour);
}

// A push button: notifies when released.
Switch* PlaceButton(Form& form, int32_t id, RegionRect rect, const char* text)
{
    Switch* button = Place<Switch>(form, id, rect);
    button->SetMode(4);
    button->SetBackgroundMode(1);
    button->SetBackgroundColour(kButtonColour);
    button->SetText(text);
    return button;
}

// An on/off switch with its caption label to the right.
void PlaceToggle(Form& form, int32_t id, int32_t captionId, int32_t x, int32_t y, const char* caption)
{
    Switch* toggle = Place<Switch>(form, id, {x, y, x + 12, y + 12});
    toggle->SetToggle(true);
    toggle->SetBackgroundMode(1);
    toggle->SetBackgroundColour(kButtonColour);
    PlaceLabel(form, captionId, {x + 18, y, x + 260, y + 12}, caption);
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
    PlaceLabel(form, 7, {14, 10, 396, 22}, "GENERAL OPTIONS");
    PlaceLabel(form, 3, {14, 30, 200, 42}, "MASTER TUNE");
    Selector* tune = PlaceSelector(form, 13, {14, 46, 300, 60}, -200.0f, 200.0f, 400, false);
    tune->SetHandlePicture(113);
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
    PlaceLabel(form, 7, {14, 10, 300, 22}, "QBS DISK STREAMING OPTIONS");
    Switch* enable = Place<Switch>(form, 6, {310, 10, 322, 22});
    enable->SetToggle(true);
    enable->SetBackgroundMode(1);
    enable->SetBackgroundColour(kButtonColour);
    PlaceLabel(form, 11, {14, 30, 300, 42}, "preload buffer size (per sample)");
    PlaceSelector(form, 10, {14, 46, 300, 60}, 0.0f, 1.0f, 35, false);
    PlaceLabel(form, 26, {310, 46, 396, 60}, "");
    PlaceLabel(form, 20, {14, 68, 300, 80}, "Voice buffer size:");
    PlaceSelector(form, 12, {14, 84, 300, 98}, 0.0f, 1.0f, 60, false);
    PlaceLabel(form, 31, {310, 84, 396, 98}, "");
    PlaceLabel(form, 16, {14, 110, 120, 122}, "reserved voices:");
    PlaceValueEdit(form, 1, {124, 110, 164, 122}, 1, 8.0f, 256.0f, "%3.0f");
    PlaceLabel(form, 21, {180, 110, 250, 122}, "MEM. total:");
    PlaceLabel(form, 35, {254, 110, 396, 122}, "");
    Place<ButtonMenu>(form, 9, {14, 136, 200, 152});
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
        const char* heading;
        OwnButton own[2];
    };
    static const Page kPages[] = {
        {5, "About PlexonPlayer", {{11, "More"}, {0, nullptr}}},
        {6, "About PlexonPlayer", {{11, "Back"}, {0, nullptr}}},
        {9, "Host", {{20, "Sounds"}, {23, "Support"}}},
        {7, "Users", {{16, "For users"}, {17, "News"}}},
        {10, "Offers", {{8, "Topics"}, {10, "Offers"}}},
    };
    const Page* page = nullptr;
    for (const Page& candidate : kPages)
        if (candidate.formId == formId)
            page = &candidate;
    if (!page)
        return {};
    Form form;
    SetUpDialogForm(form, 482, 362);
    PlaceLabel(form, 30, {20, 16, 462, 30}, page->heading);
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
            PlaceLabel(form, rows[i].caption, {20, y, 160, y + 14}, rows[i].text);
            PlaceLabel(form, rows[i].value, {170, y, 462, y + 14}, "");
        }
    }
    for (int32_t i = 0; i < 2; ++i)
        if (page->own[i].id != 0)
            PlaceButton(form, page->own[i].id, {20 + i * 110, 200, 120 + i * 110, 222}, page->own[i].text);
    return FormBytes(form);
}
