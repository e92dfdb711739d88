#include "os/gui/DialogManager.h"

#include "os/Clipboard.h"
#include "os/DebugOutput.h"
#include "os/MessagePump.h"
#include "os/Utf8.h"
#include "os/gui/DialogFont.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace os {
namespace {

constexpr const char* kControlClass = "#DialogControl";

struct ControlState
{
    ControlKind kind = ControlKind::kStatic;
    int32_t id = -1;
    uint32_t flags = 0;
    bool checked = false;
    int32_t position = 0;
    size_t caret = 0;
    size_t firstVisible = 0;  // an edit's text scrolls so that its caret stays in view
    bool allSelected = false; // an edit's whole text is selected (Ctrl+A)
};

struct DialogState
{
    int32_t templateId = 0;
    DialogProc proc = nullptr;
    bool modal = false;
    int32_t iteration = 0;
    std::vector<Hwnd> controls; // template order
    bool focusShown = false;    // Tab moved the focus: the focused control shows a frame until a click
};

struct Manager
{
    std::map<Hwnd, ControlState> controls;
    std::map<Hwnd, DialogState> dialogs;
};

Manager& M()
{
    static Manager manager;
    return manager;
}

// What the first message of a new dialog carries.
struct Boot
{
    const DialogTextTemplate* dialogTemplate;
    int32_t templateId;
    DialogProc proc;
    LParam parameter;
    bool modal;
};

ControlState* ControlOf(Hwnd control)
{
    auto it = M().controls.find(control);
    return it == M().controls.end() ? nullptr : &it->second;
}

DialogState* DialogStateOf(Hwnd dialog)
{
    auto it = M().dialogs.find(dialog);
    return it == M().dialogs.end() ? nullptr : &it->second;
}

Hwnd Item(Hwnd dialog, int32_t id)
{
    return DialogStateOf(dialog) ? GetDlgItem(dialog, id) : 0;
}

// --- drawing: flat fills --------------------------------------------------------------------

constexpr uint32_t kFace = 0x00D4D0C8;
constexpr uint32_t kShadow = 0x00808080;
constexpr uint32_t kWindowColour = 0x00FFFFFF;
constexpr uint32_t kBar = 0x00800000;
constexpr uint32_t kInk = 0x00000000;

void Fill(GdiHandle dc, const Rect& r, uint32_t colour)
{
    const GdiHandle brush = CreateSolidBrush(colour);
    FillRect(dc, r, brush);
    DeleteObject(brush);
}

void Frame(GdiHandle dc, const Rect& r, uint32_t colour)
{
    Fill(dc, {r.left, r.top, r.right, r.top + 1}, colour);
    Fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, colour);
    Fill(dc, {r.left, r.top, r.left + 1, r.bottom}, colour);
    Fill(dc, {r.right - 1, r.top, r.right, r.bottom}, colour);
}

// The text in the dialogs' font, clipped at right; drawn a pixel at a time through FillRect with
// one brush, so both backends draw the same shapes.
void DrawText(GdiHandle dc, int32_t x, int32_t y, const std::string& text, int32_t right, uint32_t colour)
{
    const GdiHandle brush = CreateSolidBrush(colour);
    for (size_t at = 0; at < text.size();) {
        if (x + kDialogFontWidth > right)
            break;
        // One cell a character, whatever its length in UTF-8.
        uint32_t c = 0;
        at += DecodeCharacter(text.data() + at, text.size() - at, c);
        for (int32_t row = -kDialogAccentRows; row < kDialogGlyphHeight + 2; ++row) {
            const uint8_t bits = DialogGlyphRow(c, row);
            for (int32_t column = 0; column < kDialogGlyphWidth; ++column)
                if (bits & (0x10 >> column)) {
                    const int32_t px = x + column;
                    const int32_t py = y + kDialogGlyphTop + row;
                    FillRect(dc, {px, py, px + 1, py + 1}, brush);
                }
        }
        x += kDialogFontWidth;
    }
    DeleteObject(brush);
}

