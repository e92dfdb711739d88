#include "wdg/List.h"

#include "afw/GdiContext.h"
#include "afw/KeyTables.h"
#include "afw/Picture.h"
#include "afw/Window.h"
#include "wdg/Font.h"
#include "wdg/Form.h"
#include "wdg/FormStack.h"
#include "wdg/PictureGuard.h"
#include "wdg/StreamState.h"

#include <algorithm>
#include <cstring>

namespace VT::WDG {
namespace {

// Gaps and spacings of a record above this many pixels are taken as this many, so that the
// geometry sums stay inside 32 bits whatever a damaged form holds.
constexpr uint32_t kMaxSpacing = 0xFFFF;
constexpr int32_t kCursorNone = 0;
constexpr int32_t kCursorArrowState = 1;
constexpr int32_t kCursorSizeState = 2;
constexpr int32_t kCursorCrossState = 4;

// Bytes compared as unsigned characters, a shorter prefix first.
int CompareBytes(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool Overlaps(int32_t a0, int32_t a1, int32_t b0, int32_t b1)
{
    return a0 < b1 && b0 < a1;
}

} // namespace

List::List()
{
    m_widths.fill(-1);
    m_minimumWidths.fill(0);
    m_directions.fill(1);
}

List::~List() = default;

int32_t List::AddRow()
{
    m_rows.push_back(std::make_unique<ListRow>());
    Invalidate(0);
    return int32_t(m_rows.size()) - 1;
}

void List::Clear()
{
    m_rows.clear();
    m_anchor = -1;
    Invalidate(0);
}

bool List::SetCell(int32_t row, int32_t column, const char* text, const char* key)
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= kListColumns)
        return false;
    ListRow& r = *m_rows[size_t(row)];
    r.texts[size_t(column)] = text ? text : "";
    r.keys[size_t(column)] = key ? key : "";
    Invalidate(0);
    return true;
}

void List::Notify(int32_t code, int32_t eventCode, void* eventData, int32_t row, int32_t column, bool onHeader,
                  bool onIcon)
{
    ListEvent event;
    event.eventCode = eventCode;
    event.eventData = eventData;
    event.row = row;
    event.column = column;
    event.onHeader = onHeader ? 1 : 0;
    event.onIcon = onIcon ? 1 : 0;
    NotifyListeners(code, &event, false);
}

void List::SelectRow(int32_t row, bool select, bool notify, uint8_t onIcon)
{
    if (row < 0 || row >= RowCount())
        return;
    if (select && m_selectionMode != 2)
        DeselectAll(notify);
    if (m_selectionMode == 0)
        return;
    ListRow& r = *m_rows[size_t(row)];
    if (r.selected == select)
        return;
    if (select) {
        m_anchor = row;
        r.selected = true;
        r.selectionOrder = ++m_counter;
        if (notify)
            Notify(100105, 0, nullptr, row, -1, false, onIcon != 0);
    } else {
        if (m_anchor == row)
            m_anchor = -1;
        r.selected = false;
        r.selectionOrder = 0;
        if (notify)
            Notify(100106, 0, nullptr, row, -1, false, onIcon != 0);
    }
    Invalidate(0);
}

void List::DeselectAll(bool notify)
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        ListRow& r = *m_rows[i];
        if (notify && r.selected)
            Notify(100106, 0, nullptr, int32_t(i), -1, false, false);
        r.selected = false;
        r.selectionOrder = 0;
    }
    m_anchor = -1;
    m_counter = 0;
    Invalidate(0);
}

void List::SortByColumn(int32_t column)
{
    if (column < 0 || column >= kListColumns)
        return;
    const size_t c = size_t(column);
    const int32_t direction = m_directions[c];
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const auto& a, const auto& b) {
        const bool keys = !a->keys[c].empty() && !b->keys[c].empty();
        const int order = keys ? CompareBytes(a->keys[c], b->keys[c]) : CompareBytes(a->texts[c], b->texts[c]);
        return order * direction < 0;
    });
    // The selection anchor keeps its index: it names the row now standing there.
    Invalidate(0);
}

int32_t List::ColumnLeft(int32_t column) const
{
    int32_t x = 0;
    for (int32_t c = 0; c < column && c < kListColumns; ++c)
        if (m_widths[size_t(c)] >= 0)
            x += m_widths[size_t(c)] + int32_t(m_columnGap);
    return x;
}

