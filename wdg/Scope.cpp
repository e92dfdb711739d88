#include "wdg/Scope.h"

#include "afw/Picture.h"
#include "platform/pxl/DataStream.h"
#include "wdg/Form.h"
#include "wdg/StreamState.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace VT::WDG {

void Scope::AttachToForm(Form* form)
{
    Control::AttachToForm(form);
    m_background.AcquirePicture(form ? form->GetPictureCache() : nullptr, false);
    const VT::PXL::RegionRect& rect = GetRect();
    // A record may give any rectangle; no display is wider than kMaxColumns, and columns past the
    // values are not drawn.
    const int64_t width = std::clamp<int64_t>(int64_t(rect.right) - rect.left, 0, kMaxColumns);
    m_values.assign(size_t(width), int32_t((int64_t(rect.bottom) - rect.top) / 2));
}

void Scope::DetachFromForm()
{
    if (Form* form = GetForm())
        m_background.ReleasePicture(form->GetPictureCache());
    Control::DetachFromForm();
}

void Scope::Paint(VT::AFW::Picture& picture)
{
    const VT::PXL::RegionRect& rect = GetRect();
    m_background.Draw(picture, rect, 0, rect);
    if (m_values.empty())
        return;
    const int32_t columns = int32_t(std::min<int64_t>(int64_t(m_values.size()), int64_t(rect.right) - rect.left));
    if (columns <= 0)
        return;
    switch (m_mode) {
    case 1:
        DrawBars(picture, columns, false);
        break;
    case 2:
        DrawBars(picture, columns, false);
        DrawCurve(picture, columns, m_secondColour);
        break;
    case 3:
        DrawBars(picture, columns, true);
        DrawCurve(picture, columns, m_secondColour);
        break;
    default:
        DrawCurve(picture, columns, m_firstColour);
        break;
    }
}

void Scope::DrawCurve(VT::AFW::Picture& picture, int32_t columns, uint32_t colour) const
{
    const VT::PXL::RegionRect& rect = GetRect();
    const int32_t t = rect.top;
    const int32_t b = rect.bottom;
    bool havePrevious = false;
    int32_t px = 0;
    int32_t py = 0;
    for (int32_t i = 0; i < columns; ++i) {
        const int32_t v = m_values[size_t(i)];
        const int32_t x = rect.left + i;
        if (v == -1) {
            if (havePrevious)
                picture.FillArea(px, py, 1, 1, colour);
            havePrevious = false;
            continue;
        }
        const int32_t y = std::clamp<int64_t>(int64_t(b) - 1 - v, t, int64_t(b) - 1);
        if (havePrevious)
            picture.Line(px, py, x, y, colour);
        havePrevious = true;
        px = x;
        py = y;
    }
    if (havePrevious && columns == 1)
        picture.FillArea(px, py, 1, 1, colour);
}

void Scope::DrawBars(VT::AFW::Picture& picture, int32_t columns, bool aroundMiddle) const
{
    const VT::PXL::RegionRect& rect = GetRect();
    const int32_t b = rect.bottom;
    // A damaged record may give a rectangle taller than 32 bits can measure.
    const int32_t height = int32_t(std::clamp<int64_t>(int64_t(rect.bottom) - rect.top, 0, INT32_MAX));
    const int32_t m = height / 2;
    for (int32_t i = 0; i < columns; ++i) {
        const int32_t x = rect.left + i;
        const int32_t v = std::clamp(m_values[size_t(i)], 0, std::max(height - 1, 0));
        if (!aroundMiddle) {
            if (v > 0)
                picture.FillArea(x, b - v - 1, 1, v + 1, m_firstColour);
        } else if (v > m) {
            picture.FillArea(x, b - v - 1, 1, v - m + 1, m_firstColour);
        } else if (v < m) {
            picture.FillArea(x, b - m - 1, 1, m - v + 1, m_firstColour);
        }
    }
}

bool Scope::ReadRecord(VT::PXL::DataStream& stream)
{
    if (!Control::ReadRecord(stream))
        return false;
    const uint32_t version = stream.ReadUInt32();
    switch (version) {
    case 4:
        m_firstColour = stream.ReadUInt32();
        m_secondColour = stream.ReadUInt32();
        m_mode = stream.ReadInt32();
        return m_background.Read(stream) && IsStreamGood(stream);
    case 3:
        m_firstColour = stream.ReadUInt32();
        m_mode = stream.ReadByte() != 0 ? 1 : 0;
        return m_background.Read(stream) && IsStreamGood(stream);
    case 2:
        m_firstColour = stream.ReadUInt32();
        m_secondColour = m_firstColour;
        m_background.SetMode(0);
        return IsStreamGood(stream);
    case 1:
        m_firstColour = m_secondColour;
        m_background.SetMode(0);
        return IsStreamGood(stream);
    default:
        return false;
    }
}

bool Scope::WriteRecord(VT::PXL::DataStream& stream)
{
    if (!Control::WriteRecord(stream))
        return false;
    stream.WriteInt32(4);
    stream.WriteInt32(int32_t(m_firstColour));
    stream.WriteInt32(int32_t(m_secondColour));
    stream.WriteInt32(m_mode);
    return m_background.Write(stream) && IsStreamGood(stream);
}

} // namespace VT::WDG
