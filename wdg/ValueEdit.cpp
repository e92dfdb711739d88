#include "wdg/ValueEdit.h"

#include "afw/Picture.h"
#include "afw/Window.h"
#include "os/Utf8.h"
#include "os/MessagePump.h"
#include "platform/pxl/DataStream.h"
#include "wdg/Clipboard.h"
#include "wdg/Font.h"
#include "wdg/Form.h"
#include "wdg/StreamState.h"
#include "wdg/TextPositions.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <clocale>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace VT::WDG {
namespace {

constexpr int32_t kEventTick = 2;
constexpr int32_t kEventMouseMove = 1001;
constexpr int32_t kEventKeyDown = 1100;
constexpr int32_t kEventChar = 1102;
constexpr int32_t kNotifyValue = 100001;
constexpr int32_t kShift = 0x10000000;
constexpr int32_t kCtrl = 0x20000000;
constexpr int32_t kKeyInsert = 20;
constexpr int32_t kCaretPeriod = 10;
const char* const kPitchClasses[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The C locale, made once, for formatting and reading numbers whatever the host set.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// A printf format that takes exactly one double: one conversion of f, F, e, E, g, G, a or A with
// flags, width and precision (no '*'), and "%%" escapes. A record's format that is anything else
// is not handed to printf.
bool IsSingleDoubleFormat(const std::string& format)
{
    int32_t conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        ++i;
        if (i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::strchr("-+ #0", format[i]))
            ++i;
        while (i < format.size() && std::isdigit(uint8_t(format[i])))
            ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && std::isdigit(uint8_t(format[i])))
                ++i;
        }
        if (i >= format.size() || !std::strchr("fFeEgGaA", format[i]))
            return false;
        ++conversions;
    }
    return conversions == 1;
}

std::string FormatNumber(const std::string& format, double value)
{
    const char* used = IsSingleDoubleFormat(format) ? format.c_str() : "%3.0f";
    char buffer[256];
    const locale_t previous = uselocale(CLocale());
    std::snprintf(buffer, sizeof buffer, used, value);
    uselocale(previous);
    return buffer;
}

std::string NoteName(int32_t note)
{
    return std::string(kPitchClasses[note % 12]) + std::to_string(note / 12 - 2);
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(uint8_t(c)));
    return text;
}

void WriteFloat(VT::PXL::DataStream& stream, float value)
{
    stream.WriteInt32(std::bit_cast<int32_t>(value));
}

} // namespace

ValueEdit::ValueEdit()
{
    SetFocusable(true);
}

void ValueEdit::FormatValue(std::string& text, float value) const
{
    if (m_undefined) {
        text = "???";
        return;
    }
    switch (m_displayType) {
    case 0:
        text = m_blankZero && value == 0.0f ? std::string() : FormatNumber(m_format, double(value));
        return;
    case 1: {
        const double whole = std::trunc(double(value));
        text = m_blankZero && whole == 0.0 ? std::string() : FormatNumber(m_format, whole);
        return;
    }
    case 2: {
        const double n = std::trunc(double(value));
        text = n >= 0.0 && n <= 127.0 ? NoteName(int32_t(n)) : "???";
        return;
    }
    case 3: {
        const double n = std::trunc(double(value));
        if (n == 0.0)
            text = "omni";
        else if (value < 17.0f && n > -2147483648.0)
            text = std::to_string(int32_t(n));
        else
            text = "???";
        return;
    }
    default:
        text = "???";
        return;
    }
}

void ValueEdit::ShowText(const std::string& text)
{
    if (m_element.Text().SetText(text.c_str()))
        Invalidate(0);
}

bool ValueEdit::SetValue(float value, bool notify, int32_t eventCode, void* eventData, bool final)
{
    if (std::isnan(value))
        value = m_minimum;
    value = std::max(value, m_minimum);
    value = std::min(value, m_maximum);
    m_value = value;
    std::string text;
    FormatValue(text, value);
    ShowText(text);
    if (!notify)
        return false;
    const bool whole = m_displayType >= 1 && m_displayType <= 3;
    ValueEditNotice notice{eventCode, eventData, whole ? std::trunc(value) : value, uint8_t(final ? 1 : 0)};
    return NotifyListeners(kNotifyValue, &notice, false);
}