VT::PXL::RegionRect List::CellRect(int32_t row, int32_t column) const
{
    const VT::PXL::RegionRect& view = GetView();
    const int32_t h = GetLineStep();
    const int32_t d = h - int32_t(m_rowSpacing);
    const int32_t x = view.left + GetOffsetX() + ColumnLeft(column);
    const int32_t y = view.top + GetOffsetY() + (HeaderShown() ? h : 0) + row * h;
    const int32_t width = column >= 0 && column < kListColumns ? m_widths[size_t(column)] : 0;
    return {x, y, x + width, y + d};
}

int32_t List::GetTotalWidth() const
{
    int32_t total = 0;
    for (int32_t width : m_widths)
        if (width >= 0)
            total += width + int32_t(m_columnGap);
    return total;
}

int32_t List::GetIconHeight() const
{
    int32_t height = 0;
    for (const auto& icon : m_icons)
        if (icon.object)
            height = std::max(height, icon.object->FrameHeight());
    return height;
}

int32_t List::GetIconAreaWidth() const
{
    int32_t width = 0;
    for (const auto& icon : m_icons)
        if (icon.object)
            width += icon.object->FrameWidth() + int32_t(m_iconSpacing);
    return width;
}

int32_t List::GetLineStep() const
{
    return std::max(m_cell.PreferredHeight(), GetIconHeight()) + int32_t(m_rowSpacing);
}

void List::GetContentSize(int32_t& width, int32_t& height) const
{
    const int32_t h = GetLineStep();
    width = GetTotalWidth();
    const int64_t rows = int64_t(RowCount()) + (HeaderShown() ? 1 : 0);
    height = int32_t(std::min<int64_t>(rows * h, INT32_MAX));
}

void List::SetIconPictureIds(int32_t first, int32_t second)
{
    SetPictureRef(m_icons[0], first);
    SetPictureRef(m_icons[1], second);
    Invalidate(0);
}

void List::AttachToForm(Form* form)
{
    ScrollView::AttachToForm(form);
    for (auto& icon : m_icons)
        AcquirePictureRef(icon);
    AcquireTextElement(m_header);
    AcquireTextElement(m_cell);
    Layout();
}

void List::DetachFromForm()
{
    CancelTracking();
    for (auto& icon : m_icons)
        ReleasePicture(icon);
    ReleaseTextElement(m_header);
    ReleaseTextElement(m_cell);
    ScrollView::DetachFromForm();
}

void List::Paint(VT::AFW::Picture& picture)
{
    PictureGuard guard(picture);
    const VT::PXL::RegionRect& r = GetRect();
    const VT::AFW::PictureRect outer = picture.Clip();
    if ((GetBackgroundColour() >> 24) != 0) {
        // The background is cut to the clip in 64 bits: a damaged record's rectangle may span
        // more than 32 bits.
        const int64_t left = std::max<int64_t>(r.left, outer.left);
        const int64_t top = std::max<int64_t>(r.top, outer.top);
        const int64_t right = std::min<int64_t>(r.right, outer.right);
        const int64_t bottom = std::min<int64_t>(r.bottom, outer.bottom);
        if (right > left && bottom > top)
            picture.FillArea(int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top),
                             GetBackgroundColour());
    }
    PaintScrollBars(picture);
    const VT::PXL::RegionRect& view = GetView();
    auto clipTo = [&](VT::PXL::RegionRect area) {
        area.left = std::max(area.left, outer.left);
        area.top = std::max(area.top, outer.top);
        area.right = std::min(area.right, outer.right);
        area.bottom = std::min(area.bottom, outer.bottom);
        if (area.IsEmpty())
            area = {};
        picture.SetClip({area.left, area.top, area.right, area.bottom});
        return area;
    };
    clipTo(view);
    const int32_t h = GetLineStep();
    VT::PXL::RegionRect rows = view;
    if (HeaderShown()) {
        PaintHeader(picture);
        rows.top += h;
    }
    const VT::PXL::RegionRect clip = clipTo(rows);
    if (!clip.IsEmpty()) {
        const int32_t rowX = view.left + GetOffsetX();
        const int32_t top = view.top + GetOffsetY() + (HeaderShown() ? h : 0);
        // Rows above the area are skipped without a walk.
        int32_t first = 0;
        if (h > 0 && top < rows.top)
            first = std::max(0, (rows.top - top) / h - 1);
        for (int32_t i = first; i < RowCount(); ++i) {
            const int32_t y = top + i * h;
            if (y >= rows.bottom)
                break;
            if (y + h <= rows.top)
                continue;
            PaintRow(picture, rowX, y, i, clip);
        }
    }
    clipTo(view);
    if (m_rubberBand) {
        const int32_t left = std::min(m_bandX0, m_bandX1);
        const int32_t right = std::max(m_bandX0, m_bandX1);
        const int32_t top = std::min(m_bandY0, m_bandY1);
        const int32_t bottom = std::max(m_bandY0, m_bandY1);
        picture.HLine(left, top, right - left + 1, m_rubberBandColour);
        picture.HLine(left, bottom, right - left + 1, m_rubberBandColour);
        picture.VLine(left, top, bottom - top + 1, m_rubberBandColour);
        picture.VLine(right, top, bottom - top + 1, m_rubberBandColour);
    }
}

