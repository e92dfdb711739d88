#include "host/SetupForms.h"

#include "host/GeneratedPicture.h"
#include "host/ResourceBytes.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"
#include "wdg/AreaElement.h"
#include "wdg/Form.h"
#include "wdg/Label.h"
#include "wdg/List.h"
#include "wdg/Selector.h"
#include "wdg/Switch.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using VT::PXL::RegionRect;
using namespace VT::WDG;

// Pictures of map 1000.
constexpr int32_t kPanelPicture = 1001;
constexpr int32_t kFieldPicture = 1002;
constexpr int32_t kButtonPicture = 1003;
constexpr int32_t kHandlePicture = 1004;
constexpr int32_t kTrackPicture = 1005;
constexpr int32_t kListPicture = 1006;
constexpr int32_t kArrowPicture = 1007;
constexpr int32_t kBackgroundPicture = 1010;
constexpr int32_t kTabPicture = 1011;
// Fonts of map 1000: black and white text.
constexpr int32_t kBlackFont = 1001;
constexpr int32_t kWhiteFont = 1002;
// Picture backgrounds carry this colour, which they do not draw.
constexpr uint32_t kPictureColour = 0xFFB0B0B0;

// A text element: background (mode 0 none, 3 stretched picture), font, alignment, margins.
struct Look
{
    int32_t mode = 0;
    int32_t picture = 0;
    int32_t font = kWhiteFont;
    int32_t horizontal = 0;
    int32_t margin = 1;
};

void WriteElement(VT::PXL::DataStream& out, const Look& look, const char* text)
{
    TextElement element;
    element.SetMode(look.mode);
    element.SetColour(kPictureColour);
    element.SetPicture(look.picture, nullptr, false);
    element.Text().SetFontId(look.font);
    element.Text().SetAlignment(look.horizontal, 1);
    element.Text().SetText(text);
    element.SetLeftMargin(look.margin);
    element.SetRightMargin(look.margin);
    element.Write(out);
}

// A control of type T read from its own record: the base record of (id, rect, layer) followed by
// what `own` writes, so every field of the record is set as the form will store it.
template <typename T>
T* PlaceRecord(Form& form, int32_t id, RegionRect rect, int32_t layer, bool transparent,
               const std::function<void(VT::PXL::DataStream&)>& own)
{
    T probe;
    probe.SetRect(rect);
    probe.SetLayer(layer);
    probe.SetTransparent(transparent);
    ResourceBytes record;
    probe.Control::WriteRecord(record.Stream());
    own(record.Stream());
    const std::vector<uint8_t> bytes = record.Take();
    VT::PXL::MemoryStorage storage;
    storage.OpenOver(VT::PXL::IStorage::kModeRead, bytes.data(), int32_t(bytes.size()));
    VT::PXL::DataStream in(&storage);
    T* control = new T();
    control->ReadRecord(in);
    control->SetTypeName(T::TypeName());
    control->SetId(id);
    form.AddControl(control);
    return control;
}

void PlaceLabel(Form& form, int32_t id, RegionRect rect, const char* text, const Look& look, int32_t layer = 2)
{
    PlaceRecord<Label>(form, id, rect, layer, look.mode == 0, [&](VT::PXL::DataStream& out) {
        out.WriteInt32(2);
        WriteElement(out, look, text);
        out.WriteInt32(0);
    });
}

// A caption: white text without a background.
void PlaceCaption(Form& form, int32_t id, RegionRect rect, const char* text)
{
    PlaceLabel(form, id, rect, text, Look{});
}

// A value shown on a light field; the arrow beside it opens its menu.
void PlaceField(Form& form, int32_t id, RegionRect rect, const char* text)
{
    PlaceLabel(form, id, rect, text, Look{3, kFieldPicture, kBlackFont, 0, 4});
}

void PlacePanel(Form& form, RegionRect rect)
{
    PlaceLabel(form, 26, rect, "", Look{3, kPanelPicture, kWhiteFont, 0, 1}, 0);
}

struct SwitchStyle
{
    Look look;
    int32_t mode;
    bool pressedFrames;
};

