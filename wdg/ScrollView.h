#pragma once

#include "wdg/Control.h"

#include <cstdint>

namespace VT::WDG {

// The wheel delta of one notch.
constexpr int32_t WheelDeltaPerNotch()
{
    return 120;
}

// The base of controls whose content can be larger than their rectangle: a view area inside the
// rectangle, a vertical and a horizontal scroll bar shown when the content does not fit, the
// scroll offset of the content (never positive), thumb drags, track paging and the wheel. Content
// point (cx, cy) is drawn at (view.left + cx + offset x, view.top + cy + offset y). Never created
// alone and adds nothing to the control's record.
class ScrollView : public Control
{
public:
    ScrollView() = default;
    ~ScrollView() override = default;

    bool HandleEvent(int32_t code, void* data) override;
    void AttachToForm(Form* form) override;
    void Paint(VT::AFW::Picture& picture) override { PaintScrollBars(picture); }

    virtual void GetContentSize(int32_t& width, int32_t& height) const = 0;
    // The pixels one wheel notch scrolls.
    virtual int32_t GetLineStep() const { return 1; }
    // Hooks for thumb drags begun with Ctrl held; true when the control changed.
    virtual bool FineScrollHorizontal(float) { return false; }
    virtual bool FineScrollVertical(float) { return false; }
    virtual void OnFineDragEnd() {}

    // The view rectangle and the bars shown, then the offset clamped again.
    void Layout();
    // Stores the offsets clamped per axis to [view extent - content extent, 0].
    void SetScrollOffset(int32_t x, int32_t y);
    // Lays out, then per axis 1 when the content is smaller than the view, else view / content.
    void GetVisibleFractions(float& horizontal, float& vertical);
    void PaintScrollBars(VT::AFW::Picture& picture);
    int32_t GetBarExtent() const { return m_barThickness + m_inset; }

    const VT::PXL::RegionRect& GetView() const { return m_view; }
    int32_t GetOffsetX() const { return m_offsetX; }
    int32_t GetOffsetY() const { return m_offsetY; }
    bool IsHorizontalBarShown() const { return m_horizontalShown; }
    bool IsVerticalBarShown() const { return m_verticalShown; }
    const VT::PXL::RegionRect& GetVerticalThumb() const { return m_vThumb; }
    const VT::PXL::RegionRect& GetHorizontalThumb() const { return m_hThumb; }
    const VT::PXL::RegionRect& GetVerticalTrack() const { return m_vTrack; }
    const VT::PXL::RegionRect& GetHorizontalTrack() const { return m_hTrack; }
    uint32_t GetBarColour() const { return m_barColour; }
    void SetBarColour(uint32_t colour) { m_barColour = colour; }
    uint32_t GetBackgroundColour() const { return m_backgroundColour; }
    void SetBackgroundColour(uint32_t colour) { m_backgroundColour = colour; }
    void SetWheelOrientation(int32_t orientation) { m_wheelOrientation = orientation; }

protected:
    bool OnMouseDown(int32_t x, int32_t y, bool shift, bool ctrl);
    bool OnMouseMove(int32_t x, int32_t y, bool shift);
    bool OnMouseUp();
    void OnWheel(int32_t delta, bool shift, bool ctrl);
    void OnPageRepeatTick();

private:
    int32_t m_barThickness = 12;
    int32_t m_inset = 3;
    uint32_t m_barColour = 0xFF516861;
    uint32_t m_backgroundColour = 0xFFD0D0E0;
    int32_t m_wheelOrientation = 1;
    float m_fineX = 0.1f;
    float m_fineY = 0.1f;

    VT::PXL::RegionRect m_view{};
    bool m_horizontalShown = false;
    bool m_verticalShown = false;
    VT::PXL::RegionRect m_hTrack{};
    VT::PXL::RegionRect m_vTrack{};
    VT::PXL::RegionRect m_hThumb{};
    VT::PXL::RegionRect m_vThumb{};
    int32_t m_offsetX = 0;
    int32_t m_offsetY = 0;

    bool m_dragX = false;
    bool m_dragY = false;
    bool m_fineHook = false;
    bool m_lastShift = false;
    int32_t m_anchorX = 0;
    int32_t m_anchorY = 0;
    int32_t m_anchorOffsetX = 0;
    int32_t m_anchorOffsetY = 0;

    bool m_repeat = false;
    int32_t m_stepX = 0;
    int32_t m_stepY = 0;
    int32_t m_clickX = 0;
    int32_t m_clickY = 0;
    bool m_positive = false;
    int32_t m_countdown = 0;
};

} // namespace VT::WDG
