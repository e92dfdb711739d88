#pragma once

#include "samples/analysis/AutocorrAccumulator.h"
#include "samples/analysis/AnalysisChain.h"

#include <cstdint>
#include <memory>

// Estimates an analysis frame size from the summed autocorrelation of a whole sample: the
// power of two at or above the strongest lag from 64 on.
class BlockSummer : public SpectralNode
{
public:
    explicit BlockSummer(int32_t channels);

    // Adds count frames, the channels summed into one.
    void Push(const float* const* channels, int32_t count);
    // 128 .. 2048 for what was pushed so far.
    int32_t GetFrameSize() const;
    // The frame size for a strongest lag (0: none).
    static int32_t FrameSizeForLag(int32_t lag);

private:
    static constexpr int32_t kBufferFrames = 2 * AutocorrAccumulator::kBlockFrames;

    int32_t m_channels;
    std::unique_ptr<float[]> m_buffer;
    int32_t m_fill = 0;
    AutocorrAccumulator m_accumulator;
};

BlockSummer* CreateBlockSummer(int32_t channels);