void List::PaintHeader(VT::AFW::Picture& picture)
{
    if (!m_header.Text().GetFont())
        return;
    const VT::PXL::RegionRect& view = GetView();
    const int32_t height = m_header.PreferredHeight();
    const VT::AFW::PictureRect clip = picture.Clip();
    int32_t x = view.left + GetOffsetX();
    for (int32_t width : m_widths) {
        if (width < 0)
            continue;
        const VT::PXL::RegionRect cell{x, view.top, x + width, view.top + height};
        if (width > 0 && Overlaps(cell.left, cell.right, clip.left, clip.right) &&
            Overlaps(cell.top, cell.bottom, clip.top, clip.bottom))
            m_header.Draw(picture, cell, 0, cell, "", false);
        x += width + int32_t(m_columnGap);
    }
}

void List::PaintRow(VT::AFW::Picture& picture, int32_t x, int32_t y, int32_t row, const VT::PXL::RegionRect& clip)
{
    const ListRow& r = *m_rows[size_t(row)];
    const int32_t d = GetLineStep() - int32_t(m_rowSpacing);
    const int32_t total = GetTotalWidth();
    const int32_t rowX = x;
    const Font* font = m_cell.Text().GetFont();
    const int32_t gap = int32_t(m_columnGap);
    if (m_highlightBehind && r.selected)
        picture.FillArea(x, y, total, d, m_selectedColour);
    bool firstShown = true;
    for (int32_t c = 0; c < kListColumns; ++c) {
        const int32_t width = m_widths[size_t(c)];
        if (width < 0)
            continue;
        if (x >= clip.right)
            break;
        if (x + width + gap >= clip.left) {
            const int32_t room = width - (firstShown ? GetIconAreaWidth() : 0);
            if (room > 0) {
                std::string text = r.texts[size_t(c)].substr(0, 255);
                auto measure = [&](const std::string& s) {
                    return font ? font->TextWidth(s.c_str(), int32_t(s.size())) : 0;
                };
                if (!text.empty() && measure(text) > room) {
                    text.back() = '~';
                    while (text.size() > 1 && measure(text) > room) {
                        text.pop_back();
                        text.back() = '~';
                    }
                }
                PaintCellText(picture, row, c, {x, y, x + width, y + d}, text, r.selected);
            }
            if (m_gridLines)
                picture.FillArea(x + width, y, gap, d, m_gridColour);
        }
        firstShown = false;
        x += width + gap;
    }
    if (m_gridLines)
        picture.FillArea(rowX, y + d, total, int32_t(m_rowSpacing), m_gridColour);
    if (!m_highlightBehind && r.selected)
        picture.FillArea(rowX, y, total, d, m_selectedColour);
}

void List::PaintCellText(VT::AFW::Picture& picture, int32_t, int32_t column, const VT::PXL::RegionRect& cell,
                         const std::string& text, bool highlighted)
{
    const int32_t mode = m_cell.GetMode();
    const int32_t left = m_cell.GetLeftMargin();
    if (highlighted && m_highlightBehind)
        m_cell.SetMode(0);
    const int32_t icons = GetIconAreaWidth();
    if (column == 0 && icons != 0)
        m_cell.SetLeftMargin(left + icons);
    m_cell.Draw(picture, cell, 0, cell, text.c_str(), highlighted);
    m_cell.SetMode(mode);
    m_cell.SetLeftMargin(left);
}

