#include "wdg/TextEdit.h"

#include "afw/KeyTables.h"
#include "afw/Picture.h"
#include "afw/Window.h"
#include "os/Utf8.h"
#include "wdg/Clipboard.h"
#include "wdg/Font.h"
#include "wdg/Form.h"
#include "wdg/PictureGuard.h"
#include "wdg/StreamState.h"
#include "wdg/TextPositions.h"
#include "wdg/WdgLibrary.h"

#include <algorithm>

namespace VT::WDG {
namespace {

constexpr int32_t kKeyEscape = 1;
constexpr int32_t kKeyBackspace = 5;
constexpr int32_t kKeyTab = 6;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyDelete = 21;
constexpr int32_t kKeyHome = 22;
constexpr int32_t kKeyEnd = 23;
constexpr int32_t kKeyUp = 129;
constexpr int32_t kKeyDown = 130;
constexpr int32_t kKeyLeft = 131;
constexpr int32_t kKeyRight = 132;
// The blink timer's value; the scroll view's page repeat uses 0.
constexpr int32_t kBlinkTimer = 1;

} // namespace

TextEdit::TextEdit()
{
    SetFocusable(true);
}

TextEdit::~TextEdit() = default;

Font* TextEdit::GetFont() const
{
    return m_element.Text().GetFont();
}

const std::string& TextEdit::GetText() const
{
    return m_element.Text().GetText();
}

int32_t TextEdit::CharWidth(char c) const
{
    const Font* font = GetFont();
    return font ? font->TextWidth(&c, 1) : 8;
}

int32_t TextEdit::TextWidth(const std::string& text, int32_t from, int32_t count) const
{
    const Font* font = GetFont();
    if (count <= 0)
        return 0;
    if (!font)
        return 8 * count;
    return font->TextWidth(text.c_str() + from, count);
}

VT::PXL::RegionRect TextEdit::TextArea() const
{
    // Margins and rectangles of a damaged record may be anything: the sums are taken in 64 bits
    // and kept inside 32.
    const VT::PXL::RegionRect& r = GetRect();
    const auto fit = [](int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); };
    return {fit(int64_t(r.left) + m_element.GetLeftMargin()), fit(int64_t(r.top) + m_element.GetTopMargin()),
            fit(int64_t(r.right) - m_element.GetRightMargin()), fit(int64_t(r.bottom) - m_element.GetBottomMargin())};
}

int32_t TextEdit::AlignOffset(int32_t areaWidth, int32_t lineWidth) const
{
    switch (m_element.Text().GetHorizontalAlignment()) {
    case 1:
        return (areaWidth - lineWidth + 1) / 2;
    case 2:
        return areaWidth - lineWidth;
    default:
        return 0;
    }
}

std::string TextEdit::Shown() const
{
    return m_password ? std::string(GetText().size(), '*') : GetText();
}

int32_t TextEdit::GetLineStep() const
{
    const Font* font = GetFont();
    if (!font)
        return 8;
    const int32_t h = font->Height();
    return std::max(h * 12 / 10, h + 2);
}

TextEdit::Line TextEdit::NextLine(int32_t start) const
{
    const std::string& text = GetText();
    const int32_t length = int32_t(text.size());
    const VT::PXL::RegionRect& view = GetView();
    const int32_t available = int32_t(std::clamp<int64_t>(
        int64_t(view.right) - view.left - m_element.GetLeftMargin() - m_element.GetRightMargin(), -(int64_t(1) << 24), int64_t(1) << 24));
    Line line;
    line.start = start;
    int32_t width = 0;
    int32_t breakAt = -1;
    int32_t breakWidth = 0;
    bool inSpaces = false;
    int32_t i = start;
    for (; i < length; ++i) {
        const char c = text[size_t(i)];
        if (c == '\n') {
            line.count = i - start + 1;
            line.width = width;
            line.next = i + 1;
            return line;
        }
        if (c == ' ') {
            if (i > start) {
                breakWidth = width;
                breakAt = i;
            }
            inSpaces = true;
        } else if (inSpaces) {
            if (breakAt >= 0)
                breakAt = i;
            inSpaces = false;
        }
        const int32_t w = CharWidth(c);
        if (width + w > available && i > start) {
            const int32_t end = breakAt > start ? breakAt : i;
            line.count = end - start;
            line.width = breakAt > start ? breakWidth : width;
            int32_t next = end;
            if (m_trim && m_multiLine && m_readOnly)
                while (next < length && text[size_t(next)] == ' ')
                    ++next;
            line.next = next;
            return line;
        }
        width += w;
    }
    line.count = i - start;
    line.width = width;
    line.next = -1;
    return line;
}