void ValueEdit::SetUndefined(bool undefined)
{
    m_undefined = undefined ? 1 : 0;
    std::string text;
    FormatValue(text, m_value);
    ShowText(text);
    Invalidate(0);
}

void ValueEdit::SetDisplayType(int32_t type)
{
    m_displayType = type;
    if (type == 2)
        SetRange(0.0f, 127.0f);
    else if (type == 3)
        SetRange(0.0f, 16.0f);
    else
        return;
    SetValue(m_value);
}

void ValueEdit::AttachToForm(Form* form)
{
    Control::AttachToForm(form);
    AcquireTextElement(m_element);
    if (!m_timerStarted && form) {
        AddTimer(0, kCaretPeriod);
        m_timerStarted = 1;
    }
}

void ValueEdit::DetachFromForm()
{
    if (m_timerStarted) {
        RemoveTimer(0);
        m_timerStarted = 0;
    }
    ReleaseTextElement(m_element);
    Control::DetachFromForm();
}

void ValueEdit::OnFocusChanged()
{
    if (m_editState == 0)
        return;
    // Leaving the field enters what was typed; when the host stops, what the dialog has not yet
    // taken is dropped, as its Cancel would drop it.
    if (os::StopRequested())
        Cancel();
    else
        Commit(0, nullptr);
}

void ValueEdit::LimitIndices()
{
    LimitTextPositions(int32_t(GetText().size()), m_caret, m_firstVisible, m_anchor, m_selectionEnd);
}

void ValueEdit::StartTyping(bool byKey)
{
    m_savedText = GetText();
    m_editState = 1;
    // A field Tab framed keeps its shown focus: it only becomes the keyboard target.
    if (byKey && GetForm())
        GetForm()->SetKeyboardTarget(this, true);
    else
        BeginEditing();
}

void ValueEdit::SelectAll()
{
    m_anchor = 0;
    m_selectionEnd = int32_t(GetText().size());
    m_caret = m_selectionEnd;
    Invalidate(0);
}

bool ValueEdit::ParseNumber(float& value) const
{
    // A decimal number, read up to the first character that is not part of one: strtod would
    // read "-0x10" as hexadecimal, where its number is the "-0" before the x.
    std::string decimal = GetText();
    size_t digits = decimal.find_first_not_of(" \t\n\v\f\r"); // the blanks strtod skips
    if (digits != std::string::npos && (decimal[digits] == '+' || decimal[digits] == '-'))
        ++digits;
    if (digits != std::string::npos && decimal.compare(digits, 1, "0") == 0 && digits + 1 < decimal.size() &&
        (decimal[digits + 1] == 'x' || decimal[digits + 1] == 'X'))
        decimal.resize(digits + 1);
    const char* text = decimal.c_str();
    char* end = nullptr;
    const double number = strtod_l(text, &end, CLocale());
    // "nan" and "inf" (or a number past the float range) are read by strtod but are no value:
    // the field keeps what it had.
    if (end == text || !std::isfinite(float(number)))
        return false;
    // The zero of "-0" (and "-0x10") is the value 0, shown without a sign.
    value = number == 0.0 ? 0.0f : float(number);
    return true;
}

void ValueEdit::Commit(int32_t eventCode, void* eventData)
{
    const std::string upper = Upper(GetText());
    bool done = false;
    if (m_displayType == 2) {
        for (int32_t note = 0; note < 128 && !done; ++note) {
            if (upper == Upper(NoteName(note))) {
                SetValue(float(note), true, eventCode, eventData, true);
                done = true;
            }
        }
    } else if (m_displayType == 3 && upper == "OMNI") {
        SetValue(0.0f, true, eventCode, eventData, true);
        done = true;
    }
    if (!done) {
        float number = 0.0f;
        if (ParseNumber(number)) {
            SetValue(number, true, eventCode, eventData, true);
        } else {
            std::string text;
            FormatValue(text, m_value);
            ShowText(text);
        }
    }
    m_editState = 0;
    m_caret = 0;
    m_firstVisible = 0;
    EndEditing();
    m_anchor = m_selectionEnd = -1;
    Invalidate(0);
}

