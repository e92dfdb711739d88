#pragma once

#include "wdg/Control.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VT::AFW {
struct KeyDownInfo;
}

namespace VT::WDG {

class PopupMenu;

// One row of a menu.
struct PopupMenuItem
{
    std::string text;
    std::string caption; // what an owning button shows when the item is chosen
    uint32_t value = 0xFFFFFFFF;
    bool separator = false;
};

// What a menu tells its listeners with code 100101 (closed by the user).
struct MenuClosedNotice
{
    int32_t eventCode;
    void* eventData;
};

// What a menu tells its listeners with code 100001, right after 100101, when an item was chosen.
struct MenuNotice
{
    int32_t eventCode;
    void* eventData;
    int32_t index;
    PopupMenu* menu;
};

// A list of choices that opens over a form: a panel of rows with a highlighted row following the
// mouse, a scroll bar when the rows do not fit, and the choice reported on a click. Closed it has
// an empty rectangle and draws nothing. At most one menu is open in the process; opened with
// grab it shows itself as the overlay control of its form's stack.
//
// Record after the base record: int32 version (1), uint32 item count, then per item a byte
// separator flag and, for a non-separator, the text (int32 count and bytes) and uint32 value.
class PopupMenu : public Control
{
public:
    struct Style
    {
        int32_t value = 1; // font id
        uint32_t colour1 = 0xFFB0B0B0; // rows
        uint32_t colour2 = 0xFFFFFFFF; // highlighted row
        uint32_t colour3 = 0xFF0F0F0F; // shadow
        uint32_t colour4 = 0xFFF0F0F0; // separators and scroll bar
        bool flag = false;             // highlighted text drawn as selected text
    };

    static constexpr int32_t kRowSpacing = 2;
    static constexpr int32_t kMargin = 4;
    static constexpr int32_t kShadowWidth = 1;
    static constexpr int32_t kScrollBarWidth = 12;
    static constexpr int32_t kReleaseGuardTicks = 7;

    // The player passes 2, 0xFFFFF0FF, 0xFFC8C8C8, 0xFF003200, 0xFF003200, false (ARGB colours).
    // Every menu copies the style when it is made.
    static void SetDefaultStyle(int32_t value, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                                uint32_t colour4, bool flag);
    static Style GetDefaultStyle();
    // The open menu of the process, or null.
    static PopupMenu* GetOpenMenu();
    // Closes the open menu, if any, without notifying.
    static void CloseAll();
    // Closes this menu when it is open, without notifying: its choices no longer belong to what
    // is shown (the page that opened it was hidden or shows other things now).
    void CloseIfOpen();

    PopupMenu();
    // An open menu is closed first (capture released, overlay hidden, process-wide pointers
    // cleared), without notifying.
    ~PopupMenu() override;

    bool HandleEvent(int32_t code, void* data) override;
    void AttachToForm(Form* form) override;
    void DetachFromForm() override;
    void Paint(VT::AFW::Picture& picture) override;
    bool ReadRecord(VT::PXL::DataStream& stream) override;
    bool WriteRecord(VT::PXL::DataStream& stream) override;
    const VT::PXL::RegionRect& GetRestingRect() const { return m_restingRect; }
    void GetContentSize(int32_t& width, int32_t& height) const;

    int32_t AddItem();
    // The caption is the text when null; false for an index outside the list.
    bool SetItemText(int32_t index, const char* text, const char* caption);
    bool SetItemValue(int32_t index, uint32_t value);
    int32_t AppendItem(const char* text, const char* caption, uint32_t value);
    void MakeSeparator(int32_t index);
    void Clear();
    // Opens at (x, y) of the form (or of the menu's own form when null); with grab and a form
    // the menu shows itself over the form's whole stack; with capture it takes the mouse. The
    // open menu opened again closes first, without a notice.
    void Open(int32_t x, int32_t y, Form* form, bool grab, bool capture);
    // Where the pointer was when the menu opened, in the menu's form (Open takes its corner): a
    // double click there, with no move since, is the opening click's twin and picks nothing.
    void SetOpeningPointer(int32_t x, int32_t y)
    {
        m_openingX = x;
        m_openingY = y;
    }

    int32_t ItemCount() const { return int32_t(m_items.size()); }
    const PopupMenuItem& Item(int32_t index) const { return m_items[size_t(index)]; }
    bool IsOpen() const { return m_open; }
    bool IsGrabbing() const { return m_grabStack != nullptr; }
    int32_t GetSelectedIndex() const { return m_selected; }
    void SetSelectedIndex(int32_t index) { m_selected = index; }
    int32_t GetHighlightedIndex() const { return m_highlighted; }
    void SetOpenTrigger(int32_t trigger) { m_openTrigger = trigger; }
    void SetFixedWidth(int32_t width) { m_fixedWidth = width; }
    void SetMinimumWidth(int32_t width) { m_minimumWidth = width; }
    void SetMaximumHeight(int32_t height) { m_maximumHeight = height; }
    bool HasScrollBar() const { return m_hasScrollBar; }
    int32_t GetScrollY() const { return m_scrollY; }
    const VT::PXL::RegionRect& GetItemArea() const { return m_itemArea; }
    // The thumb's place in form coordinates (empty without a scroll bar).
    VT::PXL::RegionRect ThumbRect() const;
    // The row rectangle of an item at the current scroll offset, in form coordinates.
    VT::PXL::RegionRect RowRect(int32_t index) const;
    int32_t RowHeight() const;
    // -1 outside the item area or past the items.
    int32_t IndexAt(int32_t x, int32_t y) const;
    int32_t GetReleaseGuard() const { return m_releaseGuard; }

private:
    void Close();
    void Place(int32_t x, int32_t y);
    void ClampScroll();
    void RepaintArea();
    // Up, Down, Home and End move the highlight, Return picks the highlighted row, Escape closes
    // (without a notice);
    // every key is taken while the menu is open.
    bool HandleKey(const VT::AFW::KeyDownInfo& key, void* data);
    void ScrollToRow(int32_t index);
    bool LeftPress(MouseEvent& mouse);
    bool LeftRelease(MouseEvent& mouse);
    bool Move(int32_t x, int32_t y);
    bool Choose(PopupMenu* menu, int32_t index, int32_t eventCode, void* eventData);
    void NotifyClosed(int32_t eventCode, void* eventData);
    bool Contains(int32_t x, int32_t y) const;

    std::vector<PopupMenuItem> m_items;
    int32_t m_selected = -1;
    int32_t m_highlighted = -1;
    bool m_open = false;
    VT::PXL::RegionRect m_restingRect;
    VT::PXL::RegionRect m_itemArea;
    int32_t m_fixedWidth = -1;
    int32_t m_minimumWidth = -1;
    int32_t m_maximumHeight = -1;
    bool m_hasScrollBar = false;
    int32_t m_scrollX = 0;
    int32_t m_scrollY = 0;
    bool m_draggingThumb = false;
    int32_t m_dragStartY = 0;
    int32_t m_dragStartScrollX = 0;
    int32_t m_dragStartScrollY = 0;
    int32_t m_releaseGuard = -1;
    int32_t m_openTrigger = 1;
    FormStack* m_grabStack = nullptr; // the stack whose overlay shows the menu while it grabs
    ResourceRef<Font> m_font;
    Style m_style;
    bool m_chosen = false;
    int32_t m_openingX = 0;
    int32_t m_openingY = 0;
    bool m_pointerMoved = false;  // since the menu opened
    bool m_swallowRelease = false; // the release of a double click that picked nothing
};

} // namespace VT::WDG