std::vector<TextEdit::Line> TextEdit::Lines() const
{
    std::vector<Line> lines;
    if (!m_multiLine) {
        const std::string& text = GetText();
        lines.push_back({0, int32_t(text.size()), TextWidth(text, 0, int32_t(text.size())), -1});
        return lines;
    }
    int32_t start = 0;
    for (;;) {
        const Line line = NextLine(start);
        lines.push_back(line);
        if (line.next < 0)
            break;
        start = line.next;
    }
    return lines;
}

void TextEdit::GetContentSize(int32_t& width, int32_t& height) const
{
    const int32_t lines = m_multiLine ? int32_t(Lines().size()) : 1;
    if (lines <= 1) {
        width = height = 1;
        return;
    }
    const VT::PXL::RegionRect& r = GetRect();
    const int64_t w = int64_t(r.right) - r.left - 2 * int64_t(GetBarExtent()) - m_element.GetLeftMargin() - m_element.GetRightMargin();
    width = int32_t(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
    height = int32_t(std::clamp<int64_t>(int64_t(lines) * GetLineStep(), INT32_MIN, INT32_MAX));
}

int32_t TextEdit::LineEnd(const Line& line) const
{
    return line.start + line.count;
}

int32_t TextEdit::CaretLine(const std::vector<Line>& lines) const
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t end = LineEnd(lines[i]);
        if (end > m_caret || (m_atLineEnd && end == m_caret))
            return int32_t(i);
    }
    return int32_t(lines.size()) - 1;
}

void TextEdit::ScrollToCaret()
{
    if (!m_multiLine)
        return;
    Layout();
    const std::vector<Line> lines = Lines();
    const int32_t h = GetLineStep();
    const int32_t top = CaretLine(lines) * h;
    const int32_t viewHeight = GetView().bottom - GetView().top;
    int32_t offset = GetOffsetY();
    if (top + offset < 0)
        offset = -top;
    else if (top + h + offset > viewHeight)
        offset = viewHeight - top - h;
    SetScrollOffset(GetOffsetX(), offset);
}

void TextEdit::FitRect()
{
    VT::PXL::RegionRect rect = GetRect();
    m_element.AdjustSize(rect);
    SetRect(rect);
    Layout();
}

void TextEdit::SetText(const std::string& text)
{
    if (!m_element.Text().SetText(text.c_str()))
        return;
    FitRect();
    ClearSelection();
    Invalidate(0);
}

void TextEdit::SetFontId(int32_t id)
{
    if (id == m_element.Text().GetFontId())
        return;
    Form* form = GetForm();
    if (form)
        ReleaseTextElement(m_element);
    m_element.Text().SetFontId(id);
    if (form)
        AcquireTextElement(m_element);
    FitRect();
    ClearSelection();
    Invalidate(0);
}

void TextEdit::LimitPositions()
{
    LimitTextPositions(int32_t(GetText().size()), m_caret, m_firstVisible, m_selAnchor, m_selEnd);
}

void TextEdit::SaveText()
{
    m_saved = GetText();
    m_atLineEnd = false;
}

void TextEdit::SelectAll()
{
    m_selAnchor = 0;
    m_selEnd = int32_t(GetText().size());
    m_caret = m_selEnd;
}

void TextEdit::StartKeyboardEditing()
{
    m_state = 1;
    BeginEditing();
}

void TextEdit::Notify(int32_t code, int32_t eventCode, void* eventData, bool withText)
{
    TextEditNotice notice{eventCode, eventData, withText ? &GetText() : nullptr};
    NotifyListeners(code, &notice, false);
}

