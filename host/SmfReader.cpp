// Standard MIDI File reader for the stand-in host.
//
// Layout (all numbers big-endian):
//   "MThd", u32 length (>= 6), u16 format, u16 track count, u16 division, then length - 6 bytes
//   chunks: 4-byte id, u32 length, body; "MTrk" bodies hold events, other chunks are skipped
//   event: variable-length delta ticks (7 bits per byte, high bit = more, at most 4 bytes), then
//     8x..Ex channel message (running status when the first byte is below 0x80),
//     F0/F7 variable length + SysEx bytes, FF type + variable length + meta data
// Division: bit 15 clear = ticks per quarter note; set = SMPTE: the high byte is minus the frame
// rate (24, 25, 29 for 29.97 drop frame, 30), the low byte the ticks per frame.
#include "host/SmfReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace notara::host {
namespace {

constexpr uint32_t kDefaultTempo = 500000; // µs per quarter note: 120 bpm

struct TempoChange
{
    uint64_t tick;
    uint32_t microsPerQuarter;
};

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t Be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

std::string At(int32_t track, size_t offset, const std::string& what)
{
    char where[64];
    if (track >= 0)
        std::snprintf(where, sizeof where, "track %d, byte %zu: ", track, offset);
    else
        std::snprintf(where, sizeof where, "byte %zu: ", offset);
    return where + what;
}

// Reads one track body [begin, end) of the file; appends its channel events and tempo changes.
class TrackParser
{
public:
    TrackParser(const uint8_t* file, size_t begin, size_t end, int32_t track)
        : file_(file), pos_(begin), end_(end), track_(track)
    {
    }

    bool Parse(std::vector<SmfEvent>& events, std::vector<TempoChange>& tempos, uint64_t& lastTick,
               std::string& error)
    {
        uint64_t tick = 0;
        uint8_t running = 0;
        while (pos_ < end_) {
            uint32_t delta = 0;
            if (!ReadNumber(delta, error))
                return false;
            tick += delta;
            if (pos_ >= end_)
                return Fail("the track ends inside an event", error);
            const size_t eventStart = pos_;
            uint8_t status = file_[pos_];
            if (status < 0x80) {
                if (running == 0)
                    return Fail("a data byte without a status (running status with none set)",
                                error);
                status = running;
            } else {
                ++pos_;
            }

            if (status < 0xF0) {
                running = status;
                const int dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
                if (end_ - pos_ < size_t(dataBytes))
                    return Fail("the track ends inside an event", error);
                SmfEvent event;
                event.tick = tick;
                event.track = track_;
                event.status = status;
                event.data1 = file_[pos_];
                event.data2 = dataBytes == 2 ? file_[pos_ + 1] : 0;
                if (event.data1 >= 0x80 || event.data2 >= 0x80) {
                    pos_ = eventStart;
                    return Fail("a channel message with a data byte above 127", error);
                }
                pos_ += size_t(dataBytes);
                events.push_back(event);
                continue;
            }

            // SysEx and meta events cancel running status.
            running = 0;
            if (status == 0xF0 || status == 0xF7) {
                uint32_t length = 0;
                if (!ReadNumber(length, error) || !Skip(length, error))
                    return false;
                continue;
            }
            if (status != 0xFF) {
                pos_ = eventStart;
                return Fail("a system message that a file may not hold", error);
            }
            if (pos_ >= end_)
                return Fail("the track ends inside a meta event", error);
            const uint8_t type = file_[pos_++];
            uint32_t length = 0;
            if (!ReadNumber(length, error))
                return false;
            const size_t dataAt = pos_;
            if (!Skip(length, error))
                return false;
            if (type == 0x51 && length == 3) {
                const uint32_t micros = uint32_t(file_[dataAt]) << 16 | uint32_t(file_[dataAt + 1]) << 8 |
                                        uint32_t(file_[dataAt + 2]);
                tempos.push_back({tick, micros});
            } else if (type == 0x2F) {
                break; // end of track: whatever follows in the chunk is not part of it
            }
        }
        lastTick = tick;
        return true;
    }

private:
    bool ReadNumber(uint32_t& value, std::string& error)
    {
        const size_t start = pos_;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= end_) {
                pos_ = start;
                return Fail("the track ends inside a variable-length number", error);
            }
            const uint8_t byte = file_[pos_++];
            value = value << 7 | (byte & 0x7Fu);
            if ((byte & 0x80) == 0)
                return true;
        }
        pos_ = start;
        return Fail("a variable-length number longer than 4 bytes", error);
    }

    bool Skip(uint32_t length, std::string& error)
    {
        if (end_ - pos_ < length)
            return Fail("a length of " + std::to_string(length) + " runs past the end of the track",
                        error);
        pos_ += length;
        return true;
    }

    bool Fail(const std::string& what, std::string& error) const
    {
        error = At(track_, pos_, what);
        return false;
    }

    const uint8_t* file_;
    size_t pos_;
    size_t end_;
    int32_t track_;
};

