#include "wdg/ScrollView.h"

#include "afw/KeyTables.h"
#include "afw/Picture.h"
#include "afw/Window.h"
#include "wdg/PictureGuard.h"

#include <algorithm>
#include <cmath>

namespace VT::WDG {
namespace {

bool Contains(const VT::PXL::RegionRect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void Outline(VT::AFW::Picture& picture, const VT::PXL::RegionRect& r, uint32_t colour)
{
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    picture.HLine(r.left + 1, r.top, w - 2, colour);
    picture.HLine(r.left + 1, r.bottom - 1, w - 2, colour);
    picture.VLine(r.left, r.top + 1, h - 2, colour);
    picture.VLine(r.right - 1, r.top + 1, h - 2, colour);
}

// The thumb's hit zone: at least 16 pixels along the bar, centred on the thumb.
void ZoneAlong(int32_t start, int32_t end, int32_t& zoneStart, int32_t& zoneEnd)
{
    zoneStart = start;
    zoneEnd = end;
    if (end - start < 16) {
        zoneEnd = (start + end + 16) / 2;
        zoneStart = zoneEnd - 16;
    }
}

bool IsZero(const VT::PXL::RegionRect& r)
{
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

// Thumb length and position along a track of inner length L for a view v over content c.
void ThumbAlong(int32_t v, int32_t c, int32_t inner, int32_t offset, int32_t& length, int32_t& position)
{
    const double ratio = c == 0 ? 1.0 : double(v) / double(c);
    length = int32_t(ratio * inner);
    length = std::max(length, 4);
    length = std::min(length, v - 4);
    position = c == v ? 0 : int32_t(double(-offset) / double(c - v) * double(inner - length));
}

constexpr int64_t kMaxViewPosition = int64_t(1) << 29;
constexpr int64_t kMaxViewSpan = int64_t(1) << 24;

} // namespace

void ScrollView::AttachToForm(Form* form)
{
    Control::AttachToForm(form);
    Layout();
}

void ScrollView::Layout()
{
    const VT::PXL::RegionRect& r = GetRect();
    // A rectangle from a damaged record may span more than 32 bits: the view keeps its corner
    // and at most kMaxViewSpan pixels each way, so that view sizes and positions inside it fit.
    const auto start = [](int32_t edge, int32_t inset) {
        return int32_t(std::clamp<int64_t>(int64_t(edge) + inset, -kMaxViewPosition, kMaxViewPosition));
    };
    const auto end = [](int32_t begin, int32_t edge, int32_t inset) {
        return int32_t(std::clamp<int64_t>(int64_t(edge) - inset, begin, int64_t(begin) + kMaxViewSpan));
    };
    m_view.left = start(r.left, m_inset);
    m_view.top = start(r.top, m_inset);
    m_view.right = end(m_view.left, r.right, m_inset);
    m_view.bottom = end(m_view.top, r.bottom, m_inset);
    const int32_t vw = m_view.right - m_view.left;
    const int32_t vh = m_view.bottom - m_view.top;
    const int32_t bar = GetBarExtent();
    int32_t cw = 0;
    int32_t ch = 0;
    GetContentSize(cw, ch);
    const bool verticalNeeded = ch > vh;
    m_horizontalShown = cw > (verticalNeeded ? vw - bar : vw);
    m_verticalShown = verticalNeeded || (m_horizontalShown && ch > vh - bar);
    if (m_horizontalShown)
        m_view.bottom -= bar;
    if (m_verticalShown)
        m_view.right -= bar;
    SetScrollOffset(m_offsetX, m_offsetY);
}

void ScrollView::SetScrollOffset(int32_t x, int32_t y)
{
    int32_t cw = 0;
    int32_t ch = 0;
    GetContentSize(cw, ch);
    const int64_t lowY = int64_t(m_view.bottom - m_view.top) - ch;
    const int64_t lowX = int64_t(m_view.right - m_view.left) - cw;
    m_offsetY = int32_t(std::min<int64_t>(std::max<int64_t>(y, lowY), 0));
    m_offsetX = int32_t(std::min<int64_t>(std::max<int64_t>(x, lowX), 0));
}

void ScrollView::GetVisibleFractions(float& horizontal, float& vertical)
{
    Layout();
    int32_t cw = 0;
    int32_t ch = 0;
    GetContentSize(cw, ch);
    const int32_t vw = m_view.right - m_view.left;
    const int32_t vh = m_view.bottom - m_view.top;
    horizontal = cw < vw ? 1.0f : float(vw) / float(cw);
    vertical = ch < vh ? 1.0f : float(vh) / float(ch);
}

void ScrollView::PaintScrollBars(VT::AFW::Picture& picture)
{
    int32_t cw = 0;
    int32_t ch = 0;
    GetContentSize(cw, ch);
    Layout();
    const int32_t vw = m_view.right - m_view.left;
    const int32_t vh = m_view.bottom - m_view.top;
    if (vw <= 4 || vh <= 4)
        return;
    m_hTrack = m_vTrack = m_hThumb = m_vThumb = {};
    PictureGuard guard(picture);
    if (m_verticalShown) {
        const VT::PXL::RegionRect track{m_view.right + m_inset, m_view.top, m_view.right + m_inset + m_barThickness,
                                        m_view.bottom};
        Outline(picture, track, m_barColour);
        m_vTrack = {track.left + 2, track.top + 2, track.right - 2, track.bottom - 2};
        int32_t length = 0;
        int32_t position = 0;
        ThumbAlong(vh, ch, vh - 4, m_offsetY, length, position);
        m_vThumb = {m_vTrack.left, m_vTrack.top + position, m_vTrack.right, m_vTrack.top + position + length};
        picture.FillArea(m_vThumb.left, m_vThumb.top, m_vThumb.right - m_vThumb.left, length, m_barColour);
    }
    if (m_horizontalShown) {
        const VT::PXL::RegionRect track{m_view.left, m_view.bottom + m_inset, m_view.right,
                                        m_view.bottom + m_inset + m_barThickness};
        Outline(picture, track, m_barColour);
        m_hTrack = {track.left + 2, track.top + 2, track.right - 2, track.bottom - 2};
        int32_t length = 0;
        int32_t position = 0;
        ThumbAlong(vw, cw, vw - 4, m_offsetX, length, position);
        m_hThumb = {m_hTrack.left + position, m_hTrack.top, m_hTrack.left + position + length, m_hTrack.bottom};
        picture.FillArea(m_hThumb.left, m_hThumb.top, length, m_hThumb.bottom - m_hThumb.top, m_barColour);
    }
}

bool ScrollView::HandleEvent(int32_t code, void* data)
{
    const bool base = Control::HandleEvent(code, data);
    if (code == 2) {
        if (m_repeat)
            OnPageRepeatTick();
        return base;
    }
    if (code == VT::AFW::kEventMouseButton && data) {
        const auto* mouse = static_cast<const MouseEvent*>(data);
        if (mouse->button != 1)
            return base;
        const bool shift = (mouse->modifiers & VT::AFW::kShiftBit) != 0;
        const bool ctrl = (mouse->modifiers & VT::AFW::kCtrlBit) != 0;
        if (mouse->action == 1 || mouse->action == 3)
            return OnMouseDown(mouse->x, mouse->y, shift, ctrl);
        if (mouse->action == 2)
            return OnMouseUp();
        return base;
    }
    if (code == VT::AFW::kEventMouseMove && data) {
        const auto* move = static_cast<const VT::AFW::MouseMoveInfo*>(data);
        return OnMouseMove(move->x, move->y, (move->modifiers & VT::AFW::kShiftBit) != 0);
    }
    if (code == VT::AFW::kEventMouseWheel && data) {
        const auto* wheel = static_cast<const VT::AFW::MouseWheelInfo*>(data);
        OnWheel(int16_t(wheel->delta), (wheel->modifiers & VT::AFW::kShiftBit) != 0,
                (wheel->modifiers & VT::AFW::kCtrlBit) != 0);
        return true;
    }
    return base;
}

bool ScrollView::OnMouseDown(int32_t x, int32_t y, bool shift, bool ctrl)
{
    bool hit = false;
    const int32_t vh = m_view.bottom - m_view.top;
    int32_t zoneTop = 0;
    int32_t zoneBottom = 0;
    ZoneAlong(m_vThumb.top, m_vThumb.bottom, zoneTop, zoneBottom);
    if (!IsZero(m_vThumb) && x >= m_vThumb.left && x < m_vThumb.right && y >= zoneTop && y < zoneBottom) {
        m_dragY = true;
        m_anchorY = y;
        m_anchorOffsetX = m_offsetX;
        m_anchorOffsetY = m_offsetY;
        m_fineHook = ctrl;
        m_lastShift = shift;
        hit = true;
    } else if (!IsZero(m_vTrack) && Contains(m_vTrack, x, y)) {
        int32_t step = int32_t(double(vh) * 0.85);
        if (y >= zoneBottom)
            step = -step;
        m_repeat = true;
        m_stepX = 0;
        m_stepY = step;
        m_clickX = x;
        m_clickY = y;
        m_positive = step > 0;
        SetScrollOffset(m_offsetX, m_offsetY + step);
        m_countdown = 5;
        AddTimer(0, 5);
        hit = true;
    }
    if (!hit) {
        int32_t zoneLeft = 0;
        int32_t zoneRight = 0;
        ZoneAlong(m_hThumb.left, m_hThumb.right, zoneLeft, zoneRight);
        if (!IsZero(m_hThumb) && y >= m_hThumb.top && y < m_hThumb.bottom && x >= zoneLeft && x < zoneRight) {
            m_dragX = true;
            m_anchorX = x;
            m_anchorOffsetX = m_offsetX;
            m_anchorOffsetY = m_offsetY;
            m_fineHook = ctrl;
            m_lastShift = shift;
            hit = true;
        } else if (!IsZero(m_hTrack) && Contains(m_hTrack, x, y)) {
            // The horizontal page is a share of the view's height, too.
            int32_t step = int32_t(double(vh) * 0.85);
            if (x >= zoneRight)
                step = -step;
            m_repeat = true;
            m_stepX = step;
            m_stepY = 0;
            m_clickX = x;
            m_clickY = y;
            m_positive = step > 0;
            SetScrollOffset(m_offsetX + step, m_offsetY);
            m_countdown = 5;
            AddTimer(0, 5);
            hit = true;
        }
    }
    if (!hit)
        return false;
    CaptureMouse();
    Invalidate(0);
    return true;
}

void ScrollView::OnPageRepeatTick()
{
    if (--m_countdown > 0)
        return;
    bool more = false;
    if (m_stepY != 0)
        more = m_positive ? m_clickY < m_vThumb.top : m_clickY > m_vThumb.bottom;
    else
        more = m_positive ? m_clickX < m_hThumb.left : m_clickX > m_hThumb.right;
    if (more) {
        SetScrollOffset(m_offsetX + m_stepX, m_offsetY + m_stepY);
        Invalidate(0);
    }
    m_countdown = 5;
}

bool ScrollView::OnMouseMove(int32_t x, int32_t y, bool shift)
{
    if (m_dragY || m_dragX) {
        const bool vertical = m_dragY;
        if (shift != m_lastShift && !m_fineHook) {
            m_anchorOffsetX = m_offsetX;
            m_anchorOffsetY = m_offsetY;
            m_anchorX = x;
            m_anchorY = y;
        }
        m_lastShift = shift;
        const int32_t delta = vertical ? m_anchorY - y : m_anchorX - x;
        if (m_fineHook) {
            const int32_t extent = vertical ? m_view.bottom - m_view.top : m_view.right - m_view.left;
            const float fraction = extent > 0 ? float(delta) / float(extent) * (shift ? 0.05f : 1.0f) : 0.0f;
            if (vertical ? FineScrollVertical(fraction) : FineScrollHorizontal(fraction))
                Invalidate(0);
            return true;
        }
        float fx = 1.0f;
        float fy = 1.0f;
        GetVisibleFractions(fx, fy);
        int32_t cw = 0;
        int32_t ch = 0;
        GetContentSize(cw, ch);
        if (vertical) {
            const float factor = shift ? m_fineY : 1.0f;
            const double moved = double(m_anchorOffsetY) + double(delta) / double(fy) * double(factor);
            const int32_t low = -std::max(0, ch - (m_view.bottom - m_view.top));
            m_offsetX = m_anchorOffsetX;
            m_offsetY = int32_t(std::clamp(std::trunc(moved), double(low), 0.0));
        } else {
            const float factor = shift ? m_fineX : 1.0f;
            const double moved = double(m_anchorOffsetX) + double(delta) / double(fx) * double(factor);
            const int32_t low = -std::max(0, cw - (m_view.right - m_view.left));
            m_offsetY = m_anchorOffsetY;
            m_offsetX = int32_t(std::clamp(std::trunc(moved), double(low), 0.0));
        }
        Invalidate(0);
        return true;
    }
    return (!IsZero(m_vTrack) && Contains(m_vTrack, x, y)) || (!IsZero(m_hTrack) && Contains(m_hTrack, x, y));
}

bool ScrollView::OnMouseUp()
{
    bool ended = false;
    if (m_dragX || m_dragY) {
        if (m_fineHook) {
            OnFineDragEnd();
            m_fineHook = false;
        }
        m_dragX = m_dragY = false;
        ReleaseMouse();
        ended = true;
    }
    if (m_repeat) {
        ReleaseMouse();
        RemoveTimer(0);
        m_repeat = false;
    }
    return ended;
}

void ScrollView::OnWheel(int32_t delta, bool shift, bool ctrl)
{
    const int32_t step = ctrl ? m_view.right - m_view.left : GetLineStep();
    // In integers: a notch of 120 with a step of 1 is exactly 1.
    const int32_t amount = int32_t(int64_t(delta) * step / WheelDeltaPerNotch());
    int32_t x = m_offsetX;
    int32_t y = m_offsetY;
    if (m_wheelOrientation == 1) {
        if (shift)
            x -= amount;
        else
            y += amount;
    } else if (m_wheelOrientation == 0) {
        if (shift)
            y += amount;
        else
            x -= amount;
    }
    SetScrollOffset(x, y);
    Invalidate(0);
}

} // namespace VT::WDG