void PlaceSwitch(Form& form, int32_t id, RegionRect rect, const char* text, const SwitchStyle& style,
                 int32_t layer = 2)
{
    PlaceRecord<Switch>(form, id, rect, layer, true, [&](VT::PXL::DataStream& out) {
        out.WriteInt32(10);
        WriteElement(out, style.look, text);
        out.WriteInt32(0); // state
        out.WriteByte(0); // toggle
        out.WriteByte(0); // hover frames
        out.WriteByte(style.pressedFrames ? 1 : 0);
        out.WriteByte(0); // disabled frame
        out.WriteByte(1); // left button only
        out.WriteInt32(style.mode);
        out.WriteInt32(0);
        out.WriteInt32(0);
        out.WriteByte(0);
        out.WriteInt32(0); // no link
    });
}

// A push button that notifies when released, its face pressed while held.
const SwitchStyle kButton{{3, kButtonPicture, kWhiteFont, 1, 1}, 4, true};
// The arrow that opens a value's menu.
const SwitchStyle kArrow{{3, kArrowPicture, kWhiteFont, 1, 1}, 4, true};
// A tab or direction switch: frame 0 off, frame 1 on (its state); acts on the press.
const SwitchStyle kTab{{3, kTabPicture, kWhiteFont, 1, 1}, 0, false};

void WriteFloat(VT::PXL::DataStream& out, float value)
{
    out.WriteInt32(std::bit_cast<int32_t>(value));
}

void PlaceLatencySlider(Form& form, int32_t id, RegionRect rect)
{
    PlaceRecord<Selector>(form, id, rect, 2, true, [&](VT::PXL::DataStream& out) {
        out.WriteInt32(12);
        out.WriteInt32(1);
        out.WriteInt32(kHandlePicture);
        AreaElement track;
        track.SetMode(3);
        track.SetColour(kPictureColour);
        track.SetPicture(kTrackPicture, nullptr, false);
        track.Write(out);
        WriteFloat(out, 0.0f);   // minimum
        WriteFloat(out, 400.0f); // maximum
        out.WriteInt32(400);    // steps
        out.WriteByte(0);       // frames mode
        out.WriteByte(0);       // vertical
        out.WriteByte(1);       // keyboard stepping
        out.WriteByte(0);       // disabled frame
        out.WriteInt32(0);      // drag mode
        WriteFloat(out, 1.0f);   // drag speed
        out.WriteInt32(2);      // margin
        out.WriteInt32(0);
        out.WriteInt32(0);
        out.WriteByte(0);     // free rotation
        WriteFloat(out, 0.1f); // fine factor
        WriteFloat(out, 0.0f); // reset value
        out.WriteInt32(0);    // reset mode
    });
}

// A list stored as "List" with the audio library's own type as its second name.
List* PlaceList(Form& form, int32_t id, RegionRect rect, const char* secondName, int32_t ownPicture)
{
    auto* list = new List();
    list->SetTypeName(List::TypeName());
    list->SetSecondName(secondName);
    list->SetId(id);
    list->SetRect(rect);
    list->SetLayer(2);
    TextElement& cell = list->CellElement();
    cell.SetMode(0);
    cell.Text().SetFontId(kBlackFont);
    cell.Text().SetAlignment(0, 1);
    cell.SetLeftMargin(3);
    TextElement& header = list->HeaderElement();
    header.SetMode(0);
    list->SetIconPictureIds(ownPicture, 0);
    form.AddControl(list);
    return list;
}

void SetUpForm(Form& form, int32_t height)
{
    form.SetSize({400, height});
    form.SetBackgroundMode(3);
    form.SetBackgroundColour(kPictureColour);
    form.SetBackgroundPicture(kBackgroundPicture);
}