void PaintControl(Hwnd control, const ControlState& state)
{
    PaintStruct paint;
    const GdiHandle dc = BeginPaint(control, &paint);
    Rect r;
    GetClientRect(control, &r);
    const bool enabled = IsWindowEnabled(control);
    const uint32_t ink = enabled ? kInk : kShadow;
    const std::string text = GetWindowText(control);
    const int32_t textY = std::max(0, (r.bottom - kDialogFontHeight) / 2);
    // The control that Tab gave the keyboard shows a frame inside or around its text.
    const DialogState* dialog = DialogStateOf(GetParent(control));
    const bool focused = enabled && GetFocus() == control && dialog && dialog->focusShown;
    switch (state.kind) {
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton: {
        Fill(dc, r, kFace);
        Frame(dc, r, state.kind == ControlKind::kDefPushButton ? kInk : kShadow);
        const int32_t width = MeasureDialogText(text.c_str());
        DrawText(dc, std::max(2, (r.right - width) / 2), textY, text, r.right - 2, ink);
        if (focused && r.right > 6 && r.bottom > 6)
            Frame(dc, {3, 3, r.right - 3, r.bottom - 3}, kInk);
        break;
    }
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton: {
        Fill(dc, r, kFace);
        const int32_t box = std::min<int32_t>(10, r.bottom);
        const Rect mark{0, (r.bottom - box) / 2, box, (r.bottom - box) / 2 + box};
        Fill(dc, mark, kWindowColour);
        Frame(dc, mark, kShadow);
        if (state.checked)
            Fill(dc, {mark.left + 3, mark.top + 3, mark.right - 3, mark.bottom - 3}, ink);
        DrawText(dc, box + 4, textY, text, r.right, ink);
        if (focused)
            Frame(dc, {box + 2, std::max(0, textY - 1),
                       std::min(r.right, box + 6 + MeasureDialogText(text.c_str())),
                       std::min(r.bottom, textY + kDialogFontHeight + 1)},
                  kInk);
        break;
    }
    case ControlKind::kGroupBox:
        Fill(dc, r, kFace);
        Frame(dc, {r.left, r.top + kDialogFontHeight / 2, r.right, r.bottom}, kShadow);
        DrawText(dc, 8, 0, text, r.right - 8, ink);
        break;
    case ControlKind::kStatic:
        Fill(dc, r, kFace);
        DrawText(dc, 0, 0, text, r.right, ink);
        break;
    case ControlKind::kEdit: {
        Fill(dc, r, (state.flags & kControlReadOnly) || !enabled ? kFace : kWindowColour);
        Frame(dc, r, kShadow);
        const std::string shown = text.substr(std::min(state.firstVisible, text.size()));
        const bool selected = state.allSelected && !shown.empty();
        if (selected)
            Fill(dc, {2, textY, std::min(2 + MeasureDialogText(shown.c_str()), r.right - 2), textY + kDialogFontHeight},
                 kBar);
        DrawText(dc, 2, textY, shown, r.right - 2, selected ? kWindowColour : ink);
        // The caret shows where typing goes while the field has the keyboard.
        if (enabled && GetFocus() == control && !(state.flags & kControlReadOnly) && state.caret >= state.firstVisible) {
            const size_t caret = std::min(state.caret, text.size());
            const int32_t x =
                2 + int32_t(CountCharacters(text.data() + state.firstVisible, caret - state.firstVisible)) * kDialogFontWidth;
            if (x < r.right - 1)
                Fill(dc, {x, textY, x + 1, textY + kDialogFontHeight}, kInk);
        }
        break;
    }
    case ControlKind::kProgressBar: {
        Fill(dc, r, kWindowColour);
        Frame(dc, r, kShadow);
        const int32_t inner = std::max(0, r.right - 2);
        Fill(dc, {1, 1, 1 + inner * state.position / 100, std::max(1, r.bottom - 1)}, kBar);
        break;
    }
    }
    EndPaint(control, &paint);
}

void Repaint(Hwnd control)
{
    InvalidateRect(control, nullptr, true);
}

// --- controls -------------------------------------------------------------------------------

bool Focusable(Hwnd control)
{
    const ControlState* state = ControlOf(control);
    if (!state || !IsWindowEnabled(control))
        return false;
    return state->kind != ControlKind::kStatic && state->kind != ControlKind::kGroupBox
           && state->kind != ControlKind::kProgressBar;
}

// The whole characters an edit shows between its borders.
size_t EditColumns(Hwnd control)
{
    Rect r;
    GetClientRect(control, &r);
    return size_t(std::max(1, (r.right - 4) / kDialogFontWidth));
}

