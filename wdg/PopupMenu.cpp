#include "wdg/PopupMenu.h"

#include "afw/Picture.h"
#include "afw/Window.h"
#include "platform/pxl/DataStream.h"
#include "wdg/Font.h"
#include "wdg/Form.h"
#include "wdg/FormStack.h"
#include "wdg/StreamState.h"

#include <algorithm>

namespace VT::WDG {
namespace {

constexpr int32_t kEventTick = 2;
constexpr int32_t kEventMouseMove = 1001;
constexpr int32_t kEventWheel = 1002;
constexpr int32_t kEventKeyDown = 1100;
constexpr int32_t kEventKeyUp = 1101;
constexpr int32_t kEventChar = 1102;
constexpr int32_t kKeyEscape = 1;
constexpr int32_t kKeyReturn = 13;
constexpr int32_t kKeyHome = 22;
constexpr int32_t kKeyEnd = 23;
constexpr int32_t kKeyUp = 129;
constexpr int32_t kKeyDown = 130;
constexpr int32_t kKeyPadEnter = 159;
constexpr int32_t kNotifyChosen = 100001;
constexpr int32_t kNotifyClosed = 100101;
constexpr int32_t kShiftModifier = 0x10000000;
constexpr int32_t kWheelDeltaPerNotch = 120;
constexpr int32_t kThumbGrabHeight = 16;

constinit PopupMenu::Style g_defaultStyle{};
// The open menu and the menu a move event last found; GUI thread only.
PopupMenu* g_openMenu = nullptr;
PopupMenu* g_menuUnderMouse = nullptr;

bool InRect(const VT::PXL::RegionRect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

VT::PXL::RegionRect Union(const VT::PXL::RegionRect& a, const VT::PXL::RegionRect& b)
{
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

} // namespace

void PopupMenu::SetDefaultStyle(int32_t value, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                                uint32_t colour4, bool flag)
{
    g_defaultStyle = {value, colour1, colour2, colour3, colour4, flag};
}

PopupMenu::Style PopupMenu::GetDefaultStyle()
{
    return g_defaultStyle;
}

PopupMenu* PopupMenu::GetOpenMenu()
{
    return g_openMenu;
}

void PopupMenu::CloseAll()
{
    if (g_openMenu)
        g_openMenu->Close();
}

void PopupMenu::CloseIfOpen()
{
    if (m_open || g_openMenu == this)
        Close();
}

PopupMenu::PopupMenu() : m_style(g_defaultStyle)
{
    SetLayer(7);
    m_font.id = m_style.value;
}

PopupMenu::~PopupMenu()
{
    CloseIfOpen();
    if (g_openMenu == this)
        g_openMenu = nullptr;
    if (g_menuUnderMouse == this)
        g_menuUnderMouse = nullptr;
}

int32_t PopupMenu::AddItem()
{
    m_items.emplace_back();
    return int32_t(m_items.size()) - 1;
}

bool PopupMenu::SetItemText(int32_t index, const char* text, const char* caption)
{
    if (index < 0 || index >= ItemCount())
        return false;
    PopupMenuItem& item = m_items[size_t(index)];
    item.text = text ? text : "";
    item.caption = caption ? caption : item.text;
    return true;
}

bool PopupMenu::SetItemValue(int32_t index, uint32_t value)
{
    if (index < 0 || index >= ItemCount())
        return false;
    m_items[size_t(index)].value = value;
    return true;
}

int32_t PopupMenu::AppendItem(const char* text, const char* caption, uint32_t value)
{
    const int32_t index = AddItem();
    SetItemText(index, text, caption);
    SetItemValue(index, value);
    return index;
}

void PopupMenu::MakeSeparator(int32_t index)
{
    if (index < 0 || index >= ItemCount())
        return;
    m_items[size_t(index)].text.clear();
    m_items[size_t(index)].separator = true;
}

void PopupMenu::Clear()
{
    m_items.clear();
    m_selected = -1;
    m_highlighted = -1;
}

int32_t PopupMenu::RowHeight() const
{
    return m_font.object ? m_font.object->Height() + kRowSpacing : 12;
}

void PopupMenu::GetContentSize(int32_t& width, int32_t& height) const
{
    width = 0;
    if (m_font.object)
        for (const PopupMenuItem& item : m_items)
            width = std::max(width, m_font.object->TextWidth(item.text.c_str(), int32_t(item.text.size())));
    height = int32_t(std::min<int64_t>(int64_t(m_items.size()) * RowHeight(), INT32_MAX / 2));
}

void PopupMenu::AttachToForm(Form* form)
{
    Control::AttachToForm(form);
    AcquireFontRef(m_font);
    m_restingRect = GetRect();
    AddTimer(0, 1);
}

void PopupMenu::DetachFromForm()
{
    RemoveTimer(0);
    m_releaseGuard = -1;
    ReleaseFont(m_font);
    // The form (or the overlay) lets go of the menu: it is no longer shown anywhere.
    ReleaseMouse();
    if (g_openMenu == this) {
        g_openMenu = nullptr;
        m_open = false;
    }
    if (g_menuUnderMouse == this)
        g_menuUnderMouse = nullptr;
    m_grabStack = nullptr;
    Control::DetachFromForm();
}

void PopupMenu::Open(int32_t x, int32_t y, Form* form, bool grab, bool capture)
{
    // Opened again while it is the open menu (one menu that serves several drop-downs, opened
    // from another's): it closes first, so that it opens anew where asked, over its stack.
    if (g_openMenu == this)
        Close();
    m_releaseGuard = kReleaseGuardTicks;
    if (form) {
        FormStack* stack = grab ? form->GetHost() : nullptr;
        if (stack && !g_openMenu) {
            os::Point point{x, y};
            form->PointToStack(point);
            x = point.x;
            y = point.y;
            stack->ShowOverlayControl(this);
            // The overlay form holds its control without loading; the menu needs its caches.
            if (GetForm() != &stack->GetOverlayForm())
                AttachToForm(&stack->GetOverlayForm());
            m_releaseGuard = kReleaseGuardTicks;
            m_grabStack = stack;
        }
    }
    Place(x, y);
    SetOpeningPointer(x, y);
    m_pointerMoved = false;
    m_swallowRelease = false;
    m_open = true;
    m_highlighted = m_selected >= 0 && m_selected < ItemCount() ? m_selected : -1;
    if (!g_openMenu) {
        g_openMenu = this;
        if (capture)
            CaptureMouse();
        RepaintArea();
    }
}

void PopupMenu::Close()
{
    m_open = false;
    m_draggingThumb = false;
    ReleaseMouse();
    RepaintArea();
    if (FormStack* stack = m_grabStack) {
        m_grabStack = nullptr;
        stack->HideOverlayControl();
    }
    SetRect(m_restingRect);
    if (g_openMenu == this || g_openMenu == nullptr)
        g_openMenu = nullptr;
    g_menuUnderMouse = nullptr;
}

void PopupMenu::Place(int32_t x, int32_t y)
{
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
    GetContentSize(contentWidth, contentHeight);
    const Form* form = GetForm();
    const FormSize formSize = form ? form->GetSize() : FormSize{INT32_MAX / 4, INT32_MAX / 4};
    int32_t width = contentWidth + 2 * kMargin + kShadowWidth;
    int32_t height = contentHeight + 2 * kMargin + kShadowWidth;
    m_hasScrollBar = false;
    if (m_maximumHeight >= 0 && height > m_maximumHeight) {
        width += kScrollBarWidth + kMargin;
        height = m_maximumHeight;
        m_hasScrollBar = true;
    }
    if (formSize.height < height) {
        if (!m_hasScrollBar)
            width += kScrollBarWidth + kMargin;
        height = formSize.height;
        m_hasScrollBar = true;
    }
    if (m_fixedWidth >= 0)
        width = m_fixedWidth;
    width = std::min(std::max(width, m_minimumWidth), formSize.width);
    VT::PXL::RegionRect rect{x, y, x + width, y + height};
    if (rect.right > formSize.width) {
        rect.left -= rect.right - formSize.width;
        rect.right = formSize.width;
    }
    if (rect.left < 0) {
        rect.right -= rect.left;
        rect.left = 0;
    }
    if (rect.bottom > formSize.height) {
        rect.top -= rect.bottom - formSize.height;
        rect.bottom = formSize.height;
    }
    if (rect.top < 0) {
        rect.bottom -= rect.top;
        rect.top = 0;
    }
    SetRect(rect);
    m_itemArea = {rect.left + kMargin, rect.top + kMargin, rect.right - kMargin, rect.bottom - kMargin - kShadowWidth};
    if (m_hasScrollBar)
        m_itemArea.right -= kScrollBarWidth + kMargin;
    m_scrollX = 0;
    m_scrollY = 0;
    ClampScroll();
}

void PopupMenu::ClampScroll()
{
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
    GetContentSize(contentWidth, contentHeight);
    const int32_t minY = std::min(m_itemArea.bottom - m_itemArea.top - contentHeight, 0);
    const int32_t minX = std::min(m_itemArea.right - m_itemArea.left - contentWidth, 0);
    m_scrollY = std::clamp(m_scrollY, minY, 0);
    m_scrollX = std::clamp(m_scrollX, minX, 0);
}

void PopupMenu::RepaintArea()
{
    if (Form* form = GetForm()) {
        form->AddDirtyRect(Union(GetRect(), m_restingRect));
        form->RequestUpdate();
    }
    Invalidate(0);
}

bool PopupMenu::Contains(int32_t x, int32_t y) const
{
    return InRect(GetRect(), x, y);
}

int32_t PopupMenu::IndexAt(int32_t x, int32_t y) const
{
    if (!InRect(m_itemArea, x, y))
        return -1;
    const int32_t index = (y - m_scrollY - m_itemArea.top) / RowHeight();
    return index >= 0 && index < ItemCount() ? index : -1;
}

VT::PXL::RegionRect PopupMenu::RowRect(int32_t index) const
{
    const int32_t top = m_itemArea.top + m_scrollY + index * RowHeight();
    return {m_itemArea.left, top, m_itemArea.right, top + RowHeight()};
}

VT::PXL::RegionRect PopupMenu::ThumbRect() const
{
    if (!m_hasScrollBar)
        return {};
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
    GetContentSize(contentWidth, contentHeight);
    const VT::PXL::RegionRect track{m_itemArea.right + kMargin + 2, m_itemArea.top + 2,
                                    m_itemArea.right + kMargin + kScrollBarWidth - 2, m_itemArea.bottom - 2};
    const int32_t trackHeight = track.bottom - track.top;
    const int32_t areaHeight = m_itemArea.bottom - m_itemArea.top;
    int32_t thumb = contentHeight > 0 ? int32_t(int64_t(trackHeight) * trackHeight / contentHeight) : trackHeight;
    thumb = std::min(std::max(thumb, 4), std::max(areaHeight - 4, 4));
    int32_t top = track.top;
    if (contentHeight > areaHeight)
        top += int32_t(double(-m_scrollY) / double(contentHeight - areaHeight) * double(trackHeight - thumb));
    return {track.left, top, track.right, top + thumb};
}

bool PopupMenu::HandleEvent(int32_t code, void* data)
{
    switch (code) {
    case kEventTick:
        if (m_releaseGuard > 0)
            --m_releaseGuard;
        return false;
    case kEventMouse: {
        auto* mouse = static_cast<MouseEvent*>(data);
        if (!mouse)
            return false;
        // A double click is a second press here: a quick pick right after opening the menu, but
        // only once the pointer has moved; where it has not, it is the opening click doubled
        // (the menu opens over its button) and must not pick the row that came under it.
        if (mouse->action == 3 && m_open && mouse->button == 1 && !m_pointerMoved &&
            mouse->x == m_openingX && mouse->y == m_openingY) {
            m_swallowRelease = true;
            return true;
        }
        if (mouse->action == 2 && m_swallowRelease) {
            m_swallowRelease = false;
            return true;
        }
        if (mouse->action == 1 || mouse->action == 3) {
            m_releaseGuard = 0;
            if (mouse->button == 1)
                return LeftPress(*mouse);
            if (mouse->button == 2) {
                if (!g_openMenu && (m_openTrigger == 1 || m_openTrigger == 3)) {
                    Open(mouse->x, mouse->y, nullptr, true, true);
                    RepaintArea();
                    return true;
                }
            }
            return false;
        }
        if (mouse->action == 2 && m_releaseGuard <= 0)
            return LeftRelease(*mouse);
        return false;
    }
    case kEventMouseMove: {
        const auto* move = static_cast<const VT::AFW::MouseMoveInfo*>(data);
        return move ? Move(move->x, move->y) : false;
    }
    case kEventWheel: {
        const auto* wheel = static_cast<const VT::AFW::MouseWheelInfo*>(data);
        if (!wheel)
            return false;
        PopupMenu* menu = g_menuUnderMouse ? g_menuUnderMouse : this;
        const int32_t delta = int16_t(wheel->delta);
        if (wheel->modifiers & kShiftModifier)
            menu->m_scrollX += delta * (menu->m_itemArea.right - menu->m_itemArea.left) / kWheelDeltaPerNotch;
        else
            menu->m_scrollY += delta * menu->RowHeight() / kWheelDeltaPerNotch;
        menu->ClampScroll();
        menu->Invalidate(0);
        return true;
    }
    case kEventKeyDown:
        return m_open && data && HandleKey(*static_cast<const VT::AFW::KeyDownInfo*>(data), data);
    case kEventKeyUp:
    case kEventChar:
        // An open menu holds the keyboard: nothing typed reaches the form or the host beneath.
        return m_open;
    case kEventCaptureLost:
        if (m_open) {
            RepaintArea();
            CloseAll();
            NotifyClosed(code, data);
        }
        return true;
    default:
        return false;
    }
}

bool PopupMenu::HandleKey(const VT::AFW::KeyDownInfo& key, void* data)
{
    switch (key.key & 0xFFFF) {
    case kKeyUp:
    case kKeyDown:
    case kKeyHome:
    case kKeyEnd: {
        const int32_t code = key.key & 0xFFFF;
        const bool down = code == kKeyDown || code == kKeyHome;
        int32_t index = m_highlighted;
        if (code == kKeyHome)
            index = -1;
        else if (code == kKeyEnd)
            index = ItemCount();
        else if (index < 0 || index >= ItemCount())
            index = down ? -1 : ItemCount();
        // The next row that is no separator; at the end the highlight stays.
        for (int32_t next = index + (down ? 1 : -1); next >= 0 && next < ItemCount(); next += down ? 1 : -1) {
            if (!m_items[size_t(next)].separator) {
                m_highlighted = next;
                ScrollToRow(next);
                RepaintArea();
                break;
            }
        }
        return true;
    }
    case kKeyReturn:
    case kKeyPadEnter:
        if (Choose(this, m_highlighted, kEventKeyDown, data))
            return true;
        [[fallthrough]];
    case kKeyEscape:
        // As the owning button's Escape always did: closed without a notice.
        RepaintArea();
        CloseAll();
        return true;
    default:
        return true;
    }
}

void PopupMenu::ScrollToRow(int32_t index)
{
    const int32_t rowHeight = RowHeight();
    const int32_t areaHeight = m_itemArea.bottom - m_itemArea.top;
    const int32_t top = index * rowHeight;
    if (top + m_scrollY < 0)
        m_scrollY = -top;
    else if (top + rowHeight + m_scrollY > areaHeight)
        m_scrollY = areaHeight - top - rowHeight;
    ClampScroll();
}

bool PopupMenu::LeftPress(MouseEvent& mouse)
{
    if (!g_openMenu) {
        if (m_openTrigger != 2 && m_openTrigger != 3)
            return false;
        Open(mouse.x, mouse.y, nullptr, true, true);
        RepaintArea();
        return true;
    }
    PopupMenu* menu = g_menuUnderMouse ? g_menuUnderMouse : this;
    if (menu->m_hasScrollBar) {
        VT::PXL::RegionRect thumb = menu->ThumbRect();
        if (thumb.bottom - thumb.top < kThumbGrabHeight) {
            const int32_t centre = (thumb.top + thumb.bottom) / 2;
            thumb.top = centre - kThumbGrabHeight / 2;
            thumb.bottom = centre + kThumbGrabHeight / 2;
        }
        if (InRect(thumb, mouse.x, mouse.y)) {
            menu->m_draggingThumb = true;
            menu->m_dragStartY = mouse.y;
            menu->m_dragStartScrollX = menu->m_scrollX;
            menu->m_dragStartScrollY = menu->m_scrollY;
            return true;
        }
    }
    if (g_openMenu->Contains(mouse.x, mouse.y))
        return Choose(g_menuUnderMouse, g_menuUnderMouse ? g_menuUnderMouse->IndexAt(mouse.x, mouse.y) : -1,
                      kEventMouse, &mouse);
    RepaintArea();
    CloseAll();
    NotifyClosed(kEventMouse, &mouse);
    return true;
}

bool PopupMenu::LeftRelease(MouseEvent& mouse)
{
    if (m_draggingThumb) {
        m_draggingThumb = false;
        return true;
    }
    if (m_open && Contains(mouse.x, mouse.y))
        Choose(this, IndexAt(mouse.x, mouse.y), kEventMouse, &mouse);
    return true;
}

bool PopupMenu::Move(int32_t x, int32_t y)
{
    if (m_open && (x != m_openingX || y != m_openingY))
        m_pointerMoved = true;
    if (!g_openMenu || !g_openMenu->Contains(x, y))
        return false;
    if (m_draggingThumb) {
        int32_t contentWidth = 0;
        int32_t contentHeight = 0;
        GetContentSize(contentWidth, contentHeight);
        const int32_t areaHeight = m_itemArea.bottom - m_itemArea.top;
        const double visible = contentHeight > areaHeight && contentHeight > 0 ? double(areaHeight) / contentHeight : 1.0;
        m_scrollY = m_dragStartScrollY - int32_t(double(y - m_dragStartY) / visible);
        ClampScroll();
        Invalidate(0);
        return true;
    }
    g_menuUnderMouse = this;
    const int32_t index = IndexAt(x, y);
    if (index >= 0 && index != m_highlighted) {
        m_highlighted = index;
        RepaintArea();
        return true;
    }
    return false;
}

bool PopupMenu::Choose(PopupMenu* menu, int32_t index, int32_t eventCode, void* eventData)
{
    if (!menu || index < 0 || index >= menu->ItemCount() || menu->m_items[size_t(index)].separator)
        return false;
    if (g_openMenu)
        g_openMenu->m_selected = -1;
    menu->m_chosen = true;
    menu->m_selected = index;
    menu->RepaintArea();
    CloseAll();
    menu->NotifyClosed(eventCode, eventData);
    MenuNotice notice{eventCode, eventData, index, menu};
    menu->NotifyListeners(kNotifyChosen, &notice, false);
    return true;
}

void PopupMenu::NotifyClosed(int32_t eventCode, void* eventData)
{
    MenuClosedNotice notice{eventCode, eventData};
    NotifyListeners(kNotifyClosed, &notice, false);
}

void PopupMenu::Paint(VT::AFW::Picture& picture)
{
    if (!m_open)
        return;
    const VT::PXL::RegionRect& r = GetRect();
    const int32_t width = r.right - r.left;
    const int32_t panelBottom = r.bottom - kShadowWidth;
    // Panel rows, corners cut on the first and last row, the item area left out.
    for (int32_t y = r.top; y < panelBottom; ++y) {
        const bool edgeRow = y == r.top || y == panelBottom - 1;
        const int32_t left = r.left + (edgeRow ? 1 : 0);
        const int32_t right = r.right - kShadowWidth - (edgeRow ? 1 : 0);
        if (y >= m_itemArea.top && y < m_itemArea.bottom) {
            picture.HLine(left, y, m_itemArea.left - left, m_style.colour1);
            picture.HLine(m_itemArea.right, y, right - m_itemArea.right, m_style.colour1);
        } else {
            picture.HLine(left, y, right - left, m_style.colour1);
        }
    }
    picture.FillArea(r.right - kShadowWidth, r.top + kShadowWidth, kShadowWidth, panelBottom - r.top - kShadowWidth,
                     m_style.colour3);
    for (int32_t i = 0; i < kShadowWidth; ++i) {
        const bool last = i == kShadowWidth - 1;
        picture.HLine(r.left + kShadowWidth + (last ? 1 : 0), panelBottom + i,
                      width - kShadowWidth - (last ? 2 : 0), m_style.colour3);
    }
    if (m_hasScrollBar) {
        const VT::PXL::RegionRect frame{m_itemArea.right + kMargin, m_itemArea.top,
                                        m_itemArea.right + kMargin + kScrollBarWidth, m_itemArea.bottom};
        const int32_t fw = frame.right - frame.left;
        const int32_t fh = frame.bottom - frame.top;
        picture.HLine(frame.left + 1, frame.top, fw - 2, m_style.colour4);
        picture.HLine(frame.left + 1, frame.bottom - 1, fw - 2, m_style.colour4);
        picture.VLine(frame.left, frame.top + 1, fh - 2, m_style.colour4);
        picture.VLine(frame.right - 1, frame.top + 1, fh - 2, m_style.colour4);
        const VT::PXL::RegionRect thumb = ThumbRect();
        picture.FillArea(thumb.left, thumb.top, thumb.right - thumb.left, thumb.bottom - thumb.top, m_style.colour4);
    }
    VT::AFW::PictureClipScope scope(picture);
    VT::AFW::PictureRect clip{m_itemArea.left, m_itemArea.top, m_itemArea.right, m_itemArea.bottom};
    if (picture.IsClipActive()) {
        const VT::AFW::PictureRect current = picture.Clip();
        clip = {std::max(clip.left, current.left), std::max(clip.top, current.top), std::min(clip.right, current.right),
                std::min(clip.bottom, current.bottom)};
        if (clip.left >= clip.right || clip.top >= clip.bottom)
            return;
    }
    picture.SetClip(clip);
    const int32_t rowHeight = RowHeight();
    const int32_t areaWidth = m_itemArea.right - m_itemArea.left;
    const int32_t first = std::max(0, -m_scrollY / rowHeight);
    for (int32_t i = first; i < ItemCount(); ++i) {
        const int32_t top = m_itemArea.top + m_scrollY + i * rowHeight;
        if (top >= m_itemArea.bottom)
            break;
        const PopupMenuItem& item = m_items[size_t(i)];
        picture.FillArea(m_itemArea.left, top, areaWidth, rowHeight, i == m_highlighted ? m_style.colour2 : m_style.colour1);
        if (item.separator || item.text.empty()) {
            picture.HLine(m_itemArea.left, top + rowHeight / 2, areaWidth, m_style.colour4);
            continue;
        }
        if (!m_font.object)
            continue;
        const int32_t x = m_itemArea.left + m_scrollX;
        if (i == m_highlighted && m_style.flag)
            m_font.object->DrawSelectedText(picture, x, top, 0, 0, areaWidth - m_scrollX, m_font.object->Height(),
                                            item.text.c_str(), false);
        else
            m_font.object->DrawText(picture, x, top, 0, 0, areaWidth - m_scrollX, m_font.object->Height(),
                                    item.text.c_str(), false);
    }
}

bool PopupMenu::ReadRecord(VT::PXL::DataStream& stream)
{
    if (!Control::ReadRecord(stream))
        return false;
    stream.ReadInt32();
    const uint32_t count = stream.ReadUInt32();
    Clear();
    for (uint32_t i = 0; i < count && IsStreamGood(stream); ++i) {
        const bool separator = stream.ReadByte() != 0;
        if (separator) {
            MakeSeparator(AddItem());
            continue;
        }
        std::string text;
        if (!ReadStreamString(stream, text))
            return false;
        const uint32_t value = stream.ReadUInt32();
        AppendItem(text.c_str(), nullptr, value);
    }
    return IsStreamGood(stream);
}

bool PopupMenu::WriteRecord(VT::PXL::DataStream& stream)
{
    if (!Control::WriteRecord(stream))
        return false;
    stream.WriteInt32(1);
    stream.WriteInt32(int32_t(m_items.size()));
    for (const PopupMenuItem& item : m_items) {
        stream.WriteByte(item.separator ? 1 : 0);
        if (item.separator)
            continue;
        WriteStreamString(stream, item.text);
        stream.WriteInt32(int32_t(item.value));
    }
    return IsStreamGood(stream);
}

} // namespace VT::WDG
