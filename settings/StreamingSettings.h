#pragma once

#include <cstdint>

// Accessors of the disk-streaming settings of Preferences.h. The getters hide the sizes while
// streaming is off; sizes are shown as an index n standing for (n + 1) * 24576 bytes. The setters
// keep the per-voice buffer at least the streaming buffer and the voice count within 8..248; the
// engine calls them only while audio is suspended, so none takes a lock.

constexpr int32_t kQbsSizeUnit = 0x6000; // 24576 bytes

// inflateSamplesTo32Bit, except false for a sample meant for streaming while streaming is on.
bool GetInflateSamplesTo32Bit(bool forStreaming);
// The streaming buffer size in bytes while streaming is on, else 0.
int32_t GetQbsBufferSize();
// The per-voice buffer size in bytes while streaming is on, else 0.
int32_t GetQbsVoiceBufferSize();
// The number of streaming voices while streaming is on, else 0.
int32_t GetQbsVoiceCount();
// The number of streaming voices whether streaming is on or not.
int32_t GetQbsVoiceCountSetting();
// Size / 24576 - 1, truncated toward zero.
int32_t GetQbsBufferSizeIndex();
int32_t GetQbsVoiceBufferSizeIndex();
// Each returns the previous index (or count).
int32_t SetQbsBufferSizeIndex(int32_t index);
int32_t SetQbsVoiceBufferSizeIndex(int32_t index);
int32_t SetQbsVoiceCount(int32_t count);
// Whether samples loaded from the given source format (0 this system's own patches .. 7 drum
// kits) should stream; false while streaming is off or for a format outside 0..7.
bool GetQbsActivateOnLoad(int32_t format);
