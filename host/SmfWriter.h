#pragma once
// Standard MIDI File writing for the host tools' songs.

#include <cstdint>
#include <vector>

namespace notara::host {

struct SmfNote
{
    uint32_t start;
    uint32_t length;
    uint8_t key;
    uint8_t velocity;
};

// A channel message other than a note; program change and channel pressure use data1 only.
struct SmfMessage
{
    uint32_t tick;
    uint8_t kind; // 0xA0..0xE0
    uint8_t data1;
    uint8_t data2;
};

// A variable-length number (at most 4 bytes: values below 2^28).
void PutNumber(std::vector<uint8_t>& out, uint32_t value);
// An MTrk chunk around the body.
void PutTrack(std::vector<uint8_t>& file, const std::vector<uint8_t>& body);
// The track body of one channel: in time order the messages, then note-offs, then note-ons at
// equal times (each group in the order given), then the end of the track.
std::vector<uint8_t> ChannelTrack(uint8_t channel, const std::vector<SmfNote>& notes,
                                  const std::vector<SmfMessage>& messages = {});

} // namespace notara::host