// Scrolls an edit's text so that the caret is in view and no room is left empty at the right
// while text lies left of the view.
void ScrollToCaret(Hwnd control, ControlState& state, size_t length)
{
    // Offsets are bytes at character boundaries; the view counts characters.
    const std::string text = GetWindowText(control);
    const size_t columns = EditColumns(control);
    length = std::min(length, text.size());
    state.caret = std::min(state.caret, length);
    state.firstVisible = std::min(state.firstVisible, state.caret);
    // Each count is made once and kept up as the view moves by a character: a long paste costs
    // in proportion to the text, not to its square.
    size_t toCaret = CountCharacters(text.data() + state.firstVisible, state.caret - state.firstVisible);
    for (; toCaret > columns; --toCaret)
        state.firstVisible = NextCharacter(text, state.firstVisible);
    size_t toEnd = CountCharacters(text.data() + state.firstVisible, length - state.firstVisible);
    for (; state.firstVisible > 0 && toEnd < columns; ++toEnd)
        state.firstVisible = PreviousCharacter(text, state.firstVisible);
}

// Clipboard text as an edit takes it: one line, without the characters typing cannot give.
std::string PastedText(const std::string& bytes)
{
    std::string line;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F)
            line += c;
    }
    return line;
}

// Puts text at the caret (over a whole selected text); false for a read-only edit.
bool InsertIntoEdit(Hwnd control, ControlState& state, const std::string& inserted)
{
    if (state.flags & kControlReadOnly)
        return false;
    std::string text = GetWindowText(control);
    if (state.allSelected) {
        text.clear();
        state.allSelected = false;
    }
    state.caret = std::min(state.caret, text.size());
    text.insert(state.caret, inserted);
    state.caret += inserted.size();
    SetWindowText(control, text.c_str());
    ScrollToCaret(control, state, text.size());
    Repaint(control);
    return true;
}

// Ctrl+V and Shift+Insert: the clipboard's text; a middle click: the selected text.
void PasteIntoEdit(Hwnd control, ControlState& state, bool selection)
{
    std::string bytes;
    if (selection ? Clipboard::GetSelectedText(bytes) : Clipboard::GetText(bytes))
        InsertIntoEdit(control, state, PastedText(bytes));
}

bool EditKey(Hwnd control, ControlState& state, uint32_t message, WParam key)
{
    if (state.flags & kControlReadOnly) {
        if (message == kWmChar)
            return true;
    }
    std::string text = GetWindowText(control);
    state.caret = std::min(state.caret, text.size());
    const bool editable = !(state.flags & kControlReadOnly);
    // Typing over, or deleting, a whole selected text removes it first.
    const auto takeSelection = [&] {
        if (!state.allSelected)
            return false;
        state.allSelected = false;
        text.clear();
        state.caret = 0;
        return true;
    };
    if (message == kWmChar) {
        // 0x01 and 0x16: the characters of Ctrl+A and Ctrl+V, done as keys.
        if (key < 0x20 || key > 0xFF || key == 0x7F)
            return key == WParam(kVkBack) || key == 0x01 || key == 0x16;
        takeSelection();
        text.insert(state.caret, 1, char(key));
        ++state.caret;
    } else {
        const bool ctrlHeld = (GetKeyState(kVkControl) & 0x8000) != 0;
        const bool shiftHeld = (GetKeyState(kVkShift) & 0x8000) != 0;
        switch (int32_t(key)) {
        case 'A':
            if (!ctrlHeld)
                return false;
            state.allSelected = !text.empty();
            state.caret = text.size();
            ScrollToCaret(control, state, text.size());
            Repaint(control);
            return true;
        case 'V':
        case 45: // Insert
            if (key == 'V' ? !ctrlHeld : !shiftHeld)
                return false;
            PasteIntoEdit(control, state, false);
            return true;
        case kVkBack:
            if (!editable)
                return true;
            if (!takeSelection()) {
                if (state.caret == 0)
                    return true;
                const size_t previous = PreviousCharacter(text, state.caret);
                text.erase(previous, state.caret - previous);
                state.caret = previous;
            }
            break;
        case 46: // Delete
            if (!editable)
                return true;
            if (!takeSelection()) {
                if (state.caret >= text.size())
                    return true;
                text.erase(state.caret, NextCharacter(text, state.caret) - state.caret);
            }
            break;
        case 37: // Left
        case 39: // Right
        case 36: // Home
        case 35: // End
            if (key == 37)
                state.caret = PreviousCharacter(text, state.caret);
            else if (key == 39)
                state.caret = NextCharacter(text, state.caret);
            else
                state.caret = key == 36 ? 0 : text.size();
            state.allSelected = false;
            ScrollToCaret(control, state, text.size());
            Repaint(control);
            return true;
        default:
            return false;
        }
    }
    SetWindowText(control, text.c_str());
    ScrollToCaret(control, state, text.size());
    Repaint(control);
    return true;
}