bool TextEdit::BeginEdit(int32_t x, int32_t y)
{
    const VT::PXL::RegionRect& r = GetRect();
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom)
        return false;
    if (m_state == 0) {
        SaveText();
        Notify(100004, 0, nullptr, false);
    }
    if (m_state != 1) {
        SelectAll();
        StartKeyboardEditing();
        Invalidate(0);
    }
    return true;
}

void TextEdit::CommitEdit(int32_t eventCode, void* eventData)
{
    Notify(100001, eventCode, eventData, true);
    m_caret = -1;
    m_atLineEnd = false;
    m_firstVisible = 0;
    EndEditing();
    ClearSelection();
    if (m_state != 0) {
        m_state = 0;
        Notify(100005, eventCode, eventData, false);
    }
    Invalidate(0);
}

void TextEdit::CancelEdit()
{
    m_element.Text().SetText(m_saved.c_str());
    m_caret = -1;
    m_atLineEnd = false;
    m_firstVisible = 0;
    ClearSelection();
    EndEditing();
    m_state = 0;
    Layout();
    Invalidate(0);
}

void TextEdit::Replace(int32_t from, int32_t to, const std::string& with)
{
    std::string text = GetText();
    text.replace(size_t(from), size_t(to - from), with);
    m_element.Text().SetText(text.c_str());
}

void TextEdit::DeleteSelection()
{
    const int32_t from = std::min(m_selAnchor, m_selEnd);
    const int32_t to = std::max(m_selAnchor, m_selEnd);
    Replace(from, to, "");
    m_caret = from;
    ClearSelection();
}

void TextEdit::Paste()
{
    if (m_state != 1 || !ClipboardHasText())
        return;
    std::string pasted;
    if (!GetClipboardText(pasted))
        return;
    LimitPositions();
    if (m_caret < 0)
        m_caret = int32_t(GetText().size());
    if (HasSelection()) {
        const int32_t from = std::min(m_selAnchor, m_selEnd);
        const int32_t to = std::max(m_selAnchor, m_selEnd);
        Replace(from, to, pasted);
        m_caret = from + int32_t(pasted.size());
        ClearSelection();
    } else if (!pasted.empty()) {
        Replace(m_caret, m_caret, pasted);
        m_caret += int32_t(pasted.size());
    }
    ScrollToCaret();
    Invalidate(0);
}

void TextEdit::MoveCaret(int32_t caret, bool shift)
{
    if (shift) {
        if (m_selAnchor < 0 || !HasSelection())
            m_selAnchor = m_caret;
        m_caret = caret;
        m_selEnd = caret;
    } else {
        ClearSelection();
        m_caret = caret;
    }
}

