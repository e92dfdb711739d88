#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace notara::host {

// One channel message of a song, at its time in seconds from the song's start.
struct SmfEvent
{
    double seconds = 0.0;
    uint64_t tick = 0;
    int32_t track = 0;
    uint8_t status = 0; // 0x80..0xEF
    uint8_t data1 = 0;
    uint8_t data2 = 0;    // 0 for program change and channel pressure
};

struct SmfSong
{
    int32_t format = 0;
    int32_t trackCount = 0;
    // Ticks per quarter note (> 0), or for SMPTE time the header's word as a signed 16-bit number
    // (< 0: minus the frame rate in the high byte, the ticks per frame in the low byte).
    int32_t division = 0;
    std::vector<SmfEvent> events; // in time order; equal times keep track, then file order
    double length = 0.0;          // seconds to the last event or end-of-track, whichever is later
};

// Reads a Standard MIDI File of format 0 or 1. The file is untrusted: every length is checked
// against the bytes there are. On failure returns false and a message that names the track (when
// there is one) and the byte offset in the file.
bool ReadSmf(const uint8_t* data, size_t size, SmfSong& song, std::string& error);
// The largest song file read: far beyond any real song, small enough to hold in memory.
inline constexpr int64_t kMaxSmfFileBytes = int64_t(64) << 20;

// ReadSmf of the file at path. Anything but a regular file (a folder, a device, a pipe) and a file
// larger than kMaxSmfFileBytes are refused with a message that names the file.
bool ReadSmfFile(const std::string& path, SmfSong& song, std::string& error);

} // namespace notara::host
