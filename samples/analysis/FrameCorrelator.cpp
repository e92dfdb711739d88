#include "samples/analysis/FrameCorrelator.h"

#include <algorithm>

FrameCorrelator::FrameCorrelator(int32_t points)
    : m_fft(points), m_x(std::make_unique<float[]>(size_t(points))), m_y(std::make_unique<float[]>(size_t(points))),
      m_result(std::make_unique<float[]>(size_t(points)))
{
}

const float* FrameCorrelator::Correlate(const float* x, const float* y, int32_t frames)
{
    const int32_t n = m_fft.Size();
    std::fill(m_x.get(), m_x.get() + n, 0.0f);
    std::fill(m_y.get(), m_y.get() + n, 0.0f);
    std::copy(x, x + frames, m_x.get());
    std::copy(y, y + frames, m_y.get());
    m_fft.Forward(m_x.get());
    m_fft.Forward(m_y.get());
    m_fft.CrossSpectrum(m_x.get(), m_y.get(), m_result.get());
    m_fft.Inverse(m_result.get());
    return m_result.get();
}
