#pragma once

#include "wdg/AreaElement.h"
#include "wdg/ScrollView.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VT::WDG {

constexpr int32_t kListColumns = 24;

// One row of a list: a text and a sort key per column, and its selection.
struct ListRow
{
    std::array<std::string, kListColumns> texts;
    std::array<std::string, kListColumns> keys;
    bool selected = false;
    int32_t selectionOrder = 0;
};

// What a list tells its listeners with every notice.
struct ListEvent
{
    int32_t eventCode = 0;      // the mouse event's code, 0 when none
    void* eventData = nullptr;  // the mouse event's record, null when none
    int32_t row = -1;
    int32_t column = -1;
    uint8_t onHeader = 0;
    uint8_t onIcon = 0;
};

// A multi-column list: rows of up to 24 text cells under an optional header row, selection of
// none, one or several rows, sorting by a header click, column resizing by dragging a header
// border, and a rubber band in multiple selection. Columns are hidden (width -1) until the host
// sets their widths.
//
// Record after the base record: int32 version (1-9, written 9), the header text element, the cell
// text element (versions 1-5: a text part of which the font and alignments apply), then by
// version: selection mode (3+), column gap and row spacing (4+), icon spacing (7+), background,
// bar, selected and second highlight colours (5+), a reserved word (5-7), rubber-band colour,
// grid flag byte and grid colour (5+), two icon picture ids (7+), sort-on-click byte (8+),
// highlight-behind-text byte (9).
class List : public ScrollView
{
public:
    static const char* TypeName() { return "List"; }
    static Control* Create() { return new List(); }

    List();
    ~List() override;

    int32_t AddRow();
    void Clear();
    // False when the row or column is outside the list; a null text or key stores "".
    bool SetCell(int32_t row, int32_t column, const char* text, const char* key);
    void SelectRow(int32_t row, bool select, bool notify, uint8_t onIcon);
    void DeselectAll(bool notify);
    // A stable sort by the column's key or text in the column's direction; nothing for a column
    // outside 0-23.
    void SortByColumn(int32_t column);
    VT::PXL::RegionRect CellRect(int32_t row, int32_t column) const;
    VT::AFW::Picture* GetIconPicture() const { return m_icons[0].object; }

    virtual int32_t GetTotalWidth() const;
    virtual int32_t GetIconHeight() const;
    virtual int32_t GetIconAreaWidth() const;
    virtual void PaintRow(VT::AFW::Picture& picture, int32_t x, int32_t y, int32_t row,
                          const VT::PXL::RegionRect& clip);
    virtual void PaintCellText(VT::AFW::Picture& picture, int32_t row, int32_t column,
                               const VT::PXL::RegionRect& cell, const std::string& text, bool highlighted);

    void GetContentSize(int32_t& width, int32_t& height) const override;
    int32_t GetLineStep() const override;
    bool HandleEvent(int32_t code, void* data) override;
    void AttachToForm(Form* form) override;
    void DetachFromForm() override;
    void Paint(VT::AFW::Picture& picture) override;
    bool ReadRecord(VT::PXL::DataStream& stream) override;
    bool WriteRecord(VT::PXL::DataStream& stream) override;

    int32_t RowCount() const { return int32_t(m_rows.size()); }
    const ListRow& Row(int32_t index) const { return *m_rows[size_t(index)]; }
    int32_t GetSelectionAnchor() const { return m_anchor; }