void ValueEdit::Cancel()
{
    ShowText(m_savedText);
    m_caret = -1;
    m_firstVisible = 0;
    m_editState = 0;
    m_anchor = m_selectionEnd = -1;
    EndEditing();
    Invalidate(0);
}

bool ValueEdit::HandleEvent(int32_t code, void* data)
{
    if (code == kEventCaptureLost) {
        ReleaseMouse();
        return true;
    }
    const bool base = Control::HandleEvent(code, data);
    if (code >= 1000 && code <= 1099)
        return HandleMouse(code, data) || base;
    if (code >= 1100 && code <= 1199) {
        LimitIndices();
        if (code == kEventKeyDown && data)
            return HandleKey(data) || base;
        if (code == kEventChar && data && m_editState == 0 && HasShownFocus() &&
            *static_cast<const uint8_t*>(data) >= 32) {
            // Typing on a field Tab framed replaces its text.
            StartTyping(true);
            SelectAll();
        }
        if (code == kEventChar && data && m_editState == 1) {
            HandleCharacter(*static_cast<const uint8_t*>(data));
            return true;
        }
        return base;
    }
    if (code == kEventTick) {
        if (m_editState != 0) {
            m_caretShown = m_caretShown ? 0 : 1;
            Invalidate(0);
        }
        return true;
    }
    return base;
}

int32_t ValueEdit::TextLeft() const
{
    const VT::PXL::RegionRect& r = GetRect();
    int32_t left = r.left + m_element.GetLeftMargin();
    const Font* font = m_element.Text().GetFont();
    if (font && m_element.Text().GetHorizontalAlignment() == 1 && m_firstVisible == 0) {
        const int32_t width = r.right - m_element.GetRightMargin() - left;
        left += (width - font->TextWidth(GetText().c_str(), int32_t(GetText().size()))) / 2;
    }
    return left;
}

int32_t ValueEdit::CaretAtX(int32_t x) const
{
    const Font* font = m_element.Text().GetFont();
    if (!font)
        return 0;
    const int32_t boxLeft = GetRect().left + m_element.GetLeftMargin();
    if (x < boxLeft && m_firstVisible > 0)
        return m_firstVisible - 1;
    const std::string& text = GetText();
    const int32_t index = m_firstVisible + font->IndexAtX(text.c_str() + m_firstVisible, x - TextLeft());
    return std::clamp(index, 0, int32_t(text.size()));
}

void ValueEdit::BeginSelecting(int32_t x)
{
    if (m_editState == 0)
        StartTyping();
    m_editState = 2;
    m_caret = CaretAtX(x);
    m_anchor = m_selectionEnd = -1;
    CaptureMouse();
    Invalidate(0);
}

