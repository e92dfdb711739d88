#pragma once

#include "wdg/AreaElement.h"
#include "wdg/Control.h"

#include <cstdint>
#include <vector>

namespace VT::WDG {

// Draws a row of values, one per pixel column, over a background: a curve (mode 0), bars from
// the bottom (1), bars and curve (2) or bars around the middle and curve (3). The form's code
// writes the values; -1 marks a gap in the curve.
//
// Record after the base record, int32 version:
//   4 (written): first colour, second colour, mode, area element record
//   3: first colour; byte: mode 1 when non-zero, else 0; area element record
//   2: one colour for both; no background
//   1: nothing more; no background
class Scope : public Control
{
public:
    static constexpr int64_t kMaxColumns = 16384;

    static const char* TypeName() { return "Scope"; }
    static Control* Create() { return new Scope(); }

    Scope() = default;
    ~Scope() override = default;

    bool IsTransparent() const override { return m_background.IsTransparent(); }
    // Makes the values afresh for the rectangle's width, each half its height.
    void AttachToForm(Form* form) override;
    void DetachFromForm() override;
    void Paint(VT::AFW::Picture& picture) override;
    bool ReadRecord(VT::PXL::DataStream& stream) override;
    bool WriteRecord(VT::PXL::DataStream& stream) override;

    // One value per column from the rectangle's left edge, as made at attaching; columns beyond
    // them (after the rectangle widened) have no value and are not drawn.
    std::vector<int32_t>& Values() { return m_values; }
    void SetMode(int32_t mode) { m_mode = mode; }
    void SetColours(uint32_t first, uint32_t second)
    {
        m_firstColour = first;
        m_secondColour = second;
    }
    int32_t GetMode() const { return m_mode; }
    uint32_t GetFirstColour() const { return m_firstColour; }
    uint32_t GetSecondColour() const { return m_secondColour; }
    const AreaElement& GetBackground() const { return m_background; }

private:
    void DrawCurve(VT::AFW::Picture& picture, int32_t columns, uint32_t colour) const;
    void DrawBars(VT::AFW::Picture& picture, int32_t columns, bool aroundMiddle) const;

    AreaElement m_background;
    uint32_t m_firstColour = 0xFFFFFFFF;
    uint32_t m_secondColour = 0xFFFFFFFF;
    std::vector<int32_t> m_values;
    int32_t m_mode = 0;
};

} // namespace VT::WDG