    // Settings the host sets directly (then requests a repaint).
    void SetColumnWidth(int32_t column, int32_t width) { m_widths[size_t(column)] = width; }
    int32_t GetColumnWidth(int32_t column) const { return m_widths[size_t(column)]; }
    void SetColumnMinimumWidth(int32_t column, int32_t width) { m_minimumWidths[size_t(column)] = width; }
    int32_t GetSortDirection(int32_t column) const { return m_directions[size_t(column)]; }
    void SetHeaderHidden(bool hidden) { m_headerHidden = hidden; }
    void SetSortOnHeaderClick(bool on) { m_sortOnClick = on ? 1 : 0; }
    void SetSelectionMode(uint32_t mode) { m_selectionMode = mode; }
    uint32_t GetSelectionMode() const { return m_selectionMode; }
    void SetGridLines(bool on) { m_gridLines = on ? 1 : 0; }
    void SetHighlightBehindText(bool on) { m_highlightBehind = on ? 1 : 0; }
    void SetIconPictureIds(int32_t first, int32_t second);
    TextElement& HeaderElement() { return m_header; }
    TextElement& CellElement() { return m_cell; }
    uint32_t GetColumnGap() const { return m_columnGap; }
    uint32_t GetRowSpacing() const { return m_rowSpacing; }
    uint32_t GetIconSpacing() const { return m_iconSpacing; }
    uint32_t GetSelectedColour() const { return m_selectedColour; }
    uint32_t GetSecondHighlightColour() const { return m_secondHighlightColour; }
    uint32_t GetRubberBandColour() const { return m_rubberBandColour; }
    bool HasGridLines() const { return m_gridLines != 0; }
    uint32_t GetGridColour() const { return m_gridColour; }
    int32_t GetIconPictureId(int32_t index) const { return m_icons[size_t(index)].id; }
    bool SortsOnHeaderClick() const { return m_sortOnClick != 0; }
    bool HighlightsBehindText() const { return m_highlightBehind != 0; }
    int32_t GetCursorState() const { return m_cursorState; }

protected:
    int32_t HeaderHitTest(int32_t x, int32_t y) const;
    int32_t ColumnBorderHitTest(int32_t x, int32_t y) const;
    int32_t HitTest(int32_t x, int32_t y, int32_t& column, bool& onIcon, bool& onHeader) const;
    bool CancelTracking();

private:
    bool HandleButton(int32_t code, MouseEvent& mouse);
    bool OnMouseMove(int32_t x, int32_t y, bool shift);
    void PaintHeader(VT::AFW::Picture& picture);
    void UpdateRubberBandSelection(bool keepOthers);
    void AutoScrollToPoint(int32_t x, int32_t y);
    void SetCursorState(int32_t state);
    void Notify(int32_t code, int32_t eventCode, void* eventData, int32_t row, int32_t column, bool onHeader,
                bool onIcon);
    bool HeaderShown() const { return !m_headerHidden; }
    // The left edge of the column relative to the row's left edge (hidden columns take no room).
    int32_t ColumnLeft(int32_t column) const;

    TextElement m_header;
    TextElement m_cell;
    uint32_t m_selectionMode = 1;
    uint32_t m_columnGap = 3;
    uint32_t m_rowSpacing = 2;
    uint32_t m_iconSpacing = 1;
    uint32_t m_selectedColour = 0x80FFFFFF;
    uint32_t m_secondHighlightColour = 0x80000080;
    uint32_t m_rubberBandColour = 0xC0000000;
    uint8_t m_gridLines = 0;
    uint32_t m_gridColour = 0xFF808080;
    std::array<ResourceRef<VT::AFW::Picture>, 2> m_icons{};
    uint8_t m_sortOnClick = 1;
    uint8_t m_highlightBehind = 0;
    bool m_headerHidden = false;

    std::array<int32_t, kListColumns> m_widths{};
    std::array<int32_t, kListColumns> m_minimumWidths{};
    std::array<int32_t, kListColumns> m_directions{};

    std::vector<std::unique_ptr<ListRow>> m_rows;
    int32_t m_anchor = -1;
    int32_t m_counter = 0;

    int32_t m_resizeColumn = -1;
    int32_t m_resizeWidth = 0;
    int32_t m_resizeX = 0;
    bool m_rubberBand = false;
    int32_t m_bandX0 = 0;
    int32_t m_bandY0 = 0;
    int32_t m_bandX1 = 0;
    int32_t m_bandY1 = 0;
    int32_t m_cursorState = 0;
};

} // namespace VT::WDG