LResult ControlProc(Hwnd control, uint32_t message, WParam wParam, LParam lParam)
{
    ControlState* state = ControlOf(control);
    if (!state)
        return DefWindowProc(control, message, wParam, lParam);
    switch (message) {
    case kWmPaint:
        PaintControl(control, *state);
        return 0;
    case kWmEraseBackground:
        return 1;
    case kWmLButtonDown:
    case kWmMButtonDown:
        if (message == kWmMButtonDown && state->kind != ControlKind::kEdit)
            return DefWindowProc(control, message, wParam, lParam);
        if (DialogState* dialog = DialogStateOf(GetParent(control)); dialog && dialog->focusShown) {
            dialog->focusShown = false;
            if (GetFocus() != control)
                Repaint(GetFocus());
        }
        if (Focusable(control))
            SetFocus(control);
        if (state->kind == ControlKind::kEdit) {
            // A click puts the caret at the character boundary nearest to it; a middle click
            // pastes the selected text there.
            const int32_t x = int16_t(lParam & 0xFFFF);
            const std::string text = GetWindowText(control);
            const size_t length = text.size();
            const size_t column = size_t(std::max<int32_t>((x - 2 + kDialogFontWidth / 2) / kDialogFontWidth, 0));
            state->firstVisible = std::min(state->firstVisible, length);
            state->caret = state->firstVisible +
                           CharacterOffset(text.substr(state->firstVisible), column);
            state->allSelected = false;
            ScrollToCaret(control, *state, length);
            Repaint(control);
            if (message == kWmMButtonDown && IsWindowEnabled(control))
                PasteIntoEdit(control, *state, true);
        }
        return 0;
    case kWmSetFocus: // the caret shows or goes
    case kWmKillFocus:
        Repaint(control);
        return 0;
    case kWmLButtonUp:
        if (state->kind != ControlKind::kEdit)
            ClickDlgItem(GetParent(control), state->id);
        return 0;
    case kWmChar:
    case kWmKeyDown:
        if (state->kind == ControlKind::kEdit && EditKey(control, *state, message, wParam))
            return 0;
        return DefWindowProc(control, message, wParam, lParam);
    case kWmDestroy:
        M().controls.erase(control);
        return 0;
    default:
        return DefWindowProc(control, message, wParam, lParam);
    }
}

bool RegisterControlClass()
{
    if (IsWindowClassRegistered(kControlClass))
        return true;
    WindowClass windowClass;
    windowClass.name = kControlClass;
    windowClass.proc = ControlProc;
    return RegisterWindowClass(windowClass);
}

// --- dialogs --------------------------------------------------------------------------------

LResult ManagerProc(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam)
{
    DialogState* d = DialogStateOf(dialog);
    if (!d)
        return 0;
    const DialogProc proc = d->proc;
    if (message == kWmDestroy) {
        proc(dialog, message, wParam, lParam);
        M().dialogs.erase(dialog);
        return 1;
    }
    const LResult handled = proc(dialog, message, wParam, lParam);
    if (!handled && message == kWmClose && DialogStateOf(dialog)) {
        SendMessage(dialog, kWmCommand, kCommandCancel, 0);
        return 1;
    }
    return handled;
}

int32_t Pixels(int32_t units, bool horizontal)
{
    const int32_t base = GetDialogBaseUnits();
    return horizontal ? units * (base & 0xFFFF) / 4 : units * ((base >> 16) & 0xFFFF) / 8;
}

