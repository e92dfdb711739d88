#include "wdg/LevelMonitor.h"

#include "afw/Picture.h"
#include "platform/pxl/DataStream.h"
#include "wdg/StreamState.h"

#include <algorithm>

namespace VT::WDG {

bool LevelMonitor::IsTransparent() const
{
    return !m_strip.object || m_strip.object->IsTransparent();
}

void LevelMonitor::AttachToForm(Form* form)
{
    Control::AttachToForm(form);
    AcquirePictureRef(m_strip);
    const VT::AFW::Picture* strip = m_strip.object;
    const uint32_t frames = strip ? uint32_t(std::max(strip->FrameCount(), 1)) : 0;
    m_peakFrames = std::min(m_peakFrames, frames);
    m_levelFrames = frames - m_peakFrames;
    UpdateFrameIndex();
    if (strip) {
        VT::PXL::RegionRect rect = GetRect();
        rect.right = rect.left + strip->FrameWidth();
        rect.bottom = rect.top + strip->FrameHeight();
        SetRect(rect);
    }
}

void LevelMonitor::DetachFromForm()
{
    ReleasePicture(m_strip);
    Control::DetachFromForm();
}

bool LevelMonitor::UpdateFrameIndex()
{
    int32_t index = 0;
    if (m_maximum > 0 && m_levelFrames > 0 && m_level > 0) {
        const int64_t frame = int64_t(m_level) * int64_t(m_levelFrames) / m_maximum;
        index = int32_t(std::min<int64_t>(frame, int64_t(m_levelFrames) - 1));
    }
    if (index == m_frameIndex)
        return false;
    m_frameIndex = index;
    return true;
}

void LevelMonitor::SetLevel(int32_t level)
{
    if (level == m_level)
        return;
    m_level = level;
    if (UpdateFrameIndex())
        Invalidate(0);
}

void LevelMonitor::SetStrip(int32_t pictureId)
{
    ReleasePicture(m_strip);
    m_strip.id = pictureId;
    AcquirePictureRef(m_strip);
    Invalidate(0);
}

void LevelMonitor::Paint(VT::AFW::Picture& picture)
{
    const VT::AFW::Picture* strip = m_strip.object;
    if (!strip)
        return;
    const VT::PXL::RegionRect& rect = GetRect();
    if (m_levelFrames > 0)
        picture.DrawFrame(rect.left, rect.top, *strip, m_frameIndex, nullptr);
    if (m_peakFrames > 0)
        picture.DrawFrame(rect.left, rect.top, *strip, int32_t(m_levelFrames), nullptr);
}

bool LevelMonitor::ReadRecord(VT::PXL::DataStream& stream)
{
    if (!Control::ReadRecord(stream))
        return false;
    const uint32_t version = stream.ReadUInt32();
    if (version == 3) {
        stream.ReadInt32();
        m_strip.id = stream.ReadInt32();
        m_maximum = stream.ReadInt32();
        m_peakFrames = stream.ReadUInt32();
    } else if (version == 2) {
        stream.ReadInt32();
        const int32_t strip = stream.ReadInt32();
        for (int i = 0; i < 3; ++i)
            stream.ReadInt32();
        m_peakFrames = stream.ReadUInt32();
        m_maximum = stream.ReadInt32();
        stream.ReadInt32();
        if (!IsStreamGood(stream))
            return false;
        SetStrip(strip);
    } else {
        return false;
    }
    UpdateFrameIndex();
    return IsStreamGood(stream);
}

bool LevelMonitor::WriteRecord(VT::PXL::DataStream& stream)
{
    if (!Control::WriteRecord(stream))
        return false;
    stream.WriteInt32(3);
    stream.WriteInt32(1);
    stream.WriteInt32(m_strip.id);
    stream.WriteInt32(m_maximum);
    stream.WriteInt32(int32_t(m_peakFrames));
    return IsStreamGood(stream);
}

} // namespace VT::WDG