int32_t List::HeaderHitTest(int32_t x, int32_t y) const
{
    const VT::PXL::RegionRect& view = GetView();
    if (!HeaderShown() || y < view.top || y >= view.bottom)
        return -1;
    if (y >= view.top + GetLineStep())
        return -1;
    int32_t left = view.left + GetOffsetX();
    for (int32_t c = 0; c < kListColumns; ++c) {
        const int32_t width = m_widths[size_t(c)];
        if (width < 0)
            continue;
        if (x >= left && x < left + width + int32_t(m_columnGap))
            return c;
        left += width + int32_t(m_columnGap);
    }
    return -1;
}

int32_t List::ColumnBorderHitTest(int32_t x, int32_t y) const
{
    const VT::PXL::RegionRect& view = GetView();
    if (!HeaderShown() || y < view.top || y >= view.top + GetLineStep())
        return -1;
    int32_t left = view.left + GetOffsetX();
    for (int32_t c = 0; c < kListColumns; ++c) {
        const int32_t width = m_widths[size_t(c)];
        if (width < 0)
            continue;
        const int32_t edge = left + width;
        if (x >= edge - 1 && x <= edge + int32_t(m_columnGap))
            return c;
        left += width + int32_t(m_columnGap);
    }
    return -1;
}

int32_t List::HitTest(int32_t x, int32_t y, int32_t& column, bool& onIcon, bool& onHeader) const
{
    column = -1;
    onIcon = false;
    onHeader = false;
    const VT::PXL::RegionRect& view = GetView();
    if (x < view.left || x >= view.right || y < view.top || y >= view.bottom)
        return -1;
    const int32_t header = HeaderHitTest(x, y);
    if (header >= 0) {
        onHeader = true;
        column = header;
        return -1;
    }
    const int32_t h = GetLineStep();
    if (h <= 0)
        return -1;
    const int32_t rowX = view.left + GetOffsetX();
    const int32_t top = view.top + GetOffsetY() + (HeaderShown() ? h : 0);
    if (y < top || x < rowX || x >= rowX + GetTotalWidth())
        return -1;
    const int32_t row = (y - top) / h;
    if (row >= RowCount())
        return -1;
    onIcon = m_widths[0] > 0 && x < rowX + GetIconAreaWidth();
    int32_t left = rowX;
    for (int32_t c = 0; c < kListColumns; ++c) {
        const int32_t width = m_widths[size_t(c)];
        if (width < 0)
            continue;
        if (x >= left && x < left + width + int32_t(m_columnGap)) {
            column = c;
            break;
        }
        left += width + int32_t(m_columnGap);
    }
    return row;
}

bool List::CancelTracking()
{
    if (m_rubberBand)
        m_rubberBand = false;
    else if (m_resizeColumn >= 0)
        m_resizeColumn = -1;
    else
        return false;
    ReleaseMouse();
    Invalidate(0);
    return true;
}

bool List::HandleEvent(int32_t code, void* data)
{
    if (code == kEventCaptureLost) {
        CancelTracking();
        return ScrollView::HandleEvent(code, data);
    }
    if (ScrollView::HandleEvent(code, data))
        return true;
    if (code == VT::AFW::kEventMouseButton && data)
        return HandleButton(code, *static_cast<MouseEvent*>(data));
    if (code == VT::AFW::kEventMouseMove && data) {
        const auto* move = static_cast<const VT::AFW::MouseMoveInfo*>(data);
        return OnMouseMove(move->x, move->y, (move->modifiers & VT::AFW::kShiftBit) != 0);
    }
    return false;
}

