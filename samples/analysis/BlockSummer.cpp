#include "samples/analysis/BlockSummer.h"

#include "samples/analysis/MonoMix.h"

#include <algorithm>
#include <bit>
#include <cstring>

BlockSummer::BlockSummer(int32_t channels)
    : m_channels(channels), m_buffer(std::make_unique<float[]>(kBufferFrames))
{
}

void BlockSummer::Push(const float* const* channels, int32_t count)
{
    constexpr int32_t kBlock = AutocorrAccumulator::kBlockFrames;
    int32_t done = 0;
    // In pieces that fit the buffer; whole blocks leave it between pieces.
    while (done < count) {
        const int32_t piece = std::min(count - done, kBufferFrames - m_fill);
        MixToMono(channels, m_channels, done, piece, m_buffer.get() + m_fill);
        m_fill += piece;
        done += piece;
        while (m_fill >= kBlock) {
            m_accumulator.Add(m_buffer.get());
            m_fill -= kBlock;
            std::memmove(m_buffer.get(), m_buffer.get() + kBlock, sizeof(float) * size_t(m_fill));
        }
    }
}

int32_t BlockSummer::FrameSizeForLag(int32_t lag)
{
    if (lag < 2)
        return 128;
    const uint32_t p = std::bit_ceil(static_cast<uint32_t>(lag));
    return static_cast<int32_t>(std::clamp<uint32_t>(p, 128, 2048));
}

int32_t BlockSummer::GetFrameSize() const
{
    const float* sums = m_accumulator.Values();
    int32_t lag = 0;
    float best = 0.0f;
    for (int32_t i = 64; i < AutocorrAccumulator::kBlockFrames; ++i) {
        if (sums[i] > best) {
            best = sums[i];
            lag = i;
        }
    }
    return FrameSizeForLag(lag);
}

BlockSummer* CreateBlockSummer(int32_t channels)
{
    return new BlockSummer(channels);
}