bool ValueEdit::HandleMouse(int32_t code, void* data)
{
    if (!data)
        return false;
    if (code == kEventMouse) {
        auto* mouse = static_cast<MouseEvent*>(data);
        const bool leftDouble = mouse->button == 1 && mouse->action == 3;
        // A middle click on a field that takes typing pastes the selected text where it lands.
        if (mouse->button == 4 && mouse->action == 1 && m_clickToEdit && (m_editState == 0 || m_editState == 1)) {
            if (m_editState == 0)
                StartTyping();
            m_caret = CaretAtX(mouse->x);
            m_anchor = m_selectionEnd = -1;
            Paste(true);
            return true;
        }
        switch (m_editState) {
        case 0:
            if (m_dragMode == 1 || m_dragMode == 2) {
                if (leftDouble) {
                    if (m_clickToEdit) {
                        StartTyping();
                        SelectAll();
                    }
                    return true;
                }
                if (mouse->action == 1) {
                    m_editState = 3;
                    CaptureMouse();
                    m_originX = mouse->x;
                    m_originY = mouse->y;
                    m_fineDrag = 0;
                    m_dragged = 0;
                    return true;
                }
                return false;
            }
            if (m_clickToEdit) {
                if (mouse->action == 1) {
                    BeginSelecting(mouse->x);
                    return true;
                }
                return false;
            }
            if (leftDouble && m_minimum < 0.0f && 0.0f < m_maximum) {
                SetValue(0.0f, true, kEventMouse, data, true);
                return true;
            }
            return false;
        case 3:
            if (mouse->action == 2) {
                SetValue(m_value, true, kEventMouse, data, true);
                ReleaseMouse();
                m_editState = 0;
                // A field that takes typing gets its caret from a plain click, where the press
                // did not turn into a drag: a click that shows nothing would look ignored.
                if (m_clickToEdit && !m_dragged) {
                    StartTyping();
                    m_caret = CaretAtX(mouse->x);
                    m_anchor = m_selectionEnd = -1;
                    Invalidate(0);
                }
                return true;
            }
            return false;
        case 1:
            if (leftDouble) {
                SelectAll();
                return true;
            }
            if (mouse->button == 1 && mouse->action == 1) {
                BeginSelecting(mouse->x);
                return true;
            }
            return false;
        case 2:
            if (leftDouble) {
                SelectAll();
                m_editState = 1;
                return true;
            }
            if (mouse->action == 2) {
                if (m_anchor >= 0)
                    m_selectionEnd = m_caret;
                ReleaseMouse();
                m_editState = 1;
                return true;
            }
            return false;
        default:
            return false;
        }
    }
    if (code == kEventMouseMove) {
        const auto* move = static_cast<const VT::AFW::MouseMoveInfo*>(data);
        if (m_editState == 2) {
            const int32_t caret = CaretAtX(move->x);
            if (m_anchor < 0)
                m_anchor = m_caret;
            m_selectionEnd = caret;
            if (caret != m_caret) {
                m_caret = caret;
                Invalidate(0);
            }
            return true;
        }
        if (m_editState == 3) {
            const uint8_t shift = (move->modifiers & kShift) ? 1 : 0;
            if (shift != m_fineDrag) {
                m_originX = move->x;
                m_originY = move->y;
                m_fineDrag = shift;
            }
            const float step = m_dragStep * (m_fineDrag ? 0.2f : 1.0f);
            const float dy = float(move->y - m_originY);
            if (dy != 0.0f)
                m_dragged = 1;
            float value = m_value;
            if (m_dragMode == 1) {
                if (dy * step != 0.0f)
                    value = m_value - dy * step;
            } else if (m_dragMode == 2) {
                const float low = std::log10(m_minimum);
                const float high = std::log10(m_maximum);
                float exponent = std::log10(m_value) - dy * step;
                if (std::isfinite(low) && std::isfinite(high))
                    exponent = std::min(std::max(exponent, low), high);
                value = std::pow(10.0f, exponent);
            }
            m_originX = move->x;
            m_originY = move->y;
            SetValue(value, true, kEventMouseMove, data, false);
            return true;
        }
    }
    return false;
}

bool ValueEdit::HandleSteppingKey(int32_t key, void* data)
{
    if (!(m_keyboardStepping && IsFocused()) && !HasShownFocus())
        return false;
    float small = 1.0f;
    float large = 10.0f;
    if (m_displayType == 0) {
        small = 5.0f * m_dragStep;
        large = 10.0f * small;
    } else if (m_displayType == 2) {
        large = 12.0f;
    }
    float result = m_value;
    switch (key) {
    case 129: result += small; break;
    case 130: result -= small; break;
    case 24: result += large; break;
    case 25: result -= large; break;
    case 22: result = m_maximum; break;
    case 23: result = m_minimum; break;
    case 149:
        if (m_minimum < 0.0f && 0.0f < m_maximum)
            result = 0.0f;
        break;
    default:
        return false;
    }
    result = std::min(std::max(result, m_minimum), m_maximum);
    if (result != m_value)
        SetValue(result, true, kEventKeyDown, data, true);
    return true;
}

void ValueEdit::DeleteSelection()
{
    const int32_t from = std::min(m_anchor, m_selectionEnd);
    const int32_t to = std::max(m_anchor, m_selectionEnd);
    std::string text = GetText();
    text.erase(size_t(from), size_t(to - from));
    ShowText(text);
    m_caret = from;
    m_anchor = m_selectionEnd = -1;
}

