#pragma once

#include <cstdint>

// One queued event of the event ring: a short MIDI message from a MIDI input port or from the
// player, time-stamped in microseconds on the millisecond system clock. Native layout; the
// reserved words keep the order of the fields that writers fill.
struct AudioEvent
{
    static constexpr int32_t kKindQueued = 2;

    int32_t length = 0;      // MIDI byte count: 1..4 inline in bytes, more in longBytes
    int32_t slot = 0;        // MIDI input port, or the player slot for the player's events
    uint8_t bytes[4] = {};   // status, data 1, data 2, 0
    int32_t reserved1[3] = {};
    uint64_t time = 0;       // microseconds (milliseconds x 1000)
    // 1: a host's song event (the player's events from the host), timed by a running take's
    // clock; 0: a live one (a MIDI input, the keyboard panel), never held back by it.
    int32_t onTakeClock = 0;
    int32_t reserved3[5] = {};
    int32_t reserved4 = 0;
    int32_t kind = kKindQueued;
    const uint8_t* longBytes = nullptr; // the bytes of a record longer than 4
};
