#pragma once

#include "wdg/Control.h"

#include <cstdint>

namespace VT::WDG {

// A rectangle covered with a (usually translucent) colour while active; layer 4 at construction.
//
// Record after the base record: int32 version (1, the only one read), colour ARGB.
class ShadeArea : public Control
{
public:
    static const char* TypeName() { return "ShadeArea"; }
    static Control* Create() { return new ShadeArea(); }

    ShadeArea();

    void SetShade(uint32_t colour);
    void SetActive(bool active);
    uint32_t GetShade() const { return m_colour; }
    bool IsActive() const { return m_active != 0; }

    bool IsTransparent() const override { return (m_colour >> 24) < 0xFF; }
    void Paint(VT::AFW::Picture& picture) override;
    bool ReadRecord(VT::PXL::DataStream& stream) override;
    bool WriteRecord(VT::PXL::DataStream& stream) override;

private:
    uint32_t m_colour = 0xFF800000;
    uint8_t m_active = 1;
};

} // namespace VT::WDG
