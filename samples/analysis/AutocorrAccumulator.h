#pragma once

#include "samples/analysis/RealFft.h"

#include <cstdint>
#include <memory>

// Sums the autocorrelations of 4096-frame blocks: each block, zero-padded to 8192 points, goes
// through forward transform, magnitude and inverse transform; lags 0 .. 4095 are added up.
class AutocorrAccumulator
{
public:
    static constexpr int32_t kBlockFrames = 4096;

    AutocorrAccumulator();
    void Add(const float* block);
    const float* Values() const { return m_sums.get(); }

private:
    RealFft m_fft;
    std::unique_ptr<float[]> m_temp;
    std::unique_ptr<float[]> m_sums;
};
