#include "samples/analysis/PitchMarkStage.h"

#include "samples/analysis/MonoMix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

SpectralStage::SpectralStage(SpectralChain* chain, int32_t frameSize, int32_t /*step*/, int32_t channels)
    : m_chain(chain), m_correlator(2 * frameSize), m_channels(channels), m_frameSize(frameSize),
      m_half(frameSize / 2), m_minDistance(frameSize < 256 ? 32 : frameSize < 512 ? 64 : 128),
      m_buffer(std::make_unique<float[]>(kBufferFrames)), m_previousStep(frameSize / 2),
      m_temp(std::make_unique<float[]>(size_t(4 * frameSize)))
{
    // The correlation reads 3W/2 frames of a 4096-frame block.
    if (frameSize > 2048)
        throw std::invalid_argument("SpectralStage: the frame size must be at most 2048");
    m_chain->Push(0, 0, 0.0f);
}

int SpectralStage::Process(const float* const* channels, int32_t count)
{
    int32_t done = 0;
    do {
        // In pieces that fit the buffer; the marks depend on the buffered frames only, so they
        // do not depend on how the input was cut.
        if (channels != nullptr && done < count) {
            const int32_t piece = std::min(count - done, kBufferFrames - m_fill);
            MixToMono(channels, m_channels, done, piece, m_buffer.get() + m_fill);
            m_fill += piece;
            done += piece;
        }
        while (m_fill >= kBlockFrames)
            EmitMark();
    } while (channels != nullptr && done < count);
    return 0;
}

double SpectralStage::Rating(double peak, double previousPeak, double threshold) const
{
    constexpr double e = 1e-31;
    if (peak > previousPeak && peak > threshold && !m_newerFlag && !m_olderFlag)
        return std::tanh(((peak - previousPeak) * ((e + peak) / (e + previousPeak)) + e) / (e + peak + previousPeak));
    return 0.0;
}

void SpectralStage::EmitMark()
{
    const int32_t w = m_frameSize;
    const float* buffer = m_buffer.get();
    // Element w + m: the match of the half-window from w/2 on with the frames from m on.
    const float* correlation = m_correlator.Correlate(buffer, buffer + m_half, w);
    float best = -3.4028235e38f;
    int32_t index = -1;
    for (int32_t i = m_half + 1; i < w + m_half; ++i) {
        if (correlation[i] > best) {
            best = correlation[i];
            index = i;
        }
    }
    const int32_t lag = index < 0 || best == 0.0f ? 0 : index - w;
    int32_t mark = m_lastMark + m_half - lag;
    int32_t step = mark - m_lastMark;
    if (mark - m_chain->LastPosition() < m_minDistance) {
        mark = m_lastMark + m_previousStep;
        step = m_previousStep;
    }

    // The largest absolute value of the step's frames through a filter, filtered into the temporary.
    auto filteredPeak = [&](auto& filter) {
        float* temp = m_temp.get();
        float peak = 0.0f;
        for (int32_t i = 0; i < step; ++i) {
            temp[i] = filter.Process(buffer[i]);
            peak = std::max(peak, std::fabs(temp[i]));
        }
        return peak;
    };
    const float peak1 = filteredPeak(m_difference);
    const double rating1 = Rating(peak1, m_previousPeak1, 0.01);
    m_previousPeak1 = peak1;
    const float peak2 = filteredPeak(m_smoother);
    const double rating2 = Rating(peak2, m_previousPeak2, 0.1);
    m_previousPeak2 = peak2;
    const float value = static_cast<float>(std::max(rating1, rating2));

    m_fill -= step;
    std::memmove(m_buffer.get(), m_buffer.get() + step, sizeof(float) * size_t(m_fill));
    m_lastMark = mark;
    m_previousStep = step;
    m_chain->Push(mark, 0, value);
    m_olderFlag = m_newerFlag;
    m_newerFlag = value > 0.7f;
}

void SpectralStage::Finish()
{
    const int32_t end = m_lastMark + m_fill;
    while (m_chain->LastPosition() < end) {
        std::fill(m_buffer.get() + m_fill, m_buffer.get() + kBlockFrames, 0.0f);
        m_fill = kBlockFrames;
        Process(nullptr, 0);
    }
    while (m_chain->LastPosition() > end)
        m_chain->PopLast();
}

SpectralStage* CreateSpectralStage(SpectralChain* chain, int32_t frameSize, int32_t step, int32_t channels)
{
    return new SpectralStage(chain, frameSize, step, channels);
}
