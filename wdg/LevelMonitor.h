#pragma once

#include "wdg/Control.h"

#include <cstdint>

namespace VT::WDG {

// Shows a level as one frame of a picture strip: the strip's frames less the peak frames show
// the level from 0 to the maximum; the first frame after them is drawn over it when there are
// peak frames.
//
// Record after the base record, int32 words:
//   version 3 (written): 1 (ignored), strip picture id, maximum, peak frames
//   version 2: ignored, strip picture id, three ignored, peak frames, maximum, ignored
class LevelMonitor : public Control
{
public:
    static const char* TypeName() { return "LevelMonitor"; }
    static Control* Create() { return new LevelMonitor(); }

    LevelMonitor() = default;
    ~LevelMonitor() override = default;

    bool IsTransparent() const override;
    void AttachToForm(Form* form) override;
    void DetachFromForm() override;
    void Paint(VT::AFW::Picture& picture) override;
    bool ReadRecord(VT::PXL::DataStream& stream) override;
    bool WriteRecord(VT::PXL::DataStream& stream) override;

    void SetLevel(int32_t level);
    void SetStrip(int32_t pictureId);
    void SetMaximum(int32_t maximum) { m_maximum = maximum; UpdateFrameIndex(); }

    int32_t GetLevel() const { return m_level; }
    int32_t GetMaximum() const { return m_maximum; }
    uint32_t GetPeakFrames() const { return m_peakFrames; }
    uint32_t GetLevelFrames() const { return m_levelFrames; }
    int32_t GetStripId() const { return m_strip.id; }
    int32_t GetFrameIndex() const { return m_frameIndex; }

private:
    // The level's frame, kept in 0 .. level frames - 1; a maximum of 0 or less shows frame 0.
    // True when it changed.
    bool UpdateFrameIndex();

    ResourceRef<VT::AFW::Picture> m_strip;
    uint32_t m_levelFrames = 0;
    uint32_t m_peakFrames = 0;
    int32_t m_maximum = 255;
    int32_t m_level = 0;
    int32_t m_frameIndex = 0;
};

} // namespace VT::WDG
