#pragma once
// Written on the audio thread (once per block), read by the GUI thread's level meters.

#include <atomic>
#include <cstdint>

// The level meter of one bus: the peak magnitude of each of the last 32 blocks, and a clip
// counter that counts blocks since the last sample above 1.0 (1 in the block of the clip, then up
// to 32; 0 = no clip seen or already reported).
struct BusPeakRing
{
    static constexpr uint32_t kBlocks = 32;
    static constexpr uint8_t kClipHold = 32;

    std::atomic<float> peaks[kBlocks] = {};
    std::atomic<uint8_t> clipCounter{0};
    // Blocks metered so far; the current entry is writePosition mod 32. Unsigned so that the
    // look-back and the wrap after 2^32 blocks stay defined.
    std::atomic<uint32_t> writePosition{0};

    void Clear();

    // One block of the bus: the current entry gets the block's peak (0 when the bus is idle), a
    // running clip count moves on, and the ring advances.
    void MeterBlock(const float* bus, int32_t frames, bool live);

    // The peak `blocksBack` entries behind the write position (at least 1 back), and the clip
    // state: true, resetting the counter, when the last clip is at least that many blocks old.
    float PeakBack(uint32_t blocksBack) const;
    bool TakeClip(uint32_t blocksBack);
};
