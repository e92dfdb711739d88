#pragma once

#include "samples/analysis/RealFft.h"

#include <cstdint>
#include <memory>

// Cross-correlation of two frames of up to N/2 samples through N-point transforms.
class FrameCorrelator
{
public:
    explicit FrameCorrelator(int32_t points);

    // x and y of length frames (at most N/2), zero-padded. Answers N values; element N/2 + m holds
    // the sum over k of x[k + m] y[k] (unnormalised: N times that sum).
    const float* Correlate(const float* x, const float* y, int32_t frames);

private:
    RealFft m_fft;
    std::unique_ptr<float[]> m_x;
    std::unique_ptr<float[]> m_y;
    std::unique_ptr<float[]> m_result;
};

// y[n] = c x[n-1] + (1 - |c|) x[n]; with c = -0.5 half the difference of neighbouring samples.
class DifferenceFilter
{
public:
    explicit DifferenceFilter(float coefficient) : m_c(coefficient), m_gain(1.0f - (coefficient < 0 ? -coefficient : coefficient)) {}
    float Process(float x)
    {
        const float y = m_c * m_previous + m_gain * x;
        m_previous = x;
        return y;
    }

private:
    float m_c;
    float m_gain;
    float m_previous = 0.0f;
};

// y[n] = -c y[n-1] + (1 + c) x[n]; with c = -0.9 a slow low-pass.
class OnePoleSmoother
{
public:
    explicit OnePoleSmoother(float coefficient) : m_c(coefficient) {}
    float Process(float x)
    {
        m_previous = -m_c * m_previous + (1.0f + m_c) * x;
        return m_previous;
    }

private:
    float m_c;
    float m_previous = 0.0f;
};
