#pragma once

#include <cstdint>

// A MIDI message as the audio library hands it to the engine, the MIDI outputs and the host's
// MIDI input operations. In the SysEx input form `type` holds the byte count and `sysExBytes`
// the bytes; otherwise `bytes` holds status, data 1, data 2 and 0.
struct MidiMessage
{
    static constexpr int32_t kRecordSize = 40; // the size word of a message built by the engine
    static constexpr int32_t kShortMessage = 4;
    static constexpr int32_t kDeliveryShort = 1;
    static constexpr int32_t kDeliverySysEx = 2;

    int32_t size = 0;
    int32_t type = 0;
    uint8_t bytes[4] = {};
    const uint8_t* sysExBytes = nullptr;
    int32_t port = 0;
    uint32_t time = 0;      // milliseconds (microsecond stamp / 1000, low 32 bits)
    int32_t delivery = 0;
    int32_t frame = 0;      // frame of the event within the current block
    int32_t reserved[3] = {};
};
