#pragma once

// One channel buffer of any format filled with known samples, with the expected float value of
// every sample -16 .. frames + 15 decoded independently of the kernels (by double division).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "samples/SampleData.h"

namespace notara::test {

template <class Buffer>
class KernelTestChannel
{
public:
    static constexpr int kGuard = 16;

    explicit KernelTestChannel(int32_t frames) : m_frames(frames), m_values(size_t(frames + 2 * kGuard), 0.0f)
    {
        EXPECT_TRUE(buffer.Allocate(frames));
    }

    // Largest raw magnitude of the format (floats are stored as raw x 2^-23).
    static int32_t RawMax()
    {
        return Buffer::kBytesPerSample == 2 ? 32767 : 8388607;
    }
    static int32_t RawMin() { return -RawMax() - 1; }

    // Stores raw at sample k (-16 .. frames + 15).
    void Put(int32_t k, int32_t raw)
    {
        uint8_t* p = buffer.DataStart() + std::ptrdiff_t(k) * Buffer::kBytesPerSample;
        double value = 0.0;
        if constexpr (Buffer::kBytesPerSample == 2) {
            const int16_t v = int16_t(raw);
            std::memcpy(p, &v, 2);
            value = double(raw) / 32768.0;
        } else if constexpr (Buffer::kBytesPerSample == 3) {
            const uint32_t u = uint32_t(raw);
            p[0] = uint8_t(u);
            p[1] = uint8_t(u >> 8);
            p[2] = uint8_t(u >> 16);
            value = double(raw) / 8388608.0;
        } else {
            const float v = float(double(raw) / 8388608.0);
            std::memcpy(p, &v, 4);
            value = v;
        }
        m_values.at(size_t(k + kGuard)) = float(value);
    }

    void FillRandom(uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int32_t> dist(RawMin(), RawMax());
        for (int32_t k = -kGuard; k < m_frames + kGuard; ++k)
            Put(k, dist(rng));
    }

    void FillConstant(int32_t raw)
    {
        for (int32_t k = -kGuard; k < m_frames + kGuard; ++k)
            Put(k, raw);
    }

    // Expected value of sample k; throws outside the block.
    float At(int32_t k) const { return m_values.at(size_t(k + kGuard)); }
    int32_t Frames() const { return m_frames; }

    Buffer buffer;

private:
    int32_t m_frames;
    std::vector<float> m_values;
};

// Bitwise float equality (NaN sentinels compare equal to themselves).
inline bool SameBits(float a, float b)
{
    uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y;
}

} // namespace notara::test
