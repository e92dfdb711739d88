#pragma once

// The stream record of one streaming voice: its voice buffer, split per channel into four
// quarters that the streaming client fills from disk while the renderer plays them. The engine
// owns one per streaming voice and attaches one to each voice that plays a streamed sample.
//
// Buffer layout, V = the per-voice buffer size in bytes: the block holds V + 256 bytes; left
// (64 bytes in) and right (V / 2 + 192 bytes in) are the addresses of each channel's ring frame
// 0, with 16 guard samples before each and 8 pad samples after its last frame.

#include <atomic>
#include <cstdint>

#include "platform/memory/MemoryBlock.h"

struct SampleData;
struct Voice;

class StreamVoice
{
public:
    StreamVoice() : buffer(true) {}
    StreamVoice(const StreamVoice&) = delete;
    StreamVoice& operator=(const StreamVoice&) = delete;

    // Allocates the zero-filled, page-locked block for a voice buffer of voiceBufferSize bytes
    // and sets the channel pointers; false (block empty, pointers null) when the size is not
    // positive or memory is short, so a failed record is never handed out.
    bool Allocate(int32_t voiceBufferSize);
    bool IsUsable() const { return left != nullptr; }

    // Hands the record to a voice: with a usable buffer its segment state starts afresh; then
    // the voice points at the record, no request is pending, the voice's sample (when it has
    // one) is remembered and the record is taken (idle 0). Defined with the engine's voices
    // (engine/core/VoicePool.cpp).
    void Attach(Voice& voice);

    // Notes a delivery time t (ms, GetTimeMs) against a request waiting since requestTime: the
    // request's time becomes the previous delivery mark and t the last delivery. No waiting
    // request: nothing changes.
    void NoteTime(double t);

    std::atomic<uint8_t> idle{1};  // not attached to a playing voice; requests are skipped
    MemoryBlock buffer;
    uint8_t* left = nullptr;
    uint8_t* right = nullptr;
    // The per-voice buffer size V the block was made for (0 without a block): the ring's size
    // for the renderer and the segment pass, whatever the preferences say by now.
    int32_t ringBytes = 0;
    // Shared with the stream thread. The renderer writes wanted and the quarter bases, then
    // raises requestPending (release); the stream thread stores each loaded entry (release) after
    // its quarter's copy, started (release) after the first fill, and clears requestPending last.
    std::atomic<int32_t> wanted[4] = {-1, -1, -1, -1};  // first frame each quarter should hold
    std::atomic<int32_t> loaded[4] = {-1, -1, -1, -1};  // first frame each quarter holds
    std::atomic<uint8_t> atRingStart{1};
    std::atomic<uint8_t> started{0};
    std::atomic<int32_t> nextQuarterBase{0};
    std::atomic<int32_t> quarterBase{0};
    double lastDelivery = -1.0;
    double requestTime = -1.0;
    double deliveryBeforeRequest = -1.0;
    SampleData* sample = nullptr;
    std::atomic<uint8_t> requestPending{0};
};