bool TextEdit::HandleKey(int32_t key, bool firstPress)
{
    const int32_t code = key & 0xFFFF;
    const bool shift = (key & VT::AFW::kShiftBit) != 0;
    const bool ctrl = (key & VT::AFW::kCtrlBit) != 0;
    const int32_t length = int32_t(GetText().size());
    if (m_caret < 0)
        m_caret = length;
    if (ctrl && (code == 'X' || code == 'C' || code == 'V')) {
        if (m_state != 1)
            return true;
        if (code == 'V') {
            Paste();
            return true;
        }
        // A password field keeps its secret off the clipboard: copy and cut do nothing.
        if (m_password || !HasSelection())
            return true;
        PutClipboardText(SelectedText(GetText(), m_selAnchor, m_selEnd));
        if (code == 'X') {
            DeleteSelection();
            ScrollToCaret();
            Invalidate(0);
        }
        return true;
    }
    switch (code) {
    case kKeyEscape:
        if (firstPress) {
            Notify(100005, VT::AFW::kEventKeyDown, nullptr, false);
            CancelEdit();
        }
        return true;
    case kKeyBackspace:
        if (HasSelection())
            DeleteSelection();
        else if (m_caret > 0) {
            // A character of the UTF-8 text goes whole, however many bytes it takes.
            const int32_t previous = int32_t(os::PreviousCharacter(GetText(), size_t(m_caret)));
            Replace(previous, m_caret, "");
            m_caret = previous;
        }
        m_atLineEnd = false;
        ScrollToCaret();
        Invalidate(0);
        return true;
    case kKeyDelete:
        if (HasSelection())
            DeleteSelection();
        else if (m_caret < length)
            Replace(m_caret, int32_t(os::NextCharacter(GetText(), size_t(m_caret))), "");
        Invalidate(0);
        return true;
    case kKeyEnter:
        if (m_multiLine && !ctrl)
            return false;
        [[fallthrough]];
    case kKeyTab:
        if (firstPress)
            CommitEdit(VT::AFW::kEventKeyDown, nullptr);
        return true;
    default:
        break;
    }
    const std::vector<Line> lines = Lines();
    const int32_t index = CaretLine(lines);
    const Line& line = lines[size_t(index)];
    const bool lineFeedEnd = line.count > 0 && GetText()[size_t(line.start + line.count - 1)] == '\n';
    const int32_t visibleEnd = LineEnd(line) - (lineFeedEnd ? 1 : 0);
    switch (code) {
    case kKeyHome:
        m_atLineEnd = false;
        if (m_multiLine && !ctrl)
            MoveCaret(line.start, shift);
        else {
            MoveCaret(0, shift);
            if (m_multiLine)
                SetScrollOffset(GetOffsetX(), 0);
        }
        break;
    case kKeyEnd:
        if (m_multiLine && !ctrl) {
            MoveCaret(visibleEnd, shift);
            m_atLineEnd = !lineFeedEnd && line.next >= 0;
        } else {
            MoveCaret(length, shift);
            m_atLineEnd = false;
        }
        break;
    case kKeyLeft:
        if (m_caret == 0) {
            if (!shift)
                ClearSelection();
            break;
        }
        if (m_multiLine && !m_atLineEnd && index > 0 && m_caret == line.start &&
            GetText()[size_t(m_caret - 1)] != '\n') {
            // First stop at the end of the line before, on the same index.
            m_atLineEnd = true;
            if (!shift)
                ClearSelection();
            break;
        }
        m_atLineEnd = false;
        MoveCaret(int32_t(os::PreviousCharacter(GetText(), size_t(m_caret))), shift);
        break;
    case kKeyRight:
        if (m_caret >= length) {
            if (!shift)
                ClearSelection();
            break;
        }
        if (m_multiLine && m_atLineEnd) {
            m_atLineEnd = false;
            if (!shift)
                ClearSelection();
            break;
        }
        MoveCaret(int32_t(os::NextCharacter(GetText(), size_t(m_caret))), shift);
        if (m_multiLine && line.next >= 0 && m_caret == line.next && !lineFeedEnd)
            m_atLineEnd = true;
        break;
    case kKeyUp:
    case kKeyDown: {
        if (!m_multiLine)
            return false;
        const int32_t target = index + (code == kKeyUp ? -1 : 1);
        if (target < 0 || target >= int32_t(lines.size()))
            return true;
        const Font* font = GetFont();
        const std::string& text = GetText();
        const int32_t x = TextWidth(text, line.start, m_caret - line.start);
        const Line& to = lines[size_t(target)];
        const bool toFeed = to.count > 0 && text[size_t(to.start + to.count - 1)] == '\n';
        const int32_t toEnd = to.start + to.count - (toFeed ? 1 : 0);
        const std::string toText = text.substr(size_t(to.start), size_t(toEnd - to.start));
        int32_t at = font ? font->IndexAtX(toText.c_str(), x) : std::min(x / 8, toEnd - to.start);
        if (to.start + at >= toEnd) {
            MoveCaret(toEnd, shift);
            m_atLineEnd = !toFeed && to.next >= 0;
        } else {
            MoveCaret(to.start + at, shift);
            m_atLineEnd = false;
        }
        break;
    }
    default:
        return false;
    }
    ScrollToCaret();
    Invalidate(0);
    return true;
}

bool TextEdit::HandleChar(char c)
{
    if (m_caret < 0)
        m_caret = int32_t(GetText().size());
    if (uint8_t(c) < 32) {
        if (!(c == '\r' && m_multiLine))
            return true;
        c = '\n';
    }
    const bool shownAtEnd = m_atLineEnd || m_caret == int32_t(GetText().size());
    if (HasSelection())
        DeleteSelection();
    Replace(m_caret, m_caret, std::string(1, c));
    ++m_caret;
    m_atLineEnd = false;
    if (c == '\n' && shownAtEnd && m_caret >= 2 && GetText()[size_t(m_caret - 2)] == '\n')
        --m_caret;
    ScrollToCaret();
    Invalidate(0);
    return true;
}

