// Runs on the audio thread (MeterBlock) and on the GUI thread (PeakBack, TakeClip).
#include "engine/core/BusPeakRing.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void BusPeakRing::Clear()
{
    for (auto& peak : peaks)
        peak.store(0.0f, std::memory_order_relaxed);
    clipCounter.store(0, std::memory_order_relaxed);
    writePosition.store(0, std::memory_order_relaxed);
}

void BusPeakRing::MeterBlock(const float* bus, int32_t frames, bool live)
{
    const uint32_t position = writePosition.load(std::memory_order_relaxed);
    const uint32_t entry = position % kBlocks;
    float peak = 0.0f;
    uint8_t clip = clipCounter.load(std::memory_order_relaxed);
    if (clip > 0 && clip < kClipHold)
        ++clip;
    if (live && bus != nullptr) {
        int32_t i = 0;
        bool over = false;
#if defined(__SSE2__)
        // Four lanes: max(v, peak) keeps the peak where v is not a number, as the comparison
        // below does, and a maximum does not depend on the order it is taken in.
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 one = _mm_set1_ps(1.0f);
        __m128 peaks4 = _mm_setzero_ps();
        __m128 over4 = _mm_setzero_ps();
        for (; i + 4 <= frames; i += 4) {
            const __m128 v = _mm_and_ps(_mm_loadu_ps(bus + i), magnitude);
            peaks4 = _mm_max_ps(v, peaks4);
            over4 = _mm_or_ps(over4, _mm_cmpgt_ps(v, one));
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, peaks4);
        for (const float lane : lanes)
            if (lane > peak)
                peak = lane;
        over = _mm_movemask_ps(over4) != 0;
#endif
        for (; i < frames; ++i) {
            const float v = std::fabs(bus[i]);
            if (v > peak)
                peak = v;
            if (v > 1.0f)
                over = true;
        }
        if (over)
            clip = 1;
    }
    peaks[entry].store(peak, std::memory_order_relaxed);
    // A reader that reset the counter since the load above keeps its reset unless this block
    // clips again.
    uint8_t seen = clipCounter.load(std::memory_order_relaxed);
    if (seen != 0 || clip == 1)
        clipCounter.compare_exchange_strong(seen, clip, std::memory_order_relaxed);
    writePosition.store(position + 1, std::memory_order_release);
}

float BusPeakRing::PeakBack(uint32_t blocksBack) const
{
    if (blocksBack < 1)
        blocksBack = 1;
    const uint32_t position = writePosition.load(std::memory_order_acquire);
    return peaks[(position - blocksBack) % kBlocks].load(std::memory_order_relaxed);
}

bool BusPeakRing::TakeClip(uint32_t blocksBack)
{
    if (blocksBack < 1)
        blocksBack = 1;
    uint8_t counter = clipCounter.load(std::memory_order_relaxed);
    if (counter == 0 || counter < blocksBack)
        return false;
    clipCounter.store(0, std::memory_order_relaxed);
    return true;
}
