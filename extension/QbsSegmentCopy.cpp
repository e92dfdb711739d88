// GetSegment and its copy kernels: de-interleaving, descrambling and byte-order reversal of
// segment frames into the client's ring buffers, on NotaraLib's stream thread.

#include "extension/QbsSegmentCopy.h"

#include "extension/QbsClientTable.h"
#include "extension/VT_QBS.h"

namespace {

// One loop per combination, so that neither flag is tested per byte.
template <int Bytes, int Channels, bool Swap, bool Key>
void CopyLoop(const uint8_t* source, uint8_t* outLeft, uint8_t* outRight, int32_t frames,
              const uint8_t* keyTable)
{
    constexpr int kFrameBytes = Bytes * Channels;
    unsigned keyIndex = 0;
    uint8_t* outputs[2] = {outLeft, outRight};
    for (int32_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < Channels; ++channel) {
            uint8_t* target = outputs[channel];
            for (int k = 0; k < Bytes; ++k) {
                uint8_t value = source[channel * Bytes + k];
                if constexpr (Key)
                    value ^= keyTable[keyIndex + channel * Bytes + k];
                target[Swap ? Bytes - 1 - k : k] = value;
            }
            outputs[channel] = target + Bytes;
        }
        source += kFrameBytes;
        if constexpr (Key)
            keyIndex = (keyIndex + kFrameBytes) & 15;
    }
}

template <int Bytes>
void CopySample(uint8_t* target, const uint8_t* source)
{
    for (int k = 0; k < Bytes; ++k)
        target[k] = source[k];
}

// guard > 0 repeats sample guard - 1 into the eight samples after it; guard < 0 repeats sample 0
// into the eight before it.
template <int Bytes>
void WriteGuard(uint8_t* writeStart, int32_t guard)
{
    if (guard > 0) {
        uint8_t* last = writeStart + static_cast<int64_t>(guard - 1) * Bytes;
        for (int i = 1; i <= 8; ++i)
            CopySample<Bytes>(last + i * Bytes, last);
    } else if (guard < 0) {
        for (int i = 1; i <= 8; ++i)
            CopySample<Bytes>(writeStart - i * Bytes, writeStart);
    }
}

template <int Bytes>
void CopyWidth(const uint8_t* read, uint8_t* outLeft, uint8_t* outRight, int32_t frames, bool swap,
               const uint8_t* keyTable, int32_t guard)
{
    if (frames > 0) {
        if (outRight != nullptr)
            CopyQbsFrames<Bytes, 2>(read, outLeft, outRight, frames, swap, keyTable);
        else
            CopyQbsFrames<Bytes, 1>(read, outLeft, nullptr, frames, swap, keyTable);
    }
    WriteGuard<Bytes>(outLeft, guard);
    if (outRight != nullptr)
        WriteGuard<Bytes>(outRight, guard);
}

} // namespace

template <int Bytes, int Channels>
void CopyQbsFrames(const uint8_t* source, uint8_t* outLeft, uint8_t* outRight, int32_t frames,
                   bool swap, const uint8_t* keyTable)
{
    if (keyTable != nullptr) {
        if (swap)
            CopyLoop<Bytes, Channels, true, true>(source, outLeft, outRight, frames, keyTable);
        else
            CopyLoop<Bytes, Channels, false, true>(source, outLeft, outRight, frames, keyTable);
    } else if (swap) {
        CopyLoop<Bytes, Channels, true, false>(source, outLeft, outRight, frames, nullptr);
    } else {
        CopyLoop<Bytes, Channels, false, false>(source, outLeft, outRight, frames, nullptr);
    }
}

template void CopyQbsFrames<2, 1>(const uint8_t*, uint8_t*, uint8_t*, int32_t, bool, const uint8_t*);
template void CopyQbsFrames<2, 2>(const uint8_t*, uint8_t*, uint8_t*, int32_t, bool, const uint8_t*);
template void CopyQbsFrames<3, 1>(const uint8_t*, uint8_t*, uint8_t*, int32_t, bool, const uint8_t*);
template void CopyQbsFrames<3, 2>(const uint8_t*, uint8_t*, uint8_t*, int32_t, bool, const uint8_t*);
template void CopyQbsFrames<4, 1>(const uint8_t*, uint8_t*, uint8_t*, int32_t, bool, const uint8_t*);
template void CopyQbsFrames<4, 2>(const uint8_t*, uint8_t*, uint8_t*, int32_t, bool, const uint8_t*);

void BuildQbsKeyTable(const uint8_t* key, int64_t keyPhase, uint8_t (&table)[32])
{
    const uint64_t phase = static_cast<uint64_t>(keyPhase);
    for (unsigned i = 0; i < 16; ++i) {
        table[i] = key[(phase + i) & 15];
        table[i + 16] = table[i];
    }
}

extern "C" void GetSegment(int32_t client, int32_t byteSwap, int32_t bits, uint8_t* outLeft,
                           uint8_t* outRight, int32_t outputOffset, int32_t frames,
                           const uint8_t* key, int64_t keyPhase, int32_t pad, int64_t sourceOffset,
                           const uint8_t* source)
{
    if (client < 0 || client >= kQbsClientCount)
        return;
    if (bits != 16 && bits != 24 && bits != 32)
        return;
    const int bytes = bits / 8;
    const uint8_t* base = source != nullptr ? source : QbsCurrentSegment(client);
    const uint8_t* read = frames > 0 ? base + sourceOffset : nullptr;
    // The outputs advance with the source: by the source offset, halved for a stereo source
    // whose frames feed two outputs.
    const int64_t advance = (outRight != nullptr ? sourceOffset >> 1 : sourceOffset) +
                            static_cast<int64_t>(outputOffset) * bytes;
    uint8_t* left = outLeft + advance;
    uint8_t* right = outRight != nullptr ? outRight + advance : nullptr;

    uint8_t keyTable[32];
    const uint8_t* table = nullptr;
    if (key != nullptr) {
        BuildQbsKeyTable(key, keyPhase, keyTable);
        table = keyTable;
    }
    const bool swap = byteSwap != 0;
    if (bytes == 2)
        CopyWidth<2>(read, left, right, frames, swap, table, pad);
    else if (bytes == 3)
        CopyWidth<3>(read, left, right, frames, swap, table, pad);
    else
        CopyWidth<4>(read, left, right, frames, swap, table, pad);
}
