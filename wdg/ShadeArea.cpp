#include "wdg/ShadeArea.h"

#include "afw/Picture.h"
#include "wdg/PictureGuard.h"
#include "wdg/StreamState.h"

namespace VT::WDG {

ShadeArea::ShadeArea()
{
    SetLayer(4);
}

void ShadeArea::SetShade(uint32_t colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    Invalidate(0);
}

void ShadeArea::SetActive(bool active)
{
    if (uint8_t(active ? 1 : 0) == m_active)
        return;
    m_active = active ? 1 : 0;
    Invalidate(0);
}

void ShadeArea::Paint(VT::AFW::Picture& picture)
{
    if (!m_active)
        return;
    PictureGuard guard(picture);
    const VT::PXL::RegionRect& r = GetRect();
    picture.FillArea(r.left, r.top, r.right - r.left, r.bottom - r.top, m_colour);
}

bool ShadeArea::ReadRecord(VT::PXL::DataStream& stream)
{
    if (!Control::ReadRecord(stream))
        return false;
    if (stream.ReadInt32() != 1)
        return false;
    m_colour = stream.ReadUInt32();
    return IsStreamGood(stream);
}

bool ShadeArea::WriteRecord(VT::PXL::DataStream& stream)
{
    if (!Control::WriteRecord(stream))
        return false;
    stream.WriteInt32(1);
    stream.WriteInt32(int32_t(m_colour));
    return IsStreamGood(stream);
}

} // namespace VT::WDG