bool List::HandleButton(int32_t code, MouseEvent& mouse)
{
    int32_t column = -1;
    bool onIcon = false;
    bool onHeader = false;
    const int32_t row = HitTest(mouse.x, mouse.y, column, onIcon, onHeader);
    if (!m_rubberBand && m_resizeColumn < 0)
        Notify(100101, code, &mouse, row, column, onHeader, onIcon);
    if (mouse.button != 1)
        return false;
    bool shift = (mouse.modifiers & VT::AFW::kShiftBit) != 0;
    bool ctrl = (mouse.modifiers & VT::AFW::kCtrlBit) != 0;
    if (mouse.action == 2) {
        if (CancelTracking())
            return true;
        if (row >= 0 && !shift && !ctrl && (m_rows[size_t(row)]->selected || m_selectionMode == 0)) {
            for (int32_t i = 0; i < RowCount(); ++i)
                if (i != row && m_rows[size_t(i)]->selected)
                    SelectRow(i, false, true, onIcon ? 1 : 0);
        }
        return true;
    }
    if (m_selectionMode != 2)
        shift = ctrl = false;
    if (onHeader) {
        const int32_t border = ColumnBorderHitTest(mouse.x, mouse.y);
        if (border >= 0) {
            m_resizeColumn = border;
            m_resizeWidth = m_widths[size_t(border)];
            m_resizeX = mouse.x;
            CaptureMouse();
            return true;
        }
        if (m_sortOnClick && column >= 0) {
            m_directions[size_t(column)] = -m_directions[size_t(column)];
            SortByColumn(column);
            Notify(100111, 0, nullptr, -1, column, true, onIcon);
            Invalidate(0);
            return true;
        }
    }
    if (row >= 0) {
        const ListRow& r = *m_rows[size_t(row)];
        if (shift || ctrl || (!r.selected && m_selectionMode != 0)) {
            const uint8_t icon = onIcon ? 1 : 0;
            if (!shift && !ctrl) {
                DeselectAll(true);
                SelectRow(row, true, true, icon);
            } else if (shift) {
                if (m_anchor < 0 || m_anchor >= RowCount())
                    m_anchor = row;
                const int32_t from = std::min(m_anchor, row);
                const int32_t to = std::max(m_anchor, row);
                for (int32_t i = from; i <= to; ++i)
                    SelectRow(i, true, true, icon);
            } else {
                SelectRow(row, !r.selected, true, icon);
            }
        } else if (!onIcon) {
            Notify(100107, 0, nullptr, row, column, false, false);
        }
    } else if (m_selectionMode == 2) {
        if (!shift) {
            DeselectAll(false);
            Notify(100106, 0, nullptr, -1, -1, false, onIcon);
        }
        if (!onHeader) {
            m_rubberBand = true;
            m_bandX0 = m_bandX1 = mouse.x;
            m_bandY0 = m_bandY1 = mouse.y;
            CaptureMouse();
        }
    }
    Invalidate(0);
    return true;
}

bool List::OnMouseMove(int32_t x, int32_t y, bool shift)
{
    if (m_rubberBand) {
        m_bandX1 = x;
        m_bandY1 = y;
        UpdateRubberBandSelection(shift);
        AutoScrollToPoint(x, y);
        Invalidate(0);
        SetCursorState(kCursorCrossState);
        return true;
    }
    if (m_resizeColumn >= 0) {
        const size_t c = size_t(m_resizeColumn);
        m_widths[c] = std::max(x + m_resizeWidth - m_resizeX, m_minimumWidths[c]);
        Notify(100110, 0, nullptr, -1, m_resizeColumn, false, false);
        SetScrollOffset(GetOffsetX(), GetOffsetY());
        Invalidate(0);
        SetCursorState(kCursorSizeState);
        return true;
    }
    const VT::PXL::RegionRect& view = GetView();
    int32_t state = kCursorNone;
    if (HeaderShown() && y >= view.top && y < view.top + GetLineStep() && x >= view.left && x < view.right)
        state = ColumnBorderHitTest(x, y) >= 0 ? kCursorSizeState : kCursorArrowState;
    SetCursorState(state);
    return false;
}

void List::SetCursorState(int32_t state)
{
    if (state == m_cursorState)
        return;
    m_cursorState = state;
    if (state == kCursorNone) {
        RestoreCursor();
        return;
    }
    // The form records this control as the cursor's owner (no resource has id 0), then the
    // window shows the standard cursor.
    SetCursor(0);
    const int32_t index = state == kCursorArrowState  ? VT::AFW::kCursorArrow
                          : state == kCursorSizeState ? VT::AFW::kCursorSizeWe
                                                      : VT::AFW::kCursorCross;
    FormStack* stack = GetForm() ? GetForm()->GetHost() : nullptr;
    VT::AFW::Window* window = stack ? stack->GetWindow() : nullptr;
    if (window)
        if (os::CursorHandle cursor = VT::AFW::GetStandardCursor(index))
            window->SetCursor(cursor);
}

void List::UpdateRubberBandSelection(bool keepOthers)
{
    const int32_t left = std::min(m_bandX0, m_bandX1);
    const int32_t right = std::max(m_bandX0, m_bandX1) + 1;
    const int32_t top = std::min(m_bandY0, m_bandY1);
    const int32_t bottom = std::max(m_bandY0, m_bandY1) + 1;
    int32_t cw = 0;
    int32_t ch = 0;
    GetContentSize(cw, ch);
    const int32_t h = GetLineStep();
    const VT::PXL::RegionRect& view = GetView();
    const int32_t rowX = view.left + GetOffsetX();
    const int32_t rowTop = view.top + GetOffsetY() + (HeaderShown() ? h : 0);
    for (int32_t i = 0; i < RowCount(); ++i) {
        const int32_t y = rowTop + i * h;
        if (Overlaps(rowX, rowX + cw, left, right) && Overlaps(y, y + h, top, bottom))
            SelectRow(i, true, true, 0);
        else if (!keepOthers)
            SelectRow(i, false, true, 0);
    }
}

