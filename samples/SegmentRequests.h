#pragma once

#include <cstdint>

class StreamVoice;

// One segment read of the stream thread: frames of the sample's file that fill one or more
// quarters of a streaming voice's ring.
struct SegmentRequest
{
    int32_t voice = 0;              // index of the stream record
    uint8_t quarters[4] = {};       // 1 for each quarter the request fills
    int64_t offset = 0;             // bytes from the start of the sample data
    int32_t length = 0;             // bytes
    int32_t outputOffset = 0;       // samples from each channel's first guard sample
    int32_t frames = 0;
    // -1: repeat the first sample into the 8 before it; n > 0: only n frames are sample data,
    // repeat frame n - 1 into the 8 after them; 0: neither.
    int32_t pad = 0;
    uint8_t final = 0;              // the voice's first service
    int32_t positions[4] = {};      // the frame each filled quarter holds once delivered
};

inline constexpr int32_t kSegmentRequestCapacity = 1024;

// What the request builder needs to know of a streamed sample.
struct SegmentGeometry
{
    int32_t voice = 0;         // index of the stream record
    int32_t frameBytes = 0;    // bytes of one frame of the sample data in its file
    int32_t totalFrames = 0;   // frames of the whole sample
    int32_t preloadStart = 0;  // the sample frame the preload begins with
    int32_t preloadFrames = 0; // frames the sample's preload buffer holds
};

// Frames one quarter of the record's ring holds (0 when a frame does not fit).
int32_t QuarterFrames(const StreamVoice& record, int32_t frameBytes);

// Appends the requests that serve the record from table[count] on and returns the new count;
// never writes beyond kSegmentRequestCapacity entries. A record without a pending request, a
// frameless format or a record without a ring adds nothing. A first service whose preload
// covers the whole ring marks the record served and started, clears its pending request and
// adds nothing; otherwise it requests the rest of the first half (or of the whole ring when the
// preload exceeds a quarter). A running record gets a request per quarter whose wanted position
// differs from the loaded one, quarters 0 + 1 or else 2 + 3 read together when contiguous. Every
// request records the positions it is built for, and its pad stays within the quarters it fills
// (the guard before ring frame 0 and the pad after the last ring frame count as theirs).
int32_t BuildSegmentRequests(StreamVoice& record, const SegmentGeometry& sizes,
                             SegmentRequest* table, int32_t count);
