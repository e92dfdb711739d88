#pragma once

#include <cstdint>

// The copy kernels of GetSegment: frames of interleaved source samples of one width (2, 3 or 4
// bytes) and channel count (1 or 2) into one output per channel. With a key, the source byte j
// is XORed with keyTable[(keyIndex + j) % 16], the table holding the 16 rotated key bytes twice;
// with swap, each sample's bytes are then written in reverse order.
template <int Bytes, int Channels>
void CopyQbsFrames(const uint8_t* source, uint8_t* outLeft, uint8_t* outRight, int32_t frames,
                   bool swap, const uint8_t* keyTable);

// The 16 key bytes starting at keyPhase (two's complement low bits), written twice.
void BuildQbsKeyTable(const uint8_t* key, int64_t keyPhase, uint8_t (&table)[32]);