void SoundCardForm(Form& form)
{
    SetUpForm(form, 205);
    PlacePanel(form, {11, 12, 391, 196});
    // Captions reach to the field beside them, so that their texts are whole in the white font.
    PlaceCaption(form, 7, {18, 21, 70, 37}, "Interface");
    PlaceField(form, 8, {202, 19, 282, 39}, "MultiMedia");
    PlaceSwitch(form, 24, {282, 19, 298, 39}, "", kArrow);
    PlaceCaption(form, 21, {16, 47, 116, 63}, "Sample Rate");
    PlaceField(form, 22, {143, 46, 283, 66}, "44100 Hz");
    PlaceSwitch(form, 23, {283, 46, 299, 66}, "", kArrow);
    PlaceCaption(form, 5, {16, 72, 90, 88}, "Output Device");
    PlaceField(form, 6, {91, 72, 283, 92}, "- not selected -");
    PlaceSwitch(form, 14, {283, 72, 299, 92}, "", kArrow);
    PlaceSwitch(form, 103, {305, 70, 385, 93}, "ASIO Config", kButton);
    PlaceCaption(form, 9, {16, 99, 84, 115}, "Input Device");
    PlaceField(form, 10, {91, 98, 283, 118}, "- not selected -");
    PlaceSwitch(form, 15, {283, 98, 299, 118}, "", kArrow);
    PlaceCaption(form, 18, {16, 126, 116, 142}, "Output Latency");
    PlaceLatencySlider(form, 2, {116, 124, 274, 144});
    PlaceCaption(form, 19, {283, 124, 331, 144}, "20 ms");
    PlaceCaption(form, 20, {16, 150, 116, 166}, "Input Latency");
    PlaceLatencySlider(form, 3, {115, 150, 273, 170});
    PlaceCaption(form, 25, {283, 150, 331, 170}, "20 ms");
}

void RoutingForm(Form& form)
{
    SetUpForm(form, 205);
    PlacePanel(form, {11, 12, 391, 196});
    PlaceSwitch(form, 116, {22, 18, 102, 41}, "Inputs", kTab);
    PlaceSwitch(form, 117, {108, 18, 188, 41}, "Outputs", kTab);
    // Its own picture is the arrow of the port column.
    PlaceList(form, 1, {19, 46, 383, 186}, "AudioRoutingList", kArrowPicture);
}

void MidiForm(Form& form)
{
    SetUpForm(form, 205);
    PlacePanel(form, {9, 9, 389, 199});
    PlaceCaption(form, 7, {21, 10, 121, 26}, "Input Interface");
    PlaceList(form, 1, {21, 28, 371, 98}, "AudioMidiList", 0);
    PlaceCaption(form, 8, {21, 103, 121, 119}, "Output Interface");
    PlaceList(form, 2, {21, 123, 371, 193}, "AudioMidiList", 0);
}

void TabForm(Form& form)
{
    SetUpForm(form, 32);
    PlaceSwitch(form, 100, {6, 7, 84, 30}, "SoundCard", kTab);
    PlaceSwitch(form, 103, {84, 7, 162, 30}, "Routing", kTab);
    PlaceSwitch(form, 104, {162, 7, 240, 30}, "MIDI", kTab);
}

void ButtonForm(Form& form)
{
    SetUpForm(form, 40);
    PlaceSwitch(form, 2, {311, 7, 387, 30}, "Cancel", kButton, 3);
    PlaceSwitch(form, 1, {231, 7, 307, 30}, "OK", kButton, 3);
}

// ---- pictures ---------------------------------------------------------------------------------

// A stretchable box of one frame: fill inside a bevel of `border` pixels (the stretch borders).
GeneratedPicture Box(int32_t id, const char* label, int32_t border, uint32_t fill, uint32_t light, uint32_t dark)
{
    GeneratedPicture picture = MakePicture(id, label, 16, 16, 1);
    Canvas canvas{picture};
    canvas.Fill(0, 0, 16, 16, fill);
    canvas.Bevel(0, 0, 16, 16, 1, light, dark);
    canvas.Bevel(1, 1, 15, 15, border - 1 > 0 ? 1 : 0, fill, fill);
    return picture;
}

// A button face per frame: rounded (transparent) corners, a raised or a sunk bevel.
GeneratedPicture Buttons(int32_t id, const char* label, const std::vector<uint32_t>& fills, bool transparentCorners)
{
    const int32_t frames = int32_t(fills.size());
    GeneratedPicture picture = MakePicture(id, label, 16, 16, frames);
    Canvas canvas{picture};
    for (int32_t f = 0; f < frames; ++f) {
        const int32_t top = f * 16;
        const bool sunk = f % 2 == 1;
        canvas.Fill(0, top, 16, top + 16, 0xFF101820);
        canvas.Fill(1, top + 1, 15, top + 15, fills[size_t(f)]);
        canvas.Bevel(1, top + 1, 15, top + 15, 1, sunk ? 0xFF203048 : 0xFFB8C8E8, sunk ? 0xFFB8C8E8 : 0xFF203048);
        if (transparentCorners)
            canvas.ClearCorners(0, top, 16, top + 16);
    }
    return picture;
}