// Seconds of every tick through the tempo map (ticks per quarter note), or at the SMPTE rate.
void AssignTimes(SmfSong& song, std::vector<TempoChange>& tempos, uint64_t lastTick)
{
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    std::stable_sort(song.events.begin(), song.events.end(), [](const SmfEvent& a, const SmfEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
    });

    double ticksPerSecondSmpte = 0.0;
    if (song.division < 0) {
        const uint16_t raw = uint16_t(song.division & 0xFFFF);
        const int frameRate = -int8_t(uint8_t(raw >> 8));
        const int ticksPerFrame = raw & 0xFF;
        const double fps = frameRate == 29 ? 30000.0 / 1001.0 : double(frameRate);
        ticksPerSecondSmpte = fps * ticksPerFrame;
    }

    auto toSeconds = [&](uint64_t target, size_t& tempoIndex, uint64_t& segmentTick, double& segmentSeconds,
                         uint32_t& tempo) {
        if (ticksPerSecondSmpte > 0.0)
            return double(target) / ticksPerSecondSmpte;
        const double ppq = double(song.division);
        while (tempoIndex < tempos.size() && tempos[tempoIndex].tick <= target) {
            segmentSeconds += double(tempos[tempoIndex].tick - segmentTick) * tempo / (ppq * 1e6);
            segmentTick = tempos[tempoIndex].tick;
            tempo = tempos[tempoIndex].microsPerQuarter;
            ++tempoIndex;
        }
        return segmentSeconds + double(target - segmentTick) * tempo / (ppq * 1e6);
    };

    size_t tempoIndex = 0;
    uint64_t segmentTick = 0;
    double segmentSeconds = 0.0;
    uint32_t tempo = kDefaultTempo;
    for (SmfEvent& event : song.events)
        event.seconds = toSeconds(event.tick, tempoIndex, segmentTick, segmentSeconds, tempo);
    const uint64_t endTick = std::max(lastTick, song.events.empty() ? 0 : song.events.back().tick);
    song.length = toSeconds(endTick, tempoIndex, segmentTick, segmentSeconds, tempo);
}

} // namespace

bool ReadSmf(const uint8_t* data, size_t size, SmfSong& song, std::string& error)
{
    song = SmfSong{};
    if (size < 14 || std::string(reinterpret_cast<const char*>(data), 4) != "MThd")
        return (error = At(-1, 0, size < 14 ? "the file is too short for a MIDI header"
                                            : "not a Standard MIDI File (no MThd)")),
               false;
    const uint32_t headerLength = Be32(data + 4);
    if (headerLength < 6)
        return (error = At(-1, 4, "a header length below 6")), false;
    if (headerLength > size - 8)
        return (error = At(-1, 4, "the header runs past the end of the file")), false;
    song.format = Be16(data + 8);
    song.trackCount = Be16(data + 10);
    const uint16_t division = Be16(data + 12);
    if (song.format == 2)
        return (error = At(-1, 8, "format 2 (independent sequences) is not supported")), false;
    if (song.format > 2)
        return (error = At(-1, 8, "unknown format " + std::to_string(song.format))), false;
    if ((division & 0x8000) != 0) {
        const int frameRate = -int8_t(uint8_t(division >> 8));
        if ((frameRate != 24 && frameRate != 25 && frameRate != 29 && frameRate != 30) ||
            (division & 0xFF) == 0)
            return (error = At(-1, 12, "an SMPTE division with an unknown frame rate or no ticks")),
                   false;
        song.division = int32_t(int16_t(division)); // the raw word, negative
    } else {
        if (division == 0)
            return (error = At(-1, 12, "a division of 0 ticks per quarter note")), false;
        song.division = division;
    }

    std::vector<TempoChange> tempos;
    uint64_t lastTick = 0;
    size_t pos = 8 + size_t(headerLength);
    int32_t tracksRead = 0;
    while (tracksRead < song.trackCount) {
        if (pos == size)
            return (error = At(tracksRead, pos, "the file ends after " + std::to_string(tracksRead) +
                                                    " of " + std::to_string(song.trackCount) +
                                                    " tracks")),
                   false;
        if (size - pos < 8)
            return (error = At(tracksRead, pos, "a truncated chunk header")), false;
        const bool isTrack = std::string(reinterpret_cast<const char*>(data + pos), 4) == "MTrk";
        const uint32_t length = Be32(data + pos + 4);
        if (length > size - pos - 8)
            return (error = At(isTrack ? tracksRead : -1, pos + 4,
                               "a chunk length of " + std::to_string(length) +
                                   " runs past the end of the file")),
                   false;
        const size_t body = pos + 8;
        pos = body + length;
        if (!isTrack)
            continue;
        uint64_t trackEnd = 0;
        TrackParser parser(data, body, body + length, tracksRead);
        if (!parser.Parse(song.events, tempos, trackEnd, error))
            return false;
        lastTick = std::max(lastTick, trackEnd);
        ++tracksRead;
    }
    AssignTimes(song, tempos, lastTick);
    return true;
}

bool ReadSmfFile(const std::string& path, SmfSong& song, std::string& error)
{
    // Plain reads: a folder or a device in place of the file is a failure to report, not an
    // exception of the stream library. The open does not wait: a FIFO with no writer would hold
    // it for ever, and only a regular file is read at all (a device such as /dev/zero never ends).
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": cannot be opened (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        error = path + ": cannot be read (" + std::strerror(errno) + ")";
        close(fd);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        error = path + (S_ISDIR(status.st_mode) ? ": is a folder, not a MIDI file"
                                                : ": is not a regular file (a device or a pipe), not a MIDI file");
        return false;
    }
    const std::string tooLarge =
        path + ": is larger than " + std::to_string(kMaxSmfFileBytes >> 20) + " MB, too large for a MIDI file";
    if (status.st_size > kMaxSmfFileBytes) {
        close(fd);
        error = tooLarge;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = path + ": cannot be read (" + std::strerror(errno) + ")";
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        // A file that grows while it is read stops at the bound all the same.
        if (bytes.size() + size_t(n) > size_t(kMaxSmfFileBytes)) {
            close(fd);
            error = tooLarge;
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    close(fd);
    if (!ReadSmf(bytes.data(), bytes.size(), song, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace notara::host