bool ValueEdit::HandleKey(void* data)
{
    const auto* info = static_cast<const VT::AFW::KeyDownInfo*>(data);
    const int32_t key = info->key & 0xFFFF;
    const bool shift = (info->key & kShift) != 0;
    const bool ctrl = (info->key & kCtrl) != 0;
    if (m_editState == 0 && ctrl && key == 'A' && HasShownFocus()) {
        StartTyping(true);
        SelectAll();
        return true;
    }
    if (m_editState == 0 || m_editState == 3)
        return HandleSteppingKey(key, data);
    m_caret = std::max(m_caret, 0);
    const int32_t length = int32_t(GetText().size());
    if (ctrl && key == 'A') {
        SelectAll();
        return true;
    }
    if ((info->key & kCtrl) != 0 && m_editState == 1 && (key == 'X' || key == 'C' || key == 'V')) {
        HandleClipboardKey(key);
        return true;
    }
    if (shift && !ctrl && m_editState == 1 && key == kKeyInsert) {
        Paste(false);
        return true;
    }
    switch (key) {
    case 1:
        Cancel();
        return true;
    case 5:
    case 21:
        if (HasSelection()) {
            DeleteSelection();
        } else {
            std::string text = GetText();
            const int32_t at = key == 5 ? (m_caret > 0 ? int32_t(os::PreviousCharacter(text, size_t(m_caret))) : -1)
                                        : m_caret;
            if (at >= 0 && at < length) {
                text.erase(size_t(at), os::NextCharacter(text, size_t(at)) - size_t(at));
                ShowText(text);
                m_caret = at;
            }
            m_anchor = m_selectionEnd = -1;
        }
        Invalidate(0);
        return true;
    case 6:
        // Tab ends the typing; where Tab brought the focus, it moves on as well.
        Commit(kEventKeyDown, data);
        return !HasShownFocus();
    case 13:
    case 159:
        Commit(kEventKeyDown, data);
        return true;
    case 22:
    case 23:
    case 131:
    case 132: {
        int32_t caret = m_caret;
        if (key == 22)
            caret = 0;
        else if (key == 23)
            caret = length;
        else if (key == 131)
            caret = int32_t(os::PreviousCharacter(GetText(), size_t(std::max(caret, 0))));
        else
            caret = std::min(int32_t(os::NextCharacter(GetText(), size_t(std::max(caret, 0)))), length);
        if (shift) {
            if (m_anchor < 0)
                m_anchor = m_caret;
            m_selectionEnd = caret;
        } else {
            m_anchor = m_selectionEnd = -1;
        }
        m_caret = caret;
        Invalidate(0);
        return true;
    }
    default:
        return false;
    }
}

void ValueEdit::HandleClipboardKey(int32_t key)
{
    if (key == 'V') {
        Paste(false);
        return;
    }
    if (!HasSelection())
        return;
    PutClipboardText(SelectedText(GetText(), m_anchor, m_selectionEnd));
    if (key == 'X') {
        DeleteSelection();
        Invalidate(0);
    }
}

void ValueEdit::Paste(bool selection)
{
    std::string pasted;
    if (selection ? !GetSelectedText(pasted) : !ClipboardHasText() || !GetClipboardText(pasted))
        return;
    pasted = OneLine(pasted);
    if (HasSelection())
        DeleteSelection();
    m_anchor = m_selectionEnd = -1;
    std::string text = GetText();
    const int32_t at = std::clamp(m_caret, 0, int32_t(text.size()));
    text.insert(size_t(at), pasted);
    ShowText(text);
    m_caret = at + int32_t(pasted.size());
    Invalidate(0);
}

void ValueEdit::HandleCharacter(uint8_t character)
{
    if (character < 32)
        return;
    if (HasSelection())
        DeleteSelection();
    m_anchor = m_selectionEnd = -1;
    std::string text = GetText();
    const int32_t at = std::clamp(m_caret, 0, int32_t(text.size()));
    text.insert(size_t(at), 1, char(character));
    ShowText(text);
    m_caret = at + 1;
    Invalidate(0);
}