LResult BootProc(Hwnd dialog, uint32_t message, WParam, LParam lParam)
{
    if (message != kWmInitDialog)
        return 0;
    const Boot& boot = *reinterpret_cast<const Boot*>(intptr_t(lParam));
    DialogState& d = M().dialogs[dialog];
    d.templateId = boot.templateId;
    d.proc = boot.proc;
    d.modal = boot.modal;
    RegisterControlClass();
    for (const DialogControlTemplate& c : boot.dialogTemplate->controls) {
        const Hwnd control = CreateWindowEx(0, kControlClass, c.text.c_str(), kWsChild | kWsVisible,
                                            Pixels(c.x, true), Pixels(c.y, false), Pixels(c.width, true),
                                            Pixels(c.height, false), dialog, MenuHandle(c.id), nullptr, nullptr);
        if (!control)
            continue;
        SetDlgCtrlId(control, c.id);
        ControlState& state = M().controls[control];
        state.kind = c.kind;
        state.id = c.id;
        state.flags = c.flags;
        state.caret = c.text.size();
        if (c.flags & kControlDisabled)
            EnableWindow(control, false);
        d.controls.push_back(control);
    }
    SetWindowLongPtr(dialog, kDwlpDialogProc, int64_t(reinterpret_cast<intptr_t>(ManagerProc)));
    const LResult focus = boot.proc(dialog, kWmInitDialog, 0, boot.parameter);
    if (focus && DialogStateOf(dialog)) {
        for (Hwnd c : DialogStateOf(dialog)->controls)
            if (Focusable(c)) {
                SetFocus(c);
                break;
            }
    }
    return 1;
}