int32_t TextEdit::CaretFromPoint(int32_t x, int32_t y)
{
    const VT::PXL::RegionRect area = TextArea();
    const Font* font = GetFont();
    const std::string& text = GetText();
    int32_t rx = x - area.left;
    if (m_multiLine) {
        const std::vector<Line> lines = Lines();
        const int32_t h = GetLineStep();
        const int32_t row = h > 0 ? (y - area.top - GetOffsetY()) / h : 0;
        if (y - area.top - GetOffsetY() < 0 || row >= int32_t(lines.size())) {
            if (row >= int32_t(lines.size()))
                return int32_t(text.size());
        }
        const Line& line = lines[size_t(std::max(row, 0))];
        const bool feed = line.count > 0 && text[size_t(line.start + line.count - 1)] == '\n';
        const int32_t end = line.start + line.count - (feed ? 1 : 0);
        const std::string lineText = text.substr(size_t(line.start), size_t(end - line.start));
        rx -= AlignOffset(area.right - area.left, line.width);
        const int32_t at = font ? font->IndexAtX(lineText.c_str(), rx) : std::clamp(rx / 8, 0, end - line.start);
        if (line.start + at >= end) {
            m_atLineEnd = !feed && line.next >= 0;
            return end;
        }
        return line.start + at;
    }
    if (m_firstVisible == 0)
        rx -= AlignOffset(area.right - area.left, TextWidth(text, 0, int32_t(text.size())));
    const std::string visible = text.substr(size_t(m_firstVisible));
    int32_t at = m_firstVisible +
                 (font ? font->IndexAtX(visible.c_str(), rx) : std::clamp(rx / 8, 0, int32_t(visible.size())));
    if (m_firstVisible > 0 && x < area.left)
        --at;
    return std::clamp(at, 0, int32_t(text.size()));
}

bool TextEdit::HandleMouse(MouseEvent& mouse)
{
    if (m_readOnly || mouse.button != 1)
        return false;
    if (mouse.action == 1) {
        if (m_state == 0)
            SaveText();
        m_state = 2;
        CaptureMouse();
        m_caret = CaretFromPoint(mouse.x, mouse.y);
        m_caretPhase = true;
        ClearSelection();
        Invalidate(0);
        return true;
    }
    if (mouse.action == 2) {
        if (m_state != 2)
            return false;
        ReleaseMouse();
        StartKeyboardEditing();
        return true;
    }
    if (mouse.action == 3) {
        const bool began = m_state == 0;
        if (began)
            SaveText();
        SelectAll();
        StartKeyboardEditing();
        if (began)
            Notify(100004, VT::AFW::kEventMouseButton, &mouse, false);
        Invalidate(0);
        return true;
    }
    return false;
}

bool TextEdit::HandleEvent(int32_t code, void* data)
{
    if (code == kEventCaptureLost) {
        ReleaseMouse();
        return true;
    }
    if (code == kEventFocusChanged) {
        if (m_state == 1)
            CommitEdit(0, nullptr);
        return Control::HandleEvent(code, data);
    }
    const bool base = m_multiLine ? ScrollView::HandleEvent(code, data) : Control::HandleEvent(code, data);
    if (code == 2) {
        if (m_state != 0) {
            m_caretPhase = !m_caretPhase;
            Invalidate(0);
        }
        return base;
    }
    if (base)
        return true;
    if (code == VT::AFW::kEventMouseButton && data)
        return HandleMouse(*static_cast<MouseEvent*>(data));
    if (code == VT::AFW::kEventMouseMove && data && m_state == 2 && !m_readOnly) {
        const auto* move = static_cast<const VT::AFW::MouseMoveInfo*>(data);
        if (m_selAnchor < 0)
            m_selAnchor = m_caret;
        const int32_t before = m_caret;
        m_caret = CaretFromPoint(move->x, move->y);
        m_selEnd = m_caret;
        if (m_caret != before)
            ScrollToCaret();
        Invalidate(0);
        return false;
    }
    if (m_readOnly || m_state == 0)
        return false;
    if (code == VT::AFW::kEventKeyDown && data) {
        LimitPositions();
        const auto* key = static_cast<const VT::AFW::KeyDownInfo*>(data);
        return HandleKey(key->key, key->firstPress != 0);
    }
    if (code == VT::AFW::kEventChar && data) {
        LimitPositions();
        return HandleChar(*static_cast<const char*>(data));
    }
    return false;
}

