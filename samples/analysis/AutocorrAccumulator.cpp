#include "samples/analysis/AutocorrAccumulator.h"

#include <algorithm>

AutocorrAccumulator::AutocorrAccumulator()
    : m_fft(2 * kBlockFrames), m_temp(std::make_unique<float[]>(2 * kBlockFrames)),
      m_sums(std::make_unique<float[]>(kBlockFrames))
{
}

void AutocorrAccumulator::Add(const float* block)
{
    float* temp = m_temp.get();
    std::copy(block, block + kBlockFrames, temp);
    std::fill(temp + kBlockFrames, temp + 2 * kBlockFrames, 0.0f);
    m_fft.Forward(temp);
    m_fft.Magnitude(temp);
    m_fft.Inverse(temp);
    for (int32_t i = 0; i < kBlockFrames; ++i)
        m_sums[i] += temp[i];
}