void ValueEdit::Paint(VT::AFW::Picture& picture)
{
    const VT::PXL::RegionRect& r = GetRect();
    if (m_editState != 1 && m_editState != 2) {
        m_element.Draw(picture, r, 0, r, nullptr, false);
        return;
    }
    LimitIndices();
    m_element.Draw(picture, r, 0, r, "", false);
    const Font* font = m_element.Text().GetFont();
    if (!font)
        return;
    const std::string& text = GetText();
    const VT::PXL::RegionRect box{r.left + m_element.GetLeftMargin(), r.top + m_element.GetTopMargin(),
                                  r.right - m_element.GetRightMargin(), r.bottom - m_element.GetBottomMargin()};
    if (box.right <= box.left || box.bottom <= box.top)
        return;
    const int32_t caret = std::max(m_caret, 0);
    if (caret < m_firstVisible)
        m_firstVisible = caret;
    while (m_firstVisible < caret &&
           box.left + font->TextWidth(text.c_str() + m_firstVisible, caret - m_firstVisible) >= box.right)
        ++m_firstVisible;
    const int32_t x = TextLeft();
    int32_t y = box.top;
    if (m_element.Text().GetVerticalAlignment() == 1)
        y += (box.bottom - box.top - font->Height()) / 2;
    const char* visible = text.c_str() + m_firstVisible;
    const int32_t width = box.right - x;
    const int32_t height = font->Height();
    if (!HasSelection()) {
        font->DrawText(picture, x, y, 0, 0, width, height, visible, false);
    } else {
        const int32_t from = std::max(std::min(m_anchor, m_selectionEnd), m_firstVisible);
        const int32_t to = std::max(std::max(m_anchor, m_selectionEnd), m_firstVisible);
        const int32_t fromX = x + font->TextWidth(visible, from - m_firstVisible);
        const int32_t toX = std::min(x + font->TextWidth(visible, to - m_firstVisible), box.right);
        if (font->GetSelectionPictureId() != 0) {
            const std::string before(visible, size_t(from - m_firstVisible));
            const std::string selected(text, size_t(from), size_t(to - from));
            font->DrawText(picture, x, y, 0, 0, width, height, before.c_str(), false);
            font->DrawSelectedText(picture, fromX, y, 0, 0, std::max(box.right - fromX, 0), height, selected.c_str(), false);
            font->DrawText(picture, toX, y, 0, 0, std::max(box.right - toX, 0), height, text.c_str() + to, false);
        } else {
            picture.FillArea(fromX, y, std::max(toX - fromX, 0), height, font->GetSelectionColour());
            font->DrawText(picture, x, y, 0, 0, width, height, visible, false);
        }
    }
    if (m_caretShown)
        font->DrawCaret(picture, x + font->TextWidth(visible, caret - m_firstVisible), y);
}

bool ValueEdit::ReadRecord(VT::PXL::DataStream& stream)
{
    if (!Control::ReadRecord(stream))
        return false;
    const uint32_t version = stream.ReadUInt32();
    if (version < 1 || version > 3)
        return false;
    if (!m_element.Read(stream))
        return false;
    int32_t type = 0;
    if (version >= 2) {
        m_minimum = stream.ReadFloat();
        m_maximum = stream.ReadFloat();
        if (!ReadStreamString(stream, m_format))
            return false;
        m_clickToEdit = stream.ReadByte() != 0 ? 1 : 0;
        m_blankZero = stream.ReadByte() != 0 ? 1 : 0;
        m_dragMode = stream.ReadUInt32();
        m_dragStep = stream.ReadFloat();
        m_keyboardStepping = stream.ReadByte() != 0 ? 1 : 0;
        if (version == 3)
            type = stream.ReadInt32();
    }
    if (!IsStreamGood(stream))
        return false;
    m_undefined = 0;
    SetDisplayType(type);
    return true;
}

bool ValueEdit::WriteRecord(VT::PXL::DataStream& stream)
{
    if (!Control::WriteRecord(stream))
        return false;
    stream.WriteInt32(3);
    if (!m_element.Write(stream))
        return false;
    WriteFloat(stream, m_minimum);
    WriteFloat(stream, m_maximum);
    WriteStreamString(stream, m_format);
    stream.WriteByte(m_clickToEdit);
    stream.WriteByte(m_blankZero);
    stream.WriteInt32(int32_t(m_dragMode));
    WriteFloat(stream, m_dragStep);
    stream.WriteByte(m_keyboardStepping);
    stream.WriteInt32(m_displayType);
    return IsStreamGood(stream);
}

} // namespace VT::WDG