void TextEdit::AttachToForm(Form* form)
{
    ScrollView::AttachToForm(form);
    AcquireTextElement(m_element);
    if (m_overridesPending) {
        if (Font* font = GetFont()) {
            font->SetSelectionPictureId(m_selectionPictureId);
            font->SetCaretPictureId(m_caretPictureId);
            font->SetSelectionColour(m_highlightColour | 0xFF000000u);
            font->SetCaretColour(m_highlightColour | 0xFF000000u);
            m_overridesPending = false;
        }
    }
    AddTimer(kBlinkTimer, 10);
    Layout();
}

void TextEdit::DetachFromForm()
{
    RemoveTimer(kBlinkTimer);
    ReleaseTextElement(m_element);
    ScrollView::DetachFromForm();
}

void TextEdit::PaintLine(VT::AFW::Picture& picture, const Font& font, const std::string& shown, int32_t from,
                         int32_t count, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const std::string text = shown.substr(size_t(from), size_t(count));
    const int32_t s0 = std::max(std::min(m_selAnchor, m_selEnd), from);
    const int32_t s1 = std::min(std::max(m_selAnchor, m_selEnd), from + count);
    if (!HasSelection() || s0 >= s1) {
        font.DrawText(picture, x, y, 0, 0, width, height, text.c_str(), false);
        return;
    }
    const int32_t before = TextWidth(shown, from, s0 - from);
    const int32_t selected = TextWidth(shown, s0, s1 - s0);
    if (font.GetSelectionPictureId() != 0) {
        const std::string a = shown.substr(size_t(from), size_t(s0 - from));
        const std::string b = shown.substr(size_t(s0), size_t(s1 - s0));
        const std::string c = shown.substr(size_t(s1), size_t(from + count - s1));
        font.DrawText(picture, x, y, 0, 0, before, height, a.c_str(), false);
        font.DrawSelectedText(picture, x + before, y, 0, 0, selected, height, b.c_str(), false);
        font.DrawText(picture, x + before + selected, y, 0, 0, std::max(0, width - before - selected), height,
                      c.c_str(), false);
        return;
    }
    picture.FillArea(x + before, y, selected, font.Height(), font.GetSelectionColour());
    font.DrawText(picture, x, y, 0, 0, width, height, text.c_str(), false);
}

