#pragma once

#include <cstdint>
#include <memory>

// A real single-precision FFT of a power-of-two size N. Spectra are in the half-complex layout:
// element k = Re X(k) for k = 0 .. N/2, element N - k = Im X(k) for k = 1 .. N/2 - 1. The
// transforms are unnormalised: inverse(forward(x)) = N x. Construction allocates and plans; no
// transform allocates.
class RealFft
{
public:
    // Throws std::invalid_argument when n is no power of two of at least 2.
    explicit RealFft(int32_t n);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int32_t Size() const { return m_n; }
    // In place: the N real samples become their spectrum.
    void Forward(float* data);
    // In place: the spectrum becomes N times its signal.
    void Inverse(float* data);
    // Bins 0 .. N/2 - 1 become their magnitudes and the imaginary parts 0; the N/2 bin keeps its
    // signed value.
    void Magnitude(float* spectrum) const;
    // c = a x conj(b) x (-1)^k bin by bin. The alternating sign turns the inverse by N/2 points,
    // so that element N/2 + m of the inverse holds the correlation sum over k of a[k + m] b[k].
    void CrossSpectrum(const float* a, const float* b, float* c) const;

private:
    struct Plans;

    int32_t m_n;
    std::unique_ptr<Plans> m_plans;
    std::unique_ptr<float[]> m_temp;
};
