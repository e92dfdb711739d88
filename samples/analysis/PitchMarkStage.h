#pragma once

#include "samples/analysis/FrameCorrelator.h"
#include "samples/analysis/AnalysisChain.h"

#include <cstdint>
#include <memory>

// Marks pitch-synchronous boundaries about W/2 frames apart: each boundary lies where the next
// half-window best repeats the current one, and its value (0 .. 1) rates how sharply the peak
// level of the differentiated or the smoothed signal rises there. Allocates at construction only
// (the chain may grow past its reserve).
class SpectralStage : public SpectralNode
{
public:
    static constexpr int32_t kBlockFrames = 4096;
    static constexpr int32_t kBufferFrames = 32768;

    // Pushes the first mark {0, 0, 0} into the chain, which it does not own. The frame size is
    // a power of two from 2 to 2048; step is unused (always 0).
    SpectralStage(SpectralChain* chain, int32_t frameSize, int32_t step, int32_t channels);

    // Appends count frames (the channels summed; none when channels is null) and emits every
    // mark that 4096 buffered frames allow. Returns 0.
    int Process(const float* const* channels, int32_t count);
    // Pads the input with silence until the marks pass its end, then drops the marks beyond it.
    void Finish();

private:
    void EmitMark();
    double Rating(double peak, double previousPeak, double threshold) const;

    SpectralChain* m_chain;
    FrameCorrelator m_correlator;
    DifferenceFilter m_difference{-0.5f};
    OnePoleSmoother m_smoother{-0.9f};
    int32_t m_channels;
    int32_t m_frameSize;
    int32_t m_half;
    int32_t m_minDistance;
    int32_t m_lastMark = 0;
    std::unique_ptr<float[]> m_buffer;
    int32_t m_fill = 0;
    int32_t m_previousStep;
    std::unique_ptr<float[]> m_temp;
    float m_previousPeak1 = 0.0f;
    float m_previousPeak2 = 0.0f;
    bool m_olderFlag = false;
    bool m_newerFlag = false;
};

SpectralStage* CreateSpectralStage(SpectralChain* chain, int32_t frameSize, int32_t step, int32_t channels);