void TextEdit::Paint(VT::AFW::Picture& picture)
{
    PictureGuard guard(picture);
    LimitPositions();
    const VT::PXL::RegionRect& r = GetRect();
    m_element.Draw(picture, r, 0, r, "", false);
    if (m_multiLine)
        PaintScrollBars(picture);
    const Font* font = GetFont();
    if (!font)
        return;
    const std::string shown = Shown();
    const VT::PXL::RegionRect area = TextArea();
    const int32_t areaWidth = area.right - area.left;
    const int32_t fontHeight = font->Height();
    const bool editing = m_state != 0;
    if (m_multiLine) {
        const VT::PXL::RegionRect& view = GetView();
        const VT::AFW::PictureRect outer = picture.Clip();
        const VT::AFW::PictureRect clip{std::max(view.left, outer.left), std::max(view.top, outer.top),
                                        std::min(view.right, outer.right), std::min(view.bottom, outer.bottom)};
        if (clip.left >= clip.right || clip.top >= clip.bottom)
            return;
        picture.SetClip(clip);
        const std::vector<Line> lines = Lines();
        const int32_t h = GetLineStep();
        const int32_t caretLine = editing && m_caret >= 0 ? CaretLine(lines) : -1;
        for (size_t i = 0; i < lines.size(); ++i) {
            const int32_t y = area.top + GetOffsetY() + int32_t(i) * h;
            if (y >= clip.bottom)
                break;
            const Line& line = lines[i];
            const bool feed = line.count > 0 && shown[size_t(line.start + line.count - 1)] == '\n';
            const int32_t count = line.count - (feed ? 1 : 0);
            const int32_t x = area.left + AlignOffset(areaWidth, line.width);
            if (y + h > clip.top)
                PaintLine(picture, *font, shown, line.start, count, x, y, areaWidth, fontHeight);
            if (int32_t(i) == caretLine && m_caretPhase)
                font->DrawCaret(picture, x + TextWidth(shown, line.start, m_caret - line.start), y);
        }
        return;
    }
    const int32_t length = int32_t(shown.size());
    if (editing && length > 0 && m_caret >= 0) {
        if (m_caret < m_firstVisible)
            m_firstVisible = m_caret;
        while (m_firstVisible < m_caret && TextWidth(shown, m_firstVisible, m_caret - m_firstVisible) >= areaWidth)
            ++m_firstVisible;
    }
    const int32_t x = area.left + (m_firstVisible == 0 ? AlignOffset(areaWidth, TextWidth(shown, 0, length)) : 0);
    const int32_t areaHeight = area.bottom - area.top;
    const int32_t vertical = m_element.Text().GetVerticalAlignment();
    const int32_t y = area.top + (vertical == 1 ? (areaHeight - fontHeight) / 2 : vertical == 2 ? areaHeight - fontHeight : 0);
    {
        VT::AFW::PictureClipScope scope(picture);
        const VT::AFW::PictureRect outer = picture.Clip();
        picture.SetClip({outer.left, outer.top, std::min(outer.right, r.right), outer.bottom});
        PaintLine(picture, *font, shown, m_firstVisible, length - m_firstVisible, x, y, std::max(0, area.right - x),
                  fontHeight);
    }
    if (editing && m_caretPhase && m_caret >= 0)
        font->DrawCaret(picture, x + TextWidth(shown, m_firstVisible, m_caret - m_firstVisible), y);
}

bool TextEdit::ReadRecord(VT::PXL::DataStream& stream)
{
    if (!ScrollView::ReadRecord(stream))
        return false;
    const int32_t version = stream.ReadInt32();
    auto readFlat = [&](bool overrides, bool ignored) {
        if (ignored)
            stream.ReadInt32();
        m_element.Text().SetFontId(stream.ReadInt32());
        if (overrides) {
            m_selectionPictureId = stream.ReadInt32();
            m_highlightColour = stream.ReadUInt32();
            m_caretPictureId = stream.ReadInt32();
            m_overridesPending = true;
        }
        std::string text;
        if (!ReadStreamString(stream, text))
            return false;
        m_element.Text().SetText(text.c_str());
        const int32_t horizontal = stream.ReadByte() ? 1 : 0;
        const int32_t vertical = stream.ReadByte() ? 1 : 0;
        m_element.Text().SetAlignment(horizontal, vertical);
        return true;
    };
    switch (version) {
    case 1:
        if (!readFlat(false, false))
            return false;
        break;
    case 2:
        if (!readFlat(true, false))
            return false;
        break;
    case 3:
        if (!readFlat(false, true))
            return false;
        break;
    case 4:
    case 5:
        if (!m_element.Read(stream))
            return false;
        if (version == 5) {
            m_multiLine = stream.ReadByte() != 0;
            m_readOnly = stream.ReadByte() != 0;
            m_password = stream.ReadByte() != 0;
            m_trim = stream.ReadByte() != 0;
        }
        break;
    default:
        return false;
    }
    return IsStreamGood(stream);
}

bool TextEdit::WriteRecord(VT::PXL::DataStream& stream)
{
    if (!ScrollView::WriteRecord(stream))
        return false;
    const bool older = GetRecordWriteVersion() == 0x3000000;
    stream.WriteInt32(older ? 4 : 5);
    m_element.Write(stream);
    if (!older) {
        stream.WriteByte(m_multiLine ? 1 : 0);
        stream.WriteByte(m_readOnly ? 1 : 0);
        stream.WriteByte(m_password ? 1 : 0);
        stream.WriteByte(m_trim ? 1 : 0);
    }
    return IsStreamGood(stream);
}

} // namespace VT::WDG