// The binary header the window layer reads: no controls (they are made at the first message).
std::vector<uint8_t> Header(const DialogTextTemplate& t, bool child)
{
    std::vector<uint8_t> bytes;
    auto put16 = [&](uint32_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put32(child ? (t.style & ~uint32_t(kWsVisible)) : t.style);
    put32(0);
    put16(0);
    put16(0);
    put16(0);
    put16(uint32_t(t.width));
    put16(uint32_t(t.height));
    put16(0);
    put16(0);
    for (char c : t.title)
        put16(uint8_t(c));
    put16(0);
    return bytes;
}

bool LoadTemplate(const ResourceTable* module, int32_t templateId, DialogTextTemplate& out)
{
    const ResourceEntry* entry = FindResource(module, templateId, "DIALOG");
    return entry && ParseDialogText(reinterpret_cast<const char*>(entry->data), entry->size, out);
}

Hwnd Create(const DialogTextTemplate& t, int32_t templateId, Hwnd parent, DialogProc proc, LParam parameter,
            bool modal)
{
    if (!proc)
        return 0;
    const Boot boot{&t, templateId, proc, parameter, modal};
    const std::vector<uint8_t> header = Header(t, false);
    const Hwnd dialog = CreateDialogIndirectParam(nullptr, header.data(), header.size(), parent, BootProc,
                                                  LParam(reinterpret_cast<intptr_t>(&boot)));
    if (!dialog || !DialogStateOf(dialog))
        return 0;
    if (t.style & kWsChild) {
        // A panel: at the bottom of its parent's client area.
        Rect area;
        Rect own;
        GetClientRect(parent, &area);
        GetWindowRect(dialog, &own);
        Point origin{0, std::max(0, area.bottom - (own.bottom - own.top))};
        ClientToScreen(parent, &origin);
        SetWindowPos(dialog, 0, origin.x, origin.y, 0, 0, kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
        ShowWindow(dialog, kSwShowNa);
    }
    return dialog;
}

// Asks the presenter about a modeless manager dialog and carries out its answer.
void AskAboutModeless(Hwnd dialog)
{
    DialogState* d = DialogStateOf(dialog);
    if (!d)
        return;
    DialogRequest request;
    request.window = dialog;
    request.iteration = d->iteration++;
    request.dialogId = d->templateId;
    request.modeless = true;
    const int answer = AskDialogPresenter(request);
    if (answer == kDialogCancel)
        SendMessage(dialog, kWmClose, 0, 0);
    else if (answer != kDialogContinue && IsWindow(dialog))
        EndDialog(dialog, answer == kDialogEndZero ? 0 : answer);
}

// --- template text --------------------------------------------------------------------------

struct Cursor
{
    const char* at;
    const char* end;

    void Blanks()
    {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\r'))
            ++at;
    }
    bool Word(std::string& out)
    {
        Blanks();
        out.clear();
        while (at < end && *at != ' ' && *at != '\t' && *at != '\r' && *at != '"')
            out += *at++;
        return !out.empty();
    }
    bool Number(int32_t& out)
    {
        std::string w;
        if (!Word(w) || w.size() > 6)
            return false;
        char* stop = nullptr;
        const long v = std::strtol(w.c_str(), &stop, 10);
        if (*stop != '\0' || v < -32768 || v > 32767)
            return false;
        out = int32_t(v);
        return true;
    }
    bool Quoted(std::string& out)
    {
        Blanks();
        if (at >= end || *at != '"')
            return false;
        ++at;
        out.clear();
        while (at < end) {
            if (*at == '"') {
                if (at + 1 < end && at[1] == '"') {
                    out += '"';
                    at += 2;
                    continue;
                }
                ++at;
                return true;
            }
            out += *at++;
        }
        return false;
    }
    bool AtEnd()
    {
        Blanks();
        return at >= end;
    }
};

bool ControlKindOf(const std::string& word, ControlKind& kind)
{
    static const std::pair<const char*, ControlKind> kinds[] = {
        {"button", ControlKind::kPushButton}, {"defbutton", ControlKind::kDefPushButton},
        {"radio", ControlKind::kRadioButton},  {"check", ControlKind::kCheckBox},
        {"group", ControlKind::kGroupBox},     {"static", ControlKind::kStatic},
        {"edit", ControlKind::kEdit},         {"progress", ControlKind::kProgressBar},
    };
    for (const auto& [name, k] : kinds)
        if (word == name) {
            kind = k;
            return true;
        }
    return false;
}

bool ParseLine(Cursor line, DialogTextTemplate& out, bool& sized)
{
    std::string word;
    if (!line.Word(word))
        return false;
    if (word == "dialog") {
        if (sized || !line.Number(out.width) || !line.Number(out.height) || out.width <= 0 || out.height <= 0)
            return false;
        sized = true;
        return line.AtEnd();
    }
    if (!sized)
        return false;
    if (word == "style") {
        static const std::pair<const char*, uint32_t> styles[] = {
            {"popup", kWsPopup},   {"child", kWsChild},          {"visible", kWsVisible}, {"centre", kDsCenter},
            {"center", kDsCenter}, {"modalframe", kDsModalFrame}, {"caption", kWsCaption}, {"nocaption", 0},
        };
        while (!line.AtEnd()) {
            if (!line.Word(word))
                return false;
            bool known = false;
            for (const auto& [name, bits] : styles)
                if (word == name) {
                    out.style |= bits;
                    known = true;
                }
            if (!known)
                return false;
        }
        return true;
    }
    if (word == "title")
        return line.Quoted(out.title) && line.AtEnd();
    DialogControlTemplate c;
    if (!ControlKindOf(word, c.kind) || !line.Word(word))
        return false;
    if (word == "none") {
        c.id = -1;
    } else {
        Cursor id{word.data(), word.data() + word.size()};
        if (!id.Number(c.id) || c.id < 0)
            return false;
    }
    if (!line.Quoted(c.text) || !line.Number(c.x) || !line.Number(c.y) || !line.Number(c.width)
        || !line.Number(c.height) || c.width < 0 || c.height < 0)
        return false;
    static const std::pair<const char*, uint32_t> flags[] = {
        {"disabled", kControlDisabled},
        {"readonly", kControlReadOnly},
        {"autoscroll", kControlAutoScroll},
        {"border", kControlBorder},
    };
    while (!line.AtEnd()) {
        if (!line.Word(word))
            return false;
        bool known = false;
        for (const auto& [name, bit] : flags)
            if (word == name) {
                c.flags |= bit;
                known = true;
            }
        if (!known)
            return false;
    }
    out.controls.push_back(std::move(c));
    return true;
}

} // namespace

bool ParseDialogText(const char* text, size_t size, DialogTextTemplate& out)
{
    DialogTextTemplate parsed;
    bool sized = false;
    if (!text)
        return false;
    const char* end = text + size;
    for (const char* at = text; at < end;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (!lineEnd)
            lineEnd = end;
        Cursor line{at, lineEnd};
        line.Blanks();
        if (!line.AtEnd() && *line.at != '#' && !ParseLine(line, parsed, sized))
            return false;
        at = lineEnd + (lineEnd < end ? 1 : 0);
    }
    if (!sized)
        return false;
    out = std::move(parsed);
    return true;
}

Hwnd CreateManagerDialogFrom(const DialogTextTemplate& dialogTemplate, int32_t templateId, Hwnd parent,
                             DialogProc proc, LParam parameter)
{
    const Hwnd dialog = Create(dialogTemplate, templateId, parent, proc, parameter, false);
    // The presenter sees every new manager dialog.
    AskAboutModeless(dialog);
    return IsWindow(dialog) ? dialog : 0;
}

Hwnd CreateManagerDialog(const ResourceTable* module, int32_t templateId, Hwnd parent, DialogProc proc,
                         LParam parameter)
{
    DialogTextTemplate t;
    return LoadTemplate(module, templateId, t) ? CreateManagerDialogFrom(t, templateId, parent, proc, parameter) : 0;
}

int64_t RunManagerDialogFrom(const DialogTextTemplate& dialogTemplate, int32_t templateId, Hwnd parent,
                             DialogProc proc, LParam parameter)
{
    if (!proc || !IsGuiThread())
        return -1;
    const Boot boot{&dialogTemplate, templateId, proc, parameter, true};
    const std::vector<uint8_t> header = Header(dialogTemplate, false);
    return DialogBoxIndirectParam(nullptr, header.data(), header.size(), parent, BootProc,
                                  LParam(reinterpret_cast<intptr_t>(&boot)));
}

int64_t RunManagerDialog(const ResourceTable* module, int32_t templateId, Hwnd parent, DialogProc proc,
                         LParam parameter)
{
    DialogTextTemplate t;
    return LoadTemplate(module, templateId, t) ? RunManagerDialogFrom(t, templateId, parent, proc, parameter) : -1;
}

int32_t ManagerDialogId(Hwnd dialog)
{
    const DialogState* d = DialogStateOf(dialog);
    return d ? d->templateId : 0;
}

bool SetDlgItemText(Hwnd dialog, int32_t id, const char* text)
{
    const Hwnd control = Item(dialog, id);
    if (!control || !SetWindowText(control, text ? text : ""))
        return false;
    if (ControlState* state = ControlOf(control)) {
        state->caret = std::strlen(text ? text : "");
        state->allSelected = false;
        if (state->kind == ControlKind::kEdit)
            ScrollToCaret(control, *state, state->caret);
    }
    Repaint(control);
    return true;
}

bool GetEditView(Hwnd dialog, int32_t id, EditView& view)
{
    const ControlState* state = ControlOf(Item(dialog, id));
    if (!state || state->kind != ControlKind::kEdit)
        return false;
    view.caret = state->caret;
    view.firstVisible = state->firstVisible;
    return true;
}

std::string GetDlgItemText(Hwnd dialog, int32_t id)
{
    const Hwnd control = Item(dialog, id);
    return control ? GetWindowText(control) : std::string();
}

bool EnableDlgItem(Hwnd dialog, int32_t id, bool enable)
{
    const Hwnd control = Item(dialog, id);
    if (!control)
        return false;
    EnableWindow(control, enable);
    Repaint(control);
    return true;
}

bool IsDlgItemEnabled(Hwnd dialog, int32_t id)
{
    const Hwnd control = Item(dialog, id);
    return control && IsWindowEnabled(control);
}

bool CheckDlgButton(Hwnd dialog, int32_t id, bool checked)
{
    ControlState* state = ControlOf(Item(dialog, id));
    if (!state)
        return false;
    state->checked = checked;
    Repaint(Item(dialog, id));
    return true;
}

bool IsDlgButtonChecked(Hwnd dialog, int32_t id)
{
    const ControlState* state = ControlOf(Item(dialog, id));
    return state && state->checked;
}

bool SetProgressPosition(Hwnd dialog, int32_t id, int32_t position)
{
    ControlState* state = ControlOf(Item(dialog, id));
    if (!state)
        return false;
    state->position = std::clamp(position, 0, 100);
    Repaint(Item(dialog, id));
    return true;
}

int32_t GetProgressPosition(Hwnd dialog, int32_t id)
{
    const ControlState* state = ControlOf(Item(dialog, id));
    return state ? state->position : 0;
}

bool ClickDlgItem(Hwnd dialog, int32_t id)
{
    const Hwnd control = Item(dialog, id);
    ControlState* state = ControlOf(control);
    if (!state || !IsWindowEnabled(control) || !IsWindowEnabled(dialog))
        return false;
    if (state->kind == ControlKind::kCheckBox) {
        state->checked = !state->checked;
        Repaint(control);
    } else if (state->kind == ControlKind::kRadioButton) {
        for (Hwnd other : DialogStateOf(dialog)->controls) {
            ControlState* o = ControlOf(other);
            if (o && o->kind == ControlKind::kRadioButton && o->checked != (other == control)) {
                o->checked = other == control;
                Repaint(other);
            }
        }
    }
    SendMessage(dialog, kWmCommand, WParam(uint32_t(id) & 0xFFFF) | WParam(kButtonClicked) << 16,
                LParam(control));
    return true;
}

int32_t DefaultButtonId(Hwnd dialog)
{
    const DialogState* d = DialogStateOf(dialog);
    if (!d)
        return -1;
    for (Hwnd c : d->controls)
        if (const ControlState* state = ControlOf(c); state && state->kind == ControlKind::kDefPushButton)
            return state->id;
    return -1;
}

void PumpDialog(Hwnd dialog)
{
    if (!IsGuiThread() || !IsWindow(dialog))
        return;
    AskAboutModeless(dialog);
    constexpr int32_t kMaxPerPump = 10000;
    Message message;
    int32_t count = 0;
    // X11: input events one at a time, each dispatched before the next is read.
    for (int32_t reads = 0; reads < kMaxPerPump && count < kMaxPerPump; ++reads) {
        const bool more = ReadNativeEvent();
        while (count < kMaxPerPump && IsWindow(dialog) && PeekMessage(&message, dialog, 0, 0, true)) {
            ++count;
            TranslateMessage(message);
            DispatchMessage(message);
        }
        if (!more)
            break;
    }
    for (count = 0; count < kMaxPerPump && PeekMessage(&message, 0, kWmPaint, kWmPaint, true); ++count)
        DispatchMessage(message);
    FlushWindowPixels();
}

int32_t MeasureDialogText(const char* text)
{
    return text ? int32_t(CountCharacters(text, std::strlen(text))) * kDialogFontWidth : 0;
}

int ManagerDialogDefaultAnswer(const DialogRequest& request)
{
    if (request.modeless)
        return kDialogContinue;
    // Whoever opened the dialog says what matters to the user; the debug output notes the answer.
    const std::string note =
        "dialog " + std::to_string(int(request.dialogId)) + " answered with its default button: no window\n";
    WriteDebugOutput(note.c_str());
    const int32_t button = DefaultButtonId(request.window);
    if (button >= 0 && IsDlgItemEnabled(request.window, button) && ClickDlgItem(request.window, button))
        return kDialogContinue;
    return DialogEnd(-1);
}

bool HandleManagerDialogKey(const Message& message)
{
    if (message.message != kWmKeyDown)
        return false;
    Hwnd dialog = message.window;
    while (dialog && !DialogStateOf(dialog))
        dialog = ControlOf(dialog) ? GetParent(dialog) : 0;
    if (!dialog)
        return false;
    switch (int32_t(message.wParam)) {
    case kVkReturn: {
        // The focused push button, else the default one.
        const ControlState* focused = ControlOf(GetFocus());
        const bool onButton = focused && GetParent(GetFocus()) == dialog &&
                              (focused->kind == ControlKind::kPushButton || focused->kind == ControlKind::kDefPushButton);
        const int32_t button = onButton ? focused->id : DefaultButtonId(dialog);
        if (button >= 0)
            ClickDlgItem(dialog, button);
        else
            SendMessage(dialog, kWmCommand, kCommandOk, 0);
        return true;
    }
    case kVkEscape:
        SendMessage(dialog, kWmCommand, kCommandCancel, 0);
        return true;
    case kVkTab: {
        DialogStateOf(dialog)->focusShown = true;
        const std::vector<Hwnd>& controls = DialogStateOf(dialog)->controls;
        const auto current = std::find(controls.begin(), controls.end(), GetFocus());
        // Shift+Tab walks the same order backwards.
        const bool back = (GetKeyState(kVkShift) & 0x8000) != 0;
        const size_t count = controls.size();
        const size_t start = current != controls.end() ? size_t(current - controls.begin()) : back ? 0 : count - 1;
        for (size_t step = 1; step <= count; ++step) {
            const Hwnd next = controls[(start + (back ? count - step : step)) % count];
            if (Focusable(next)) {
                SetFocus(next);
                break;
            }
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace os