GeneratedPicture Arrow()
{
    // 16 x 20 like the arrow switches, two frames (up, pressed).
    GeneratedPicture picture = MakePicture(kArrowPicture, "setup-arrow", 16, 20, 2);
    Canvas canvas{picture};
    for (int32_t f = 0; f < 2; ++f) {
        const int32_t top = f * 20;
        canvas.Fill(0, top, 16, top + 20, f == 0 ? 0xFF5A78B0 : 0xFF3A5890);
        canvas.Bevel(0, top, 16, top + 20, 1, f == 0 ? 0xFFB8C8E8 : 0xFF203048, f == 0 ? 0xFF203048 : 0xFFB8C8E8);
        // A triangle pointing down.
        for (int32_t row = 0; row < 4; ++row)
            canvas.Fill(4 + row, top + 8 + row + f, 12 - row, top + 9 + row + f, 0xFFFFFFFF);
    }
    return picture;
}

GeneratedPicture Handle()
{
    // As high as the latency sliders (the slider takes its handle's height); 10 wide.
    GeneratedPicture picture = MakePicture(kHandlePicture, "setup-slider-handle", 10, 20, 1);
    Canvas canvas{picture};
    canvas.Fill(1, 2, 9, 18, 0xFF101820);
    canvas.Fill(2, 3, 8, 17, 0xFFE0E6F0);
    canvas.Fill(4, 6, 6, 14, 0xFF8090A8);
    return picture;
}

GeneratedPicture Track()
{
    // Borders top 8, bottom 4, left 4, right 4: a groove through the middle.
    GeneratedPicture picture = MakePicture(kTrackPicture, "setup-slider-track", 16, 20, 1);
    Canvas canvas{picture};
    canvas.Fill(0, 0, 16, 20, 0xFF26344E);
    canvas.Fill(2, 9, 14, 11, 0xFF101820);
    canvas.Fill(2, 11, 14, 12, 0xFF6A7C9C);
    return picture;
}

} // namespace

std::vector<int32_t> SetupFormIds()
{
    return {1007, 1001, 1006, 1008, 1002};
}

std::vector<uint8_t> SetupFormBytes(int32_t formId)
{
    Form form;
    switch (formId) {
    case 1001:
        SoundCardForm(form);
        break;
    case 1002:
        ButtonForm(form);
        break;
    case 1006:
        RoutingForm(form);
        break;
    case 1007:
        TabForm(form);
        break;
    case 1008:
        MidiForm(form);
        break;
    default:
        return {};
    }
    return FormBytes(form);
}

std::vector<GeneratedPicture> SetupPictures()
{
    std::vector<GeneratedPicture> pictures;
    pictures.push_back(Box(kPanelPicture, "setup-panel", 4, 0xFF2C3C5C, 0xFF16202F, 0xFF6A7C9C));
    pictures.push_back(Box(kFieldPicture, "setup-field", 4, 0xFFE8ECF4, 0xFF56627A, 0xFFFFFFFF));
    pictures.push_back(Buttons(kButtonPicture, "setup-button", {0xFF4A6AB8, 0xFF34508C}, true));
    pictures.push_back(Handle());
    pictures.push_back(Track());
    pictures.push_back(Box(kListPicture, "setup-list", 4, 0xFFF4F6FA, 0xFF56627A, 0xFFFFFFFF));
    pictures.push_back(Arrow());
    pictures.push_back(Box(kBackgroundPicture, "setup-background", 2, 0xFF345094, 0xFF6A86C8, 0xFF1C2C58));
    pictures.push_back(Buttons(kTabPicture, "setup-tab", {0xFF2C3C5C, 0xFF6A86C8, 0xFF4A6AB8}, false));
    return pictures;
}
