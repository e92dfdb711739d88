#pragma once

#include <cstdint>
#include <vector>

// The sums of x[i] y[i + m] over i, for every lag m within +-largest (frames beyond the arrays
// count as zeros), taken a block of x at a time in complex transforms that carry both arrays at
// once: the block of x as the real part, the frames of y it reaches as the imaginary part. The
// transforms are our own power-of-two ones, radix 2 on four lanes side by side, in place: the
// spectra stay in bit-reversed order, where the points of frequencies k and -k lie mirrored within
// each octave, and the sum of the blocks' cross spectra turns back to the lags in natural order.
// The buffers and twiddles are kept from one call to the next (made again where the size changes).
class LagCorrelation
{
public:
    // In lanes of eight where the processor has AVX unless `eightLanes` is false: four, as on any
    // (the same sums and products point by point: the sums to the bit).
    explicit LagCorrelation(bool eightLanes = true);

    // out[m + largest], m = -largest .. largest. `size`, the transform's points: a power of two of
    // at least 8 and more than 2 x largest; each block of x holds size - 2 x largest frames.
    // `yGain` scales y in the transforms (y brought to x's level: their shared rounding falls on
    // both alike); the sums are those of y as given. Throws std::bad_alloc, or
    // std::invalid_argument for a size that does not fit.
    void Sums(const float* x, const float* y, int32_t n, int32_t largest, int32_t size, float yGain, double* out);

private:
    void Take(int32_t size);

    bool m_wide;
    int32_t m_size = 0;
    // The block's transform (real part, imaginary part), the cross spectra's sum, and the twiddles
    // of each stage of span h at [h, 2h).
    std::vector<float> m_re, m_im, m_sumRe, m_sumIm, m_twiddleRe, m_twiddleIm;
};