void List::AutoScrollToPoint(int32_t x, int32_t y)
{
    VT::PXL::RegionRect area = GetView();
    if (HeaderShown())
        area.top += GetLineStep();
    int32_t dx = 0;
    int32_t dy = 0;
    if (x < area.left)
        dx = area.left - x;
    else if (x >= area.right)
        dx = area.right - 1 - x;
    if (y < area.top)
        dy = area.top - y;
    else if (y >= area.bottom)
        dy = area.bottom - 1 - y;
    const int32_t oldX = GetOffsetX();
    const int32_t oldY = GetOffsetY();
    SetScrollOffset(oldX + dx, oldY + dy);
    const int32_t movedX = GetOffsetX() - oldX;
    const int32_t movedY = GetOffsetY() - oldY;
    m_bandX0 += movedX;
    m_bandX1 += movedX;
    m_bandY0 += movedY;
    m_bandY1 += movedY;
    Invalidate(0);
}

bool List::ReadRecord(VT::PXL::DataStream& stream)
{
    if (!ScrollView::ReadRecord(stream))
        return false;
    const int32_t version = stream.ReadInt32();
    if (version < 1 || version > 9)
        return false;
    if (!m_header.Read(stream))
        return false;
    if (version >= 6) {
        if (!m_cell.Read(stream))
            return false;
    } else {
        TextPart part;
        if (!part.Read(stream))
            return false;
        m_cell.Text().SetFontId(part.GetFontId());
        m_cell.Text().SetAlignment(part.GetHorizontalAlignment(), part.GetVerticalAlignment());
    }
    if (version >= 3)
        m_selectionMode = stream.ReadUInt32();
    if (version >= 4) {
        m_columnGap = std::min(stream.ReadUInt32(), kMaxSpacing);
        m_rowSpacing = std::min(stream.ReadUInt32(), kMaxSpacing);
    }
    if (version >= 7)
        m_iconSpacing = std::min(stream.ReadUInt32(), kMaxSpacing);
    if (version >= 5) {
        SetBackgroundColour(stream.ReadUInt32());
        SetBarColour(stream.ReadUInt32());
        m_selectedColour = stream.ReadUInt32();
        m_secondHighlightColour = stream.ReadUInt32();
        if (version <= 7)
            stream.ReadInt32();
        m_rubberBandColour = stream.ReadUInt32();
        m_gridLines = stream.ReadByte();
        m_gridColour = stream.ReadUInt32();
    }
    if (version >= 7) {
        m_icons[0].id = stream.ReadInt32();
        m_icons[1].id = stream.ReadInt32();
    }
    if (version >= 8)
        m_sortOnClick = stream.ReadByte();
    if (version >= 9)
        m_highlightBehind = stream.ReadByte();
    return IsStreamGood(stream);
}

bool List::WriteRecord(VT::PXL::DataStream& stream)
{
    if (!ScrollView::WriteRecord(stream))
        return false;
    stream.WriteInt32(9);
    m_header.Write(stream);
    m_cell.Write(stream);
    stream.WriteInt32(int32_t(m_selectionMode));
    stream.WriteInt32(int32_t(m_columnGap));
    stream.WriteInt32(int32_t(m_rowSpacing));
    stream.WriteInt32(int32_t(m_iconSpacing));
    stream.WriteInt32(int32_t(GetBackgroundColour()));
    stream.WriteInt32(int32_t(GetBarColour()));
    stream.WriteInt32(int32_t(m_selectedColour));
    stream.WriteInt32(int32_t(m_secondHighlightColour));
    stream.WriteInt32(int32_t(m_rubberBandColour));
    stream.WriteByte(m_gridLines);
    stream.WriteInt32(int32_t(m_gridColour));
    stream.WriteInt32(m_icons[0].id);
    stream.WriteInt32(m_icons[1].id);
    stream.WriteByte(m_sortOnClick);
    stream.WriteByte(m_highlightBehind);
    return IsStreamGood(stream);
}

} // namespace VT::WDG
